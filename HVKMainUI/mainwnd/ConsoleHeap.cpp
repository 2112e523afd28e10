#include "ConsoleHeap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define HVK_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HVK_OWN_ALLOCATOR 1
#endif
#endif

namespace {

// The C library's own upper bound for the size it maps on its own; the committed blocks stay
// below it, so that each comes from the heap itself.
constexpr size_t kMapThresholdBytes = size_t(32) << 20;
constexpr size_t kBlockBytes = size_t(8) << 20;

}  // namespace

size_t PrepareConsoleHeap()
{
#ifdef HVK_OWN_ALLOCATOR
    return 0;
#else
    // Large buffers come from the heap...
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMapThresholdBytes));
    // ...and freed memory stays in it until more than the committed size is free at its top
    // (both within what the C library reaches by itself once large buffers have been freed).
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kConsoleHeapCommitBytes + kMapThresholdBytes));

    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<void*> blocks;
    size_t committed = 0;
    while (committed < kConsoleHeapCommitBytes) {
        void* block = std::malloc(kBlockBytes);
        if (block == nullptr) {
            break;
        }
        blocks.push_back(block);
        const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(uintptr_t(page) - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + kBlockBytes) & ~(uintptr_t(page) - 1);
        // Kernels before 5.14 refuse the advice: the heap is then committed page by page as before.
        if (end <= start || madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) != 0) {
            break;
        }
        committed += kBlockBytes;
    }
    // Freed in the order taken, the blocks join the heap's free top, where the next
    // allocations are cut from.
    for (void* block : blocks) {
        std::free(block);
    }
    return committed;
#endif
}
