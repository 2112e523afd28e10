/*
 * Limits handshakes from unknown addresses with one token bucket shared by them all. Take lets a
 * known address through free; otherwise it spends a token and notes the id in m_taken. Trusted
 * uses that note to refund the token and records the address, while Closed drops the note without
 * a refund. Callers pass the time in, and the public calls that touch this state lock m_mutex,
 * which Fill and MakeKnown expect to be held already.
 */
#include "StrangerHandshakes.h"

#include <algorithm>

namespace hvkmc {

void StrangerHandshakes::Configure(const Limits& limits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_limits = limits;
    // With a zero rate or burst the bucket could stay below one token, and Take would then refuse
    // unknown addresses for good.
    m_limits.perSecond = std::max<uint32_t>(1, m_limits.perSecond);
    m_limits.burst = std::max<uint32_t>(1, m_limits.burst);
    m_limits.knownKept = std::max<size_t>(1, m_limits.knownKept);
    // The next Fill starts from a full bucket under the new limits; known addresses and noted ids
    // stay.
    m_started = false;
}

void StrangerHandshakes::Fill(Clock::time_point now)
{
    if (!m_started) {
        m_started = true;
        m_tokens = m_limits.burst;
        m_filled = now;
    } else if (now > m_filled) {
        // Fractions are kept: at 200 a second, 5 ms adds one token and 1 ms adds 0.2, up to the
        // burst.
        m_tokens = std::min<double>(m_limits.burst,
                                    m_tokens + std::chrono::duration<double>(now - m_filled).count() * m_limits.perSecond);
        m_filled = now;
    }
}

bool StrangerHandshakes::Known(const std::string& source, Clock::time_point now) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_known.find(source);
    return it != m_known.end() && now - it->second < std::chrono::milliseconds(m_limits.knownMs);
}

bool StrangerHandshakes::Take(uint64_t id, const std::string& source, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_known.find(source);
    if (it != m_known.end() && now - it->second < std::chrono::milliseconds(m_limits.knownMs)) {
        return true;
    }
    Fill(now);
    if (m_tokens < 1) {
        return false;
    }
    m_tokens -= 1;
    m_taken.insert(id);
    return true;
}

void StrangerHandshakes::MakeKnown(const std::string& source, Clock::time_point now)
{
    if (source.empty()) {
        return;
    }
    auto it = m_known.find(source);
    if (it != m_known.end()) {
        it->second = now;
        return;
    }
    // Expired entries are swept only when the map is full, so other inserts avoid the scan.
    if (m_known.size() >= m_limits.knownKept) {
        const auto knownFor = std::chrono::milliseconds(m_limits.knownMs);
        for (auto k = m_known.begin(); k != m_known.end();) {
            k = now - k->second >= knownFor ? m_known.erase(k) : std::next(k);
        }
        if (m_known.size() >= m_limits.knownKept) {
            return;  // every one of them had a trusted peer lately: this one stays a stranger's
        }
    }
    m_known.emplace(source, now);
}

void StrangerHandshakes::Trusted(uint64_t id, const std::string& source, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Erasing the note makes the refund happen at most once, and not at all for an id that came in
    // free.
    if (m_taken.erase(id) != 0) {
        Fill(now);
        m_tokens = std::min<double>(m_limits.burst, m_tokens + 1);
    }
    MakeKnown(source, now);
}

void StrangerHandshakes::Closed(uint64_t id, const std::string& source, bool trusted, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_taken.erase(id);
    if (trusted) {
        MakeKnown(source, now);
    }
}

double StrangerHandshakes::Left(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Fill(now);
    return m_tokens;
}

size_t StrangerHandshakes::KnownAddresses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_known.size();
}

void StrangerHandshakes::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = false;
    m_taken.clear();
    m_known.clear();
}

}  // namespace hvkmc
