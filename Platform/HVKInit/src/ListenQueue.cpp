/*
 * Thin wrappers over socket calls for an accept loop: TakeQueued sorts accept4's result into cases
 * the loop can act on, and the others test or drop a raw descriptor.
 */
#include "ListenQueue.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hvkmc {

Taken TakeQueued(int listener, int& descriptor, std::string& source, int& error)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    descriptor = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (descriptor < 0) {
        error = errno;
        switch (error) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return Taken::Empty;
        // These concern a signal or one connection, not the listener, so the caller goes on.
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
            return Taken::Skipped;
        default:
            return Taken::Failed;
        }
    }
    char text[INET_ADDRSTRLEN] = {};
    source = peer.sin_family == AF_INET && ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) ? text : "";
    return Taken::Connection;
}

bool PeerGone(int descriptor)
{
    char byte = 0;
    // Peeking leaves the byte for the later handshake.
    const ssize_t n = ::recv(descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void ResetDescriptor(int descriptor)
{
    // Lingering for zero seconds makes close send a reset.
    const linger reset{1, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(descriptor);
}

}  // namespace hvkmc
