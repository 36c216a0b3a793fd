#include "platform/base/heap.h"

#include <cstdint>
#include <cstdlib> // names the C library (__GLIBC__)

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KWA_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KWA_OWN_ALLOCATOR 1
#endif
#endif

namespace kwa::base {

bool setUpHeapForManyWindows()
{
#if defined(__linux__) && defined(__GLIBC__) && !defined(KWA_OWN_ALLOCATOR)
    static bool done = false;
    if (done)
        return false;
    done = true;
    // The stretch reserved at once: address space only; memory is taken as
    // it is touched.
    constexpr std::size_t Stretch = std::size_t(1) << 30;
    constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
    // Blocks below 32 MiB from the heap, not mapped one by one; the heap
    // never trimmed, so that the marked stretch stays as it is.
    if (mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1 || mallopt(M_TRIM_THRESHOLD, INT32_MAX) != 1)
        return false;
    // The next growth of the heap takes the whole stretch: a block larger
    // than what the heap holds free at the start makes it grow.
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    mallopt(M_TOP_PAD, int(Stretch));
    // (Through a volatile pointer: a block allocated and freed unused may
    // be left out by the compiler.)
    static void *volatile probe = nullptr;
    probe = std::malloc(std::size_t(8) << 20);
    mallopt(M_TOP_PAD, 128 << 10);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(probe);
    probe = nullptr;
    if (after <= before || after - before < HugePage * 2)
        return false; // the system refused the stretch; the heap grows as usual
    const std::uintptr_t from = (before + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t to = after & ~(HugePage - 1);
    return madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE) == 0;
#else
    return false;
#endif
}

} // namespace kwa::base
