// CPU seconds of the whole process (all its threads) or of the calling thread. On a shared
// core the wall-clock rates move with the other tenants; CPU time per item does much less.
#pragma once

#include <cstdio>
#include <ctime>

#include <cstring>

#include <dirent.h>
#include <unistd.h>

inline double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Seconds the process's threads were ready to run but waited for a core, from the kernel's
// per-thread schedstat; -1 where the kernel keeps none. Wall time minus CPU time minus this
// is the time spent blocked (disk flushes, sleeps).
inline double runQueueSeconds()
{
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    double total = 0;
    bool any = false;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/schedstat", entry->d_name);
        if (FILE *f = std::fopen(path, "r")) {
            unsigned long long onCpu = 0, waited = 0;
            if (std::fscanf(f, "%llu %llu", &onCpu, &waited) == 2) {
                total += double(waited) / 1e9;
                any = true;
            }
            std::fclose(f);
        }
    }
    closedir(dir);
    return any ? total : -1;
}

// On-CPU seconds of the process's threads, summed by what they do: the UI (main) thread,
// the scene graph's render thread, the software rasteriser's workers and the rest. Read
// from the kernel's per-thread schedstat; all -1 where it keeps none.
struct ThreadCpu
{
    double ui = -1, render = -1, raster = -1, other = -1;
};

inline ThreadCpu threadCpuSeconds()
{
    ThreadCpu out;
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return out;
    char self[32];
    std::snprintf(self, sizeof self, "%d", int(getpid()));
    out = {0, 0, 0, 0};
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char path[300], name[64] = {};
        unsigned long long onCpu = 0, waited = 0;
        std::snprintf(path, sizeof path, "/proc/self/task/%s/schedstat", entry->d_name);
        if (FILE *f = std::fopen(path, "r")) {
            if (std::fscanf(f, "%llu %llu", &onCpu, &waited) != 2)
                onCpu = 0;
            std::fclose(f);
        }
        std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
        if (FILE *f = std::fopen(path, "r")) {
            if (!std::fgets(name, sizeof name, f))
                name[0] = 0;
            std::fclose(f);
        }
        const double s = double(onCpu) / 1e9;
        if (std::strcmp(entry->d_name, self) == 0)
            out.ui += s;
        else if (std::strncmp(name, "QSGRenderThread", 15) == 0)
            out.render += s;
        else if (std::strncmp(name, "llvmpipe", 8) == 0)
            out.raster += s;
        else
            out.other += s;
    }
    closedir(dir);
    return out;
}
