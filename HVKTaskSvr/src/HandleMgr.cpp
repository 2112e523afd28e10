/*
 * Each operation holds one mutex for its whole body, so the map is never seen half changed. A
 * wrong owner is treated just like an unknown handle.
 */
#include "HandleMgr.h"

#include <atomic>

namespace {
// Process-wide, so that a value is never reused even across service objects.
std::atomic<uint64_t> g_nextHandle{1};
}  // namespace

uint64_t CHandleMgr::Add(std::shared_ptr<CHandleObj> object, uint64_t owner)
{
    // The count and the insert share this lock, so two simultaneous calls cannot both take an
    // owner's last place. With 64 held, the next call gets 0, which no handle equals because
    // numbering starts at 1.
    std::lock_guard<std::mutex> guard(m_lock);
    size_t held = 0;
    for (const auto& item : m_map) {
        if (item.second.owner == owner) {
            ++held;
        }
    }
    if (held >= kMaxPerConnection) {
        return 0;
    }
    const uint64_t handle = g_nextHandle.fetch_add(1);
    m_map.emplace(handle, Entry{std::move(object), owner});
    return handle;
}

void CHandleMgr::Remove(uint64_t handle, uint64_t owner)
{
    // Declared before the guard, hence destroyed after it: the object's destructor runs with the
    // mutex already released.
    std::shared_ptr<CHandleObj> dropped;  // released outside the lock
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_map.find(handle);
    if (it != m_map.end() && it->second.owner == owner) {
        dropped = std::move(it->second.object);
        m_map.erase(it);
    }
}

std::shared_ptr<CHandleObj> CHandleMgr::Find(uint64_t handle, uint64_t owner)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_map.find(handle);
    if (it == m_map.end() || it->second.owner != owner) {
        return nullptr;
    }
    return it->second.object;
}

void CHandleMgr::RemoveOwner(uint64_t owner)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_map.begin(); it != m_map.end();) {
        if (it->second.owner == owner) {
            it = m_map.erase(it);
        } else {
            ++it;
        }
    }
}

size_t CHandleMgr::Count()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_map.size();
}
