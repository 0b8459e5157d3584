#include "core/StartupHeap.h"

// Also defines __GLIBC__, which the rest tests.
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace StartupHeap {

#if defined(__linux__) && defined(__GLIBC__)

namespace {
// More than a start allocates before its first frame (about 30 MB).
constexpr long kReserve = 64L << 20;
// Glibc's default for growth and trimming.
constexpr int kDefaultPad = 128 << 10;
// Larger than the free top of the heap at the start of main(), so that it grows.
constexpr std::size_t kGrowBlock = 4 << 20;
// Pictures and textures of the first frame (1 MB each) stay in the heap.
constexpr int kLargeBlock = 32 << 20;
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
    mallopt(M_TOP_PAD, int(kReserve));
    // One growth of the heap takes the whole pad; the block goes back to the top at once.
    auto *const before = static_cast<char *>(sbrk(0));
    // The heap so far (the main arena is the only one yet): its free blocks are used first.
    const std::size_t heapSoFar = mallinfo2().arena;
    void *grow = std::malloc(kGrowBlock);
    // A block only freed again may be left out by the compiler.
    if (grow)
        *static_cast<volatile char *>(grow) = 0;
    auto *const after = static_cast<char *>(sbrk(0));
    std::free(grow);
    mallopt(M_TOP_PAD, kDefaultPad);
    if (before == reinterpret_cast<char *>(-1) || after <= before)
        return;
    const auto pageDown = [](const char *at) {
        const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        return reinterpret_cast<char *>(reinterpret_cast<std::uintptr_t>(at) & ~(page - 1));
    };
    char *const start = pageDown(before);
    if (madvise(start, std::size_t(after - start), MADV_HUGEPAGE) != 0)
        return;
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
