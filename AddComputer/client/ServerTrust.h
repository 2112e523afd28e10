// The agent's trust in its server: which key is pinned as the server's (kept in
// "ServerPin.ini" and loaded into the message centre) and who is on a connection.
//
// A "{server}" peer whose key is not the pinned one reaches the agent only as a join
// candidate; it becomes the server when its join passes the account check, and its key
// then replaces the pin. A forget from the pinned server clears the pin.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "OVObject.h"
#include "client/ServerPin.h"
#include "interfaces/IMsgCenterTrust.h"

namespace nodeclient {

enum class PeerRole {
    None,       // no such connection, or the centre cannot say who is on it
    Server,     // the pinned server
    Candidate,  // a "{server}" peer with another key: may only ask to join
    Unpinned,   // a key nobody vouched for
    Local,      // a program of this computer holding this agent's own key
};

class CServerTrust {
public:
    // trust: the centre's trust interface (a reference is added); null: nobody is trusted.
    explicit CServerTrust(IMsgCenterTrust* trust);
    CServerTrust(const CServerTrust&) = delete;
    CServerTrust& operator=(const CServerTrust&) = delete;

    bool Available() const { return static_cast<bool>(m_trust); }
    // Reads the pin file and hands a valid pin to the centre (before any link is made).
    void LoadPin();
    // A pin file that holds no fingerprint: no link is made until a join replaces it.
    bool PinDamaged();

    PeerRole RoleOf(uint64_t connection);

    // A join on that connection passed: its key becomes the pinned one (file and centre);
    // a candidate is promoted, so the centre announces it as the server.
    RESULT64 PinJoin(uint64_t connection, bool candidate);
    // The first link of a binding kept before servers were pinned (no pin file): an
    // outgoing link that the centre admitted unpinned is pinned. True when it pinned.
    bool PinFirstLink(uint64_t connection);
    // The pinned server forgot this computer: no key is pinned any more.
    RESULT64 ClearPin();

private:
    bool KeyOf(uint64_t connection, PEERKEYINFO& info);
    RESULT64 Pin(const std::string& fingerprint);

    COvAutoPtr<IMsgCenterTrust> m_trust;
    std::mutex m_mutex;
    PinFile m_file = PinFile::Absent;
    std::string m_pin;  // empty unless m_file is Valid
};

}  // namespace nodeclient
