#pragma once

// Defines __GLIBC__.
#include <cstdlib>

// The sanitizers bring their own allocator, which these settings do not reach.
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KAVREL_STARTUP_HEAP 1
#endif

// The allocator's settings for start-up. Every fresh 4 KiB page costs a page fault,
// and a start touches tens of megabytes of heap on three threads (the interface, the
// QML loader, the scene graph's render thread) before the first frame. With one arena
// whose first part is in transparent huge pages those faults come once per 2 MiB
// instead; the rest stays in small pages, so sparse blocks hold only what they touch.
namespace StartupHeap {

// At the top of main(), before any thread starts: one arena, large blocks from the
// heap, and a heap reserve whose first part the kernel may back with huge pages.
// Glibc on Linux only; elsewhere nothing.
void reserve();

// Once the first frame is drawn: the heap trims its top again, so the unused part of
// the reserve goes back to the system.
void release();

// The reserve's size, for tests; 0 when nothing was reserved.
long long reservedBytes();

} // namespace StartupHeap
