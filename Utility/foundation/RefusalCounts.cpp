#include "RefusalCounts.h"

#include <algorithm>

RefusalCounts::RefusalCounts(const RefusalRules& rules) : m_rules(rules), m_bucket(rules.linesBurst)
{
}

bool RefusalCounts::Due(const Tally& tally, Clock::time_point now) const
{
    if (tally.written == 0) {
        return true;
    }
    const uint64_t every = m_rules.every == 0 ? 1 : m_rules.every;
    return tally.count - tally.written >= every && now - tally.lastLine >= m_rules.pairGap;
}

bool RefusalCounts::TakeLine(Clock::time_point now)
{
    if (!m_started) {
        m_started = true;
        m_filled = now;
    } else if (now > m_filled) {
        const double seconds = std::chrono::duration<double>(now - m_filled).count();
        m_bucket = std::min<double>(m_rules.linesBurst, m_bucket + seconds * m_rules.linesPerSecond);
        m_filled = now;
    }
    if (m_bucket < 1) {
        return false;
    }
    m_bucket -= 1;
    return true;
}

RefusalCounts::Tally* RefusalCounts::Find(const std::string& source, uint64_t kind, Clock::time_point now)
{
    Key key(source, kind);
    auto it = m_tallies.find(key);
    if (it != m_tallies.end()) {
        m_recent.splice(m_recent.begin(), m_recent, it->second.place);
        return &it->second;
    }
    if (m_tallies.size() >= m_rules.kept) {
        // Only a pair that has been quiet for the age gives up its place: a flood from
        // more addresses than the table holds shares one count rather than making every
        // refusal a first one.
        const auto oldest = m_recent.empty() ? m_tallies.end() : m_tallies.find(m_recent.back());
        if (oldest == m_tallies.end() || now - oldest->second.lastSeen < m_rules.age) {
            return nullptr;
        }
        m_tallies.erase(oldest);
        m_recent.pop_back();
    }
    m_recent.push_front(key);
    Tally& tally = m_tallies.emplace(std::move(key), Tally()).first->second;
    tally.place = m_recent.begin();
    return &tally;
}

RefusalCounts::Counted RefusalCounts::Count(const std::string& source, uint64_t kind, Clock::time_point now)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Counted counted;
    Tally* tally = m_rules.kept != 0 ? Find(source, kind, now) : nullptr;
    if (!tally) {
        tally = &m_shared;
        counted.shared = true;
    }
    ++tally->count;
    tally->lastSeen = now;
    if (!Due(*tally, now)) {
        return counted;
    }
    if (!TakeLine(now)) {
        // Still due: the pair's next refusal tries again, with its count by then.
        ++m_leftOut;
        return counted;
    }
    tally->written = tally->count;
    tally->lastLine = now;
    counted.toWrite = tally->count;
    // What was left out is told at most once a second, so that telling it does not double
    // the lines of a flood.
    if (m_leftOut != 0 && (m_leftOutTold == Clock::time_point{} || now - m_leftOutTold >= std::chrono::seconds(1))) {
        counted.leftOut = m_leftOut;
        m_leftOut = 0;
        m_leftOutTold = now;
    }
    return counted;
}
