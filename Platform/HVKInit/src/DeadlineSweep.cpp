#include "DeadlineSweep.h"

#include <vector>

namespace hvkmc {

DeadlineSweep::DeadlineSweep(boost::asio::io_context& io) : m_timer(io) {}

void DeadlineSweep::Set(Slot& slot, const std::shared_ptr<Client>& client, Clock::time_point at)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopped) {
        return;
    }
    if (slot.order != 0 && slot.at == at) {
        return;
    }
    EraseLocked(slot);
    if (at == Clock::time_point::max()) {
        return;
    }
    slot.at = at;
    slot.order = m_nextOrder++;
    m_deadlines.emplace(Key(at, slot.order), Entry{client, &slot});
    ArmLocked();
}

DeadlineSweep::Clock::time_point DeadlineSweep::Filed(const Slot& slot) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return slot.at;
}

void DeadlineSweep::Clear(Slot& slot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EraseLocked(slot);
}

void DeadlineSweep::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
    for (auto& item : m_deadlines) {
        item.second.slot->at = Clock::time_point::max();
        item.second.slot->order = 0;
    }
    m_deadlines.clear();
    m_timer.cancel();
    m_armedFor = Clock::time_point::max();
}

size_t DeadlineSweep::Size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deadlines.size();
}

void DeadlineSweep::EraseLocked(Slot& slot)
{
    if (slot.order != 0) {
        m_deadlines.erase(Key(slot.at, slot.order));
    }
    slot.at = Clock::time_point::max();
    slot.order = 0;
}

void DeadlineSweep::ArmLocked()
{
    if (m_deadlines.empty()) {
        return;
    }
    // The timer wakes on a grid of Grain (25 ms): the deadlines that fall in one step are
    // served by one wake-up and one new wait, where thousands of spread deadlines would each
    // cost their own. A deadline comes at most one step late, never early.
    const Clock::time_point at =
        std::chrono::time_point_cast<Clock::duration>(std::chrono::ceil<Grain>(m_deadlines.begin()->first.first));
    // A deadline that moved later leaves the timer as it is: it then wakes once for nothing,
    // which costs less than a cancel and a new wait at every move.
    if (at >= m_armedFor) {
        return;
    }
    m_armedFor = at;
    // Setting the time ends the wait before (its handler sees operation_aborted).
    m_timer.expires_at(m_armedFor);
    m_timer.async_wait([this](const boost::system::error_code& ec) {
        if (!ec) {
            OnTimer();
        }
    });
}

void DeadlineSweep::OnTimer()
{
    std::vector<std::shared_ptr<Client>> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armedFor = Clock::time_point::max();
        const auto now = Clock::now();
        while (!m_deadlines.empty() && m_deadlines.begin()->first.first <= now) {
            Entry entry = m_deadlines.begin()->second;
            m_deadlines.erase(m_deadlines.begin());
            // A client that is gone has left its slot with it.
            if (auto client = entry.client.lock()) {
                entry.slot->at = Clock::time_point::max();
                entry.slot->order = 0;
                due.push_back(std::move(client));
            }
        }
        if (!m_stopped) {
            ArmLocked();
        }
    }
    for (auto& client : due) {
        client->OnDeadline();
    }
}

}  // namespace hvkmc
