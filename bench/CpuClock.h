// CPU seconds of the whole process (all its threads) or of the calling thread. On a shared
// core the wall-clock rates move with the other tenants; CPU time per item does much less.
#pragma once

#include <ctime>

inline double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
