// Taking connections off a listening socket's queue without asio's per-connection accept: the
// centre drains the whole queue at each wake-up and refuses what it refuses before anything
// is made for it (no connection object, no TLS), so that a connect flood costs a few system
// calls per connection and never leaves the kernel's queue full in front of other peers.
#pragma once

#include <string>

namespace hvkmc {

enum class Taken {
    Connection,  // descriptor and source are set
    Empty,       // nothing queued now
    Skipped,     // that one went before it was taken (try the next)
    Failed,      // out of descriptors or similar (error is set)
};

// Takes one connection off listener's queue (the listener non-blocking), close-on-exec.
Taken TakeQueued(int listener, int& descriptor, std::string& source, int& error);
// The peer of a connected descriptor has closed or reset it (nothing of it is read).
bool PeerGone(int descriptor);
// Closes a connection that was never started with a reset, so that nothing lingers of it.
void ResetDescriptor(int descriptor);

}  // namespace hvkmc
