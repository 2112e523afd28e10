/*
 * Hands out and takes back handle numbers from one process-wide table, whose mutex each of the
 * three functions holds while it touches the counter or the set of open numbers.
 */
#include "HandleAllocator.h"

#include <mutex>
#include <unordered_set>

namespace console {
namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_set<uint32_t> open;
    uint32_t next = 1;
};

HandleTable& Table()
{
    static HandleTable table;
    return table;
}

}  // namespace

uint32_t AllocateHandle()
{
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    try {
        // Numbers are handed out in turn, so one just closed is not reused at once.
        for (uint64_t tries = 0; tries < 0xffffffffull; ++tries) {
            uint32_t candidate = t.next++;
            // After 0xffffffff the counter wraps to 0 and is put back to 1, so that 0 stays free
            // to mean failure.
            if (t.next == 0) {
                t.next = 1;
            }
            if (candidate != 0 && t.open.insert(candidate).second) {
                return candidate;
            }
        }
    } catch (...) {
    }
    // Also reached when the insert throws for lack of memory.
    return 0;
}

void FreeHandle(uint32_t handle)
{
    if (handle == 0) {
        return;
    }
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.open.erase(handle);
}

size_t OpenHandleCount()
{
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.open.size();
}

}  // namespace console
