/* Preloaded by tools/startup-order.sh: from here on, the program's own file pages are
 * read only when touched. Its mappings read no pages around a fault, and the pages the
 * loader already read but no one maps are dropped from the cache, so the kernel has no
 * cached neighbours to map beside a touched page either. What is mapped some seconds
 * later is then what start-up touched. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

__attribute__((constructor)) static void onlyTouchedPages(void)
{
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length < 0)
        return;
    exe[length] = 0;
    FILE *maps = fopen("/proc/self/maps", "re");
    if (!maps)
        return;
    char line[PATH_MAX + 256], path[PATH_MAX];
    unsigned long from, to;
    while (fgets(line, sizeof line, maps))
        if (sscanf(line, "%lx-%lx %*s %*s %*s %*s %4095s", &from, &to, path) == 3 && !strcmp(path, exe))
            madvise((void *)from, to - from, MADV_RANDOM);
    fclose(maps);
    const int fd = open(exe, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // Pages still to be written back stay cached, so they are written first.
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}
