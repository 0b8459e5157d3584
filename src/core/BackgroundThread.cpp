#include "core/BackgroundThread.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace core {

void markBackgroundThread(const char *name)
{
    thread_local bool marked = false;
    if (marked)
        return;
    marked = true;
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name);
    // SCHED_BATCH keeps the weight of a normal thread and only gives up wake-up preemption;
    // unprivileged threads may take it. A refusal leaves the thread as it was.
    const sched_param param{0};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
#else
    (void)name;
#endif
}

} // namespace core
