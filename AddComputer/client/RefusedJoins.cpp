#include "client/RefusedJoins.h"

#include <utility>

CRefusedJoins::CRefusedJoins(std::function<bool(uint64_t)> open, size_t kept) : m_open(std::move(open)), m_refused(kept)
{
}

bool CRefusedJoins::MayRun(uint64_t connection)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_refused.Own(connection) != nullptr) {
        return false;
    }
    return m_running.insert(connection).second;
}

bool CRefusedJoins::Ended(uint64_t connection, bool refused)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_running.erase(connection);
    if (!refused) {
        return true;
    }
    // The least recently refused connection gives its place once it is closed (a refused
    // candidate is, a moment after its answer).
    bool placed = true;
    m_refused.Find(
        connection, [this](uint64_t id, bool) { return !m_open(id); }, [] { return true; }, &placed);
    return placed;
}
