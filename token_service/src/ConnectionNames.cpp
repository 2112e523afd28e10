/*
 * Keeps a map from connection number to peer name, filled by connect call-backs, emptied by
 * disconnect ones and read by NameOf, with one mutex guarding it across threads.
 */
#include "ConnectionNames.h"

#include "TokenRequest.h"

namespace nettoken {

void CConnectionNames::OnConnect(NETHOSTCONN conn)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Assignment, not insert: a number announced again takes the newer name.
    m_names[conn.connection] = HostIdText(conn.host);
}

void CConnectionNames::OnDisconnect(NETHOSTCONN conn)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_names.erase(conn.connection);
}

bool CConnectionNames::NameOf(uint64_t connection, std::u16string& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_names.find(connection);
    if (it == m_names.end()) {
        return false;
    }
    name = it->second;
    return true;
}

}  // namespace nettoken
