// How far a peer is vouched for, as the counts of lines about peers tell them apart: each
// standing has a table and a budget of lines of its own (RefusalCounts.h).
#pragma once

#include <cstddef>
#include <cstdint>

enum class PeerStanding : uint8_t {
    Stranger,  // nothing vouches for it (yet)
    Pinned,    // a pinned or local key: a computer, the service, a program of this computer
    Console,   // a console that logged in
};
constexpr size_t kPeerStandings = 3;
