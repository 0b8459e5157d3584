#include "core/StartupHeap.h"

#include <cstdlib>

#ifdef KAVREL_STARTUP_HEAP
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#endif

namespace StartupHeap {

#ifdef KAVREL_STARTUP_HEAP

namespace {
// Well over what a start allocates before its first frame (about 30 MB).
constexpr std::size_t kReserve = 96 << 20;
// The reserve's first part, which the interface and loader threads fill densely before
// the first frame. Blocks made later (the GL driver's among them) are touched sparsely:
// in huge pages each would be resident whole, some 6 MiB more at 3 s after start.
constexpr std::size_t kHugePart = 16 << 20;
// Glibc's default for growth and trimming.
constexpr int kDefaultPad = 128 << 10;
// Pictures and textures of the first frame (1 MB each) stay in the heap.
constexpr int kLargeBlock = 32 << 20;
// Glibc's default number of blocks it maps of their own.
constexpr int kDefaultMaps = 65536;
long long g_reserved = 0;
} // namespace

void reserve()
{
    if (g_reserved)
        return;
    // A thread arena grows a page at a time, each with its own mprotect call, and is
    // outside the reserve.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, kLargeBlock);
    mallopt(M_TRIM_THRESHOLD, int(2 * kReserve));
    // One block the size of the reserve grows the heap, and goes back to its top at
    // once. Only the header after it is written before the advice below, and a page
    // written before it stays a small page: that header is far past what a start uses.
    auto *const before = static_cast<char *>(sbrk(0));
    // The heap so far (the main arena is the only one yet): its free blocks are used first.
    const std::size_t heapSoFar = mallinfo2().arena;
    mallopt(M_MMAP_MAX, 0);
    void *grow = std::malloc(kReserve);
    // Keeps the compiler from leaving out a block that is only freed again.
    asm volatile("" : : "r"(grow) : "memory");
    auto *const after = static_cast<char *>(sbrk(0));
    std::free(grow);
    mallopt(M_MMAP_MAX, kDefaultMaps);
    if (before == reinterpret_cast<char *>(-1) || after <= before) {
        mallopt(M_TRIM_THRESHOLD, kDefaultPad);
        return;
    }
    const auto pageDown = [](const char *at) {
        const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        return reinterpret_cast<char *>(reinterpret_cast<std::uintptr_t>(at) & ~(page - 1));
    };
    char *const start = pageDown(before);
    // Without huge pages the reserve would only hold memory: the heap trims it again.
    if (madvise(start, std::min(std::size_t(after - start), kHugePart), MADV_HUGEPAGE) != 0) {
        mallopt(M_TRIM_THRESHOLD, kDefaultPad);
        return;
    }
    g_reserved = after - start;
    // The older part as well where the kernel allows; the heap may begin a little higher
    // than its size says.
    char *const older = pageDown(before - heapSoFar);
    if (older < start)
        madvise(older, std::size_t(start - older), MADV_HUGEPAGE);
}

void release()
{
    if (!g_reserved)
        return;
    g_reserved = 0;
    // The next free at the top gives back what the heap does not use. Large blocks
    // stay in the heap: glibc's own moving threshold would reach the same after the
    // first large block freed.
    mallopt(M_TRIM_THRESHOLD, kDefaultPad);
}

long long reservedBytes()
{
    return g_reserved;
}

#else

void reserve() {}
void release() {}
long long reservedBytes()
{
    return 0;
}

#endif

} // namespace StartupHeap
