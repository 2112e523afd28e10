// The peer whose request this thread serves, one record per thread for the whole process.
// Every module links its own copy of the foundation, so a thread_local there would be seen
// by the module that set it only; the lines other modules write while they do that request's
// work (the database, the services the handler calls) are about the same peer. So the record
// lives here, in libhvk_process.so, which the loader maps once: the message centre sets it
// around every handler it runs for a peer that came to it, and each module's log writer
// reads it (PeerLines.h). Only the foundation's PeerLinesScope writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace hvkos {

struct ServedPeer {
    // Gives the address when it is first asked for (most requests write no line); empty once
    // source holds it.
    std::function<std::string()> resolve;
    // The address; empty while resolve is still to be asked, or when no peer is served.
    std::string source;
    // What vouches for the peer now: its connection's flags (the message centre's PEERCONN_*,
    // a logged-in console or a pinned key); asked at each line, as a login may change them
    // while the peer is served. None: a stranger.
    std::function<uint32_t()> flags;
};

// This thread's record (empty when the thread serves no peer).
ServedPeer& ThisThreadServedPeer();

}  // namespace hvkos
