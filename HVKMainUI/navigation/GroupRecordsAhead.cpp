/*
 * One lock guards the records and the finished flag between the reading thread and the takers.
 */
#include "GroupRecordsAhead.h"

void CGroupRecordsAhead::Put(uint32_t groupId, const _Group_Data& record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_records[groupId] = record;
}

void CGroupRecordsAhead::Finish()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_finished = true;
    }
    m_finishedWake.notify_all();
}

void CGroupRecordsAhead::WaitFinished()
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The flag is tested under the lock, so a wait begun after Finish returns at once and a stray
    // wake-up waits on.
    m_finishedWake.wait(guard, [this] { return m_finished; });
}

bool CGroupRecordsAhead::Take(uint32_t groupId, _Group_Data* record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_records.find(groupId);
    if (it == m_records.end()) {
        return false;
    }
    *record = it->second;
    m_records.erase(it);
    return true;
}
