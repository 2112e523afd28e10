// Lines written while a handler serves a peer's request are lines about what that peer did:
// a peer can send as many requests as it likes, and with a line each it would push the older
// lines (an attack's first trace among them) out of the rotated logs, whoever it is. So
// while a scope names the peer's address, every line this module writes on the thread goes
// through the per-address counter (RefusalLog.h): the first of each kind (the line's format,
// or a failure's place and code), then at most one per thousand and one a second, with the
// count so far, and again after the kind has been quiet for a while (with how many were left
// out). Lines the counter already let through are written as they are. A peer something
// vouches for is counted apart from strangers, a logged-in console apart from pinned keys
// (the scope is told how to ask).
// The scope is the thread's, not this module's: it is kept in the process's one record
// (hvkos/ServedPeer.h), so the lines every module writes on the thread while the scope lasts
// (the database's, those of the services a handler calls) are counted too. The message
// centre sets it around every handler it runs for a peer that came to it. Each module counts
// its lines with its own counter, as its refusals are: the modules are few, so a flood writes
// at most a few lines more (the first of each module's kinds), and each module's first line
// tells that the peer reached it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "PeerStanding.h"
#include "hvkos/ServedPeer.h"

class PeerLinesScope {
public:
    // source: the served peer's address; an empty one counts nothing (a call of this
    // process's own).
    explicit PeerLinesScope(std::string source);
    // The same, the address asked of resolve only when a line is to be written: most
    // requests write none, and the look-up is not made for them.
    explicit PeerLinesScope(std::function<std::string()> resolve);
    // A peer that may be vouched for: flags (its connection's PEERCONN_*) are asked at each
    // line (a login changes them).
    PeerLinesScope(std::function<std::string()> resolve, std::function<uint32_t()> flags);
    PeerLinesScope(std::string source, uint32_t flags);
    ~PeerLinesScope();
    PeerLinesScope(const PeerLinesScope&) = delete;
    PeerLinesScope& operator=(const PeerLinesScope&) = delete;

private:
    hvkos::ServedPeer m_outer;
};

// The address of the peer this thread serves (empty when none).
const std::string& ServedPeerSource();

// How far the peer this thread serves is vouched for (a stranger when none is served).
PeerStanding ServedPeerStanding();

// Whether the next line of this kind may be written for the served peer; count gets how many
// came from there so far (0: none is served, the line is written as it is), and unwritten
// (when given) how many of them since its last line were not written. A line the counter
// already allowed (RefusalToWrite just said so on this thread) is allowed once more.
bool PeerLineAllowed(uint64_t kind, uint64_t& count, uint64_t* unwritten = nullptr);

// RefusalToWrite said a line is due on this thread: the next line is that one.
void MarkPeerLineCounted();
