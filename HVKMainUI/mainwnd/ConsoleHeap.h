// The console's heap, set up as the program starts.
#pragma once

#include <cstddef>

// How much of the heap the start commits in one call: what the window's thread builds and
// paints for a first list of about 10,000 computers.
constexpr size_t kConsoleHeapCommitBytes = size_t(16) << 20;

// Before the window is built: large buffers (a window's pixels, a list's reply) come from the
// heap rather than from mappings of their own, freed memory stays in the heap up to more than
// the committed size, and the heap's first kConsoleHeapCommitBytes are committed in one call.
// What the window's thread then allocates is written into memory the kernel has already
// mapped, instead of taking a page fault for every 4 KB it touches (on a virtual machine a
// fault costs about ten times what a page committed in bulk does). The other threads keep
// heaps of their own, as before. Returns the bytes committed: 0 where the kernel cannot commit
// a range in bulk or the allocator is a sanitizer's own.
size_t PrepareConsoleHeap();
