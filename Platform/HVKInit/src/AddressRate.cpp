#include "AddressRate.h"

#include <algorithm>

namespace hvkmc {

namespace {

uint64_t MsBetween(AddressRate::Clock::time_point from, AddressRate::Clock::time_point to)
{
    if (to <= from) {
        return 0;
    }
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

AddressRate::AddressRate(const AddressRateLimits& limits) { Configure(limits); }

void AddressRate::Configure(const AddressRateLimits& limits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_limits = limits;
    m_limits.ratePerSecond = std::max<uint32_t>(1, m_limits.ratePerSecond);
    m_limits.burst = std::max<uint32_t>(1, m_limits.burst);
    m_limits.backoffFirstMs = std::max<uint32_t>(1, m_limits.backoffFirstMs);
    m_limits.backoffMaxMs = std::max(m_limits.backoffMaxMs, m_limits.backoffFirstMs);
    m_limits.kept = std::max<size_t>(1, m_limits.kept);
}

void AddressRate::Refill(Entry& e, Clock::time_point now) const
{
    if (now <= e.filled) {
        return;  // a back-off's bucket starts to fill at its end
    }
    const double seconds = std::chrono::duration<double>(now - e.filled).count();
    e.tokens = std::min<double>(m_limits.burst, e.tokens + seconds * m_limits.ratePerSecond);
    e.filled = now;
}

bool AddressRate::Ends(Entry& e, Clock::time_point now) const
{
    if (!e.open || now < e.until) {
        return false;
    }
    Refill(e, now);
    return e.tokens >= m_limits.burst;
}

AddressRate::Ended AddressRate::EndOf(const std::string& source, const Entry& e, Clock::time_point now,
                                      bool forgotten)
{
    Ended end;
    end.source = source;
    end.refused = e.refused;
    end.counted = e.counted;
    end.durationMs = MsBetween(e.start, now);
    end.forgotten = forgotten;
    return end;
}

AddressRate::Entry& AddressRate::Touch(const std::string& source, Clock::time_point now, std::vector<Ended>& ended)
{
    auto it = m_entries.find(source);
    if (it != m_entries.end()) {
        m_ages.splice(m_ages.begin(), m_ages, it->second.age);
        return it->second;
    }
    while (m_entries.size() >= m_limits.kept && !m_ages.empty()) {
        auto oldest = m_entries.find(m_ages.back());
        if (oldest != m_entries.end()) {
            if (oldest->second.open) {
                ended.push_back(EndOf(oldest->first, oldest->second, now, true));
                --m_open;
            }
            m_entries.erase(oldest);
        }
        m_ages.pop_back();
    }
    m_ages.push_front(source);
    Entry& e = m_entries[source];
    e.tokens = m_limits.burst;
    e.filled = now;
    e.age = m_ages.begin();
    return e;
}

AddressRate::Verdict AddressRate::Count(const std::string& source, Clock::time_point now, std::vector<Ended>& ended)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& e = Touch(source, now, ended);
    if (e.open && now < e.until) {
        ++e.refused;
        return Verdict::Refused;
    }
    if (Ends(e, now)) {
        ended.push_back(EndOf(source, e, now, false));
        e.open = false;
        --m_open;
    }
    Refill(e, now);
    if (e.tokens >= 1) {
        e.tokens -= 1;
        ++e.counted;
        return Verdict::Allowed;
    }
    Verdict verdict;
    if (e.open) {
        // It went on right after its last back-off: a longer one.
        e.periodMs = static_cast<uint32_t>(std::min<uint64_t>(2ull * e.periodMs, m_limits.backoffMaxMs));
        verdict = Verdict::BackoffLonger;
    } else {
        e.open = true;
        e.start = now;
        e.periodMs = m_limits.backoffFirstMs;
        e.refused = 0;
        ++m_open;
        verdict = Verdict::BackoffStarted;
    }
    ++e.refused;
    e.until = now + std::chrono::milliseconds(e.periodMs);
    e.tokens = 0;
    e.filled = e.until;
    return verdict;
}

bool AddressRate::Admit(const std::string& source, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(source);
    if (it == m_entries.end() || !it->second.open || now >= it->second.until) {
        return true;
    }
    ++it->second.refused;
    m_ages.splice(m_ages.begin(), m_ages, it->second.age);
    return false;
}

bool AddressRate::BackedOff(const std::string& source, Clock::time_point now) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(source);
    return it != m_entries.end() && it->second.open && now < it->second.until;
}

std::vector<AddressRate::Ended> AddressRate::Sweep(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Ended> ended;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        Entry& e = it->second;
        if (Ends(e, now)) {
            ended.push_back(EndOf(it->first, e, now, false));
            e.open = false;
            --m_open;
        }
        if (!e.open) {
            Refill(e, now);
            if (e.tokens >= m_limits.burst) {
                m_ages.erase(e.age);
                it = m_entries.erase(it);
                continue;
            }
        }
        ++it;
    }
    return ended;
}

size_t AddressRate::BackoffsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

uint32_t AddressRate::BackoffMs(const std::string& source) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(source);
    return it == m_entries.end() || !it->second.open ? 0 : it->second.periodMs;
}

uint64_t AddressRate::Counted(const std::string& source) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(source);
    return it == m_entries.end() ? 0 : it->second.counted;
}

size_t AddressRate::Size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

void AddressRate::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
    m_ages.clear();
    m_open = 0;
}

}  // namespace hvkmc
