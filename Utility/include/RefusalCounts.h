// The counts behind the refusal log: one per (source address, kind) while the table has
// room, and one shared count for the refusals of pairs that find none. A pair that has not
// been seen for a while makes room for a new one (the least recently seen first), so that a
// source that comes after a flood of many addresses is named again; the table is never
// emptied at once, which would make every pair a first refusal again. Three bounds keep the
// lines few: per pair the first, then at most one per `every` refusals and per `pairGap`;
// and all pairs together `linesPerSecond` lines a second after a first `linesBurst` (a
// bucket of lines). A pair that has been quiet for `quiet` is written again at its next
// one, with what was left out since its last line: a peer's occasional line (once every
// ten minutes) is never lost to the count of a flood. Peers something vouches for are counted
// apart from strangers, and logged-in consoles apart from pinned keys (thousands of computers
// that reconnect at once are pinned keys too), each in a table and a bucket of their own under
// the same rules: neither strangers nor the service's own computers use up the lines of the
// administrator's console. The clock is the caller's, so that tests can move it.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "PeerStanding.h"

struct RefusalRules {
    // Pairs of address and kind counted apart.
    size_t kept;
    // A line for a pair's first refusal, then at most one per this many of that pair...
    uint64_t every;
    // ...and at most one per this time for that pair (its count tells what was left out).
    std::chrono::milliseconds pairGap;
    // All pairs and the shared count together: this many lines a second, after a burst of
    // up to linesBurst (a bucket that holds linesBurst lines and fills at linesPerSecond).
    uint32_t linesPerSecond;
    uint32_t linesBurst;
    // A full table gives the least recently seen pair's place to a new pair once that one
    // has not been seen for this long.
    std::chrono::milliseconds age;
    // A pair not seen for this long is written again at its next refusal (0: never).
    std::chrono::milliseconds quiet{0};
};

class RefusalCounts {
public:
    using Clock = std::chrono::steady_clock;

    // What counting one refusal tells the log.
    struct Counted {
        // The count so far (its own pair's, or the shared one) when this refusal's line is
        // to be written; 0 when it is only counted.
        uint64_t toWrite = 0;
        // Counted in the shared count of the pairs that found no room in the table.
        bool shared = false;
        // Refusals whose line was due but left out by the all-pairs bound since this was last
        // told; to be told before this one's line (at most once a second, and only ever
        // non-zero together with toWrite).
        uint64_t leftOut = 0;
        // With toWrite of a pair written again after it was quiet: its refusals since its last
        // line that were counted but not written (0 for any other line, whose count so far
        // tells it against the line before).
        uint64_t unwritten = 0;
    };

    explicit RefusalCounts(const RefusalRules& rules);

    // standing: whose table and lines count it.
    Counted Count(const std::string& source, uint64_t kind, Clock::time_point now,
                  PeerStanding standing = PeerStanding::Stranger);

private:
    using Key = std::pair<std::string, uint64_t>;
    struct Tally {
        uint64_t count = 0;
        uint64_t written = 0;  // the count of its last line written; 0 before the first
        bool owed = false;     // a line was due and left out by the bucket: the next is due
        Clock::time_point lastLine{};
        Clock::time_point lastSeen{};
        std::list<Key>::iterator place{};  // in its peers' recent (not used by a shared tally)
    };

    // The counts of one standing of peers: its table, its shared count and its bucket of lines.
    struct Peers {
        std::map<Key, Tally> tallies;
        std::list<Key> recent;  // the counted pairs, the most recently seen first
        Tally shared;
        double bucket = 0;  // lines that may be written now
        Clock::time_point filled{};
        bool started = false;
        uint64_t leftOut = 0;
        Clock::time_point leftOutTold{};
    };

    // Whether a line of this tally is due now, by its own bounds; quiet: it had not been
    // seen for the rules' quiet time before this refusal.
    bool Due(const Tally& tally, bool quiet, Clock::time_point now) const;
    // Takes a line from the bucket of these peers; false when it is empty.
    bool TakeLine(Peers& peers, Clock::time_point now);
    // The tally of this pair: found, made in a free or aged place, or null (no room).
    Tally* Find(Peers& peers, const std::string& source, uint64_t kind, Clock::time_point now);

    const RefusalRules m_rules;
    std::mutex m_lock;
    Peers m_peers[kPeerStandings];  // by PeerStanding
};
