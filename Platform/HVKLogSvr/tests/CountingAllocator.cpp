/*
 * Replaces the global operator new and delete with versions that keep a running total of the bytes
 * asked for and not yet freed. The forms here all go through Allocate and Release, which must
 * agree on the header in front of each block. While an AllocationPeak is watching, Allocate also
 * raises a shared peak, which Bytes measures against the total at the start.
 */
#include "CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Each block carries its size before the bytes handed out (a whole alignment unit, so the
// bytes stay aligned as malloc's).
constexpr size_t kHeader = alignof(std::max_align_t);

std::atomic<long long> g_inUse{0};
std::atomic<long long> g_peak{0};
std::atomic<bool> g_watching{false};

void* Allocate(size_t size)
{
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) {
        return nullptr;
    }
    *static_cast<size_t*>(block) = size;
    // fetch_add returns the total before this block, so size is added again: 100 in use and 24
    // asked for give 124.
    const long long now = g_inUse.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
    if (g_watching.load(std::memory_order_relaxed)) {
        long long peak = g_peak.load();
        // A failed exchange reloads peak, so the loop ends once another thread has stored a total
        // at least as high.
        while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
        }
    }
    return static_cast<char*>(block) + kHeader;
}

void Release(void* p)
{
    if (p == nullptr) {
        return;
    }
    void* block = static_cast<char*>(p) - kHeader;
    // The size comes from the header, so the sized deletes can ignore their argument.
    g_inUse.fetch_sub(static_cast<long long>(*static_cast<size_t*>(block)));
    std::free(block);
}

}  // namespace

void* operator new(size_t size)
{
    if (void* p = Allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void operator delete(void* p) noexcept
{
    Release(p);
}

void operator delete[](void* p) noexcept
{
    Release(p);
}

void operator delete(void* p, size_t) noexcept
{
    Release(p);
}

void operator delete[](void* p, size_t) noexcept
{
    Release(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    Release(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    Release(p);
}

namespace logtest {

AllocationPeak::AllocationPeak() : m_start(g_inUse.load())
{
    // Set before watching starts, so a higher peak from an earlier watch is not carried over.
    g_peak = m_start;
    g_watching = true;
}

AllocationPeak::~AllocationPeak()
{
    g_watching = false;
}

size_t AllocationPeak::Bytes() const
{
    const long long peak = g_peak.load();
    // A start of 1000 and a peak of 1600 give 600, even after those blocks are freed.
    return peak > m_start ? static_cast<size_t>(peak - m_start) : 0;
}

}  // namespace logtest
