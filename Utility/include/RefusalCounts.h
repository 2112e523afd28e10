// The counts behind the refusal log: one per (source address, kind) while the table has
// room, and one shared count for every refusal of a pair that finds none. The table is
// never emptied: emptying it would make every pair a first refusal again, and a peer with
// a few hundred addresses could then have every refusal written.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class RefusalCounts {
public:
    // What counting one refusal tells the log.
    struct Counted {
        // The count so far (its own pair's, or the shared one) when this refusal's line is
        // to be written: the first, the 1001st, the 2001st...; 0 when it is only counted.
        uint64_t toWrite = 0;
        // Counted in the shared count of the pairs that found no room in the table.
        bool shared = false;
    };

    // kept: the pairs counted apart; every: a line for the first and then one per this many.
    RefusalCounts(size_t kept, uint64_t every);

    Counted Count(const std::string& source, uint64_t kind);

private:
    const size_t m_kept;
    const uint64_t m_every;
    std::mutex m_lock;
    std::map<std::pair<std::string, uint64_t>, uint64_t> m_counts;
    uint64_t m_shared = 0;
};
