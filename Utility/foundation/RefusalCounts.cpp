#include "RefusalCounts.h"

#include <algorithm>

RefusalCounts::RefusalCounts(const RefusalRules& rules) : m_rules(rules)
{
    for (Peers& peers : m_peers) {
        peers.bucket = rules.linesBurst;
    }
}

bool RefusalCounts::Due(const Tally& tally, bool quiet, Clock::time_point now) const
{
    if (tally.written == 0 || tally.owed || quiet) {
        return true;
    }
    const uint64_t every = m_rules.every == 0 ? 1 : m_rules.every;
    return tally.count - tally.written >= every && now - tally.lastLine >= m_rules.pairGap;
}

bool RefusalCounts::TakeLine(Peers& peers, Clock::time_point now)
{
    if (!peers.started) {
        peers.started = true;
        peers.filled = now;
    } else if (now > peers.filled) {
        const double seconds = std::chrono::duration<double>(now - peers.filled).count();
        peers.bucket = std::min<double>(m_rules.linesBurst, peers.bucket + seconds * m_rules.linesPerSecond);
        peers.filled = now;
    }
    if (peers.bucket < 1) {
        return false;
    }
    peers.bucket -= 1;
    return true;
}

RefusalCounts::Tally* RefusalCounts::Find(Peers& peers, const std::string& source, uint64_t kind,
                                          Clock::time_point now)
{
    Key key(source, kind);
    auto it = peers.tallies.find(key);
    if (it != peers.tallies.end()) {
        peers.recent.splice(peers.recent.begin(), peers.recent, it->second.place);
        return &it->second;
    }
    if (peers.tallies.size() >= m_rules.kept) {
        // Only a pair that has been quiet for the age gives up its place: a flood from
        // more addresses than the table holds shares one count rather than making every
        // refusal a first one.
        const auto oldest = peers.recent.empty() ? peers.tallies.end() : peers.tallies.find(peers.recent.back());
        if (oldest == peers.tallies.end() || now - oldest->second.lastSeen < m_rules.age) {
            return nullptr;
        }
        peers.tallies.erase(oldest);
        peers.recent.pop_back();
    }
    peers.recent.push_front(key);
    Tally& tally = peers.tallies.emplace(std::move(key), Tally()).first->second;
    tally.place = peers.recent.begin();
    return &tally;
}

RefusalCounts::Counted RefusalCounts::Count(const std::string& source, uint64_t kind, Clock::time_point now,
                                            PeerStanding standing)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Peers& peers = m_peers[static_cast<size_t>(standing) < kPeerStandings ? static_cast<size_t>(standing) : 0];
    Counted counted;
    Tally* tally = m_rules.kept != 0 ? Find(peers, source, kind, now) : nullptr;
    if (!tally) {
        tally = &peers.shared;
        counted.shared = true;
    }
    // A pair quiet for a while is written again: its line is not a flood's.
    const bool quiet = m_rules.quiet.count() > 0 && tally->count != 0 && now - tally->lastSeen >= m_rules.quiet;
    ++tally->count;
    tally->lastSeen = now;
    if (!Due(*tally, quiet, now)) {
        return counted;
    }
    if (!TakeLine(peers, now)) {
        // Still due: the pair's next refusal tries again, with its count by then.
        tally->owed = true;
        ++peers.leftOut;
        return counted;
    }
    if (quiet && tally->written != 0) {
        // Its last line may be long gone from the rotated logs: this one tells what it left out.
        counted.unwritten = tally->count - tally->written - 1;
    }
    tally->written = tally->count;
    tally->owed = false;
    tally->lastLine = now;
    counted.toWrite = tally->count;
    // What was left out is told at most once a second, so that telling it does not double
    // the lines of a flood.
    if (peers.leftOut != 0 &&
        (peers.leftOutTold == Clock::time_point{} || now - peers.leftOutTold >= std::chrono::seconds(1))) {
        counted.leftOut = peers.leftOut;
        peers.leftOut = 0;
        peers.leftOutTold = now;
    }
    return counted;
}
