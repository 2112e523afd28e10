/*
 * Holds one query state for the whole process and remembers which picker wrote it; a lock keeps
 * the two in step for writers, while readers load the atomic value without it.
 */
#include "DiskQueryState.h"

#include <mutex>

namespace {

std::mutex g_lock;
const void* g_writer = nullptr;  // the picker whose query wrote the state

}  // namespace

std::atomic<int32_t>& DiskQueryState()
{
    static std::atomic<int32_t> state{DISKQUERY_PENDING};
    return state;
}

void SetDiskQueryState(int32_t state, const void* picker)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_writer = picker;
    DiskQueryState() = state;
}

void ResetDiskQueryState(const void* picker)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_writer == picker || g_writer == nullptr) {
        g_writer = nullptr;
        DiskQueryState() = DISKQUERY_PENDING;
    }
}
