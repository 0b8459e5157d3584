#pragma once

// Deadlines of a test's waits on a condition, and the product timers a test shortens,
// grow with the build: a sanitizer build runs several times slower. CTest passes the
// factor as KAVREL_TIMEOUT_SCALE (1 when unset, as when a test is run by hand).

#include <QtGlobal>

#include <algorithm>

namespace testtime {

inline int scale()
{
    static const int s = std::max(1, qEnvironmentVariableIntValue("KAVREL_TIMEOUT_SCALE"));
    return s;
}

inline int ms(int base)
{
    return base * scale();
}

} // namespace testtime
