/*
 * Keeps a per-thread stack of served connections, linked through the marker objects themselves:
 * construction pushes, destruction pops, and Find walks from the innermost outwards.
 */
#include "ServedConnection.h"

#include "Connection.h"

namespace hvkmc {

namespace {
thread_local ScopedServedConnection* t_served = nullptr;
}  // namespace

ScopedServedConnection::ScopedServedConnection(const void* owner, const std::shared_ptr<Connection>& c, bool ended)
    : m_owner(owner), m_connection(c), m_ended(ended), m_outer(t_served)
{
    t_served = this;
}

// Markers must end in reverse order on the thread that made them, or t_served would point at a
// dead one.
ScopedServedConnection::~ScopedServedConnection() { t_served = m_outer; }

std::shared_ptr<Connection> ScopedServedConnection::Find(const void* owner, uint64_t id, bool* ended)
{
    for (ScopedServedConnection* s = t_served; s != nullptr; s = s->m_outer) {
        if (s->m_owner == owner && s->m_connection && s->m_connection->Id() == id) {
            if (ended) {
                *ended = s->m_ended;
            }
            return s->m_connection;
        }
    }
    return nullptr;
}

}  // namespace hvkmc
