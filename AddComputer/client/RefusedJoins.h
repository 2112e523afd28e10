// The joins of the candidates (a "{server}" peer whose key is not the pinned one) that may
// run: one at a time per connection, and none after a refused one. A refused connection keeps
// its place in the table (kRefusedJoinsKept) until it is closed, as every table keyed by what a
// peer chooses does (AddressTable.h): one that finds no place is to be closed at once, so that
// no refusal ends for want of room. Locked: any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

#include "AddressTable.h"

constexpr size_t kRefusedJoinsKept = 4096;

class CRefusedJoins {
public:
    // open: whether a connection is still open (a closed one gives its place).
    explicit CRefusedJoins(std::function<bool(uint64_t connection)> open, size_t kept = kRefusedJoinsKept);

    // Whether this connection's join may run now (then Ended must follow).
    bool MayRun(uint64_t connection);
    // The join ended; refused: it was refused. False when the refused connection found no
    // place: the caller closes it now.
    bool Ended(uint64_t connection, bool refused);

private:
    std::function<bool(uint64_t)> m_open;
    std::mutex m_lock;
    std::set<uint64_t> m_running;
    AddressTable<uint64_t, bool> m_refused;
};
