// The connection whose request or connection call-back runs on this thread. A request that
// came before its peer went is still handled after the connection has left the centre's
// list, and the disconnect call-backs run after it too: what such a handler asks about its
// own connection (its address, its trust) is answered from here, quietly, instead of as a
// failure with a log line for each of a flood of requests.
#pragma once

#include <cstdint>
#include <memory>

namespace hvkmc {

class Connection;

// Marks the thread as serving c for owner for its lifetime (nests).
class ScopedServedConnection {
public:
    // ended: the call-backs of the connection's end run.
    ScopedServedConnection(const void* owner, const std::shared_ptr<Connection>& c, bool ended);
    ~ScopedServedConnection();
    ScopedServedConnection(const ScopedServedConnection&) = delete;
    ScopedServedConnection& operator=(const ScopedServedConnection&) = delete;

    // The connection of that id this thread serves for owner; null when it serves another.
    // ended: set to whether its end is being announced.
    static std::shared_ptr<Connection> Find(const void* owner, uint64_t id, bool* ended = nullptr);

private:
    const void* m_owner;
    std::shared_ptr<Connection> m_connection;
    bool m_ended;
    ScopedServedConnection* m_outer;
};

}  // namespace hvkmc
