// The centre's trust side (IMsgCenterTrust): this process's identity, what is known of a
// connection's peer, pins, an add's connection, a join candidate's promotion, a console's
// login mark and delayed replies.
#include <cstring>

#include "FrameFormat.h"
#include "Identity.h"
#include "MsgCenter.h"
#include "ReplyContext.h"
#include "ServedConnection.h"
#include "WriteLog.h"

namespace hvkmc {

namespace {

// False for a null name as well as for one that IsValidPeerName rejects. In the second case out
// has already been overwritten, so it may be used only after true.
bool PeerNameArgument(const char16_t* text, std::u16string& out)
{
    if (!text) {
        return false;
    }
    size_t n = 0;
    // The scan is bounded because the caller's text may lack a terminator. It can take one unit
    // more than kMaxPeerNameUnits, so that a name that is too long reaches the check still too
    // long and is not cut to one that fits.
    while (n <= kMaxPeerNameUnits && text[n] != 0) {
        ++n;
    }
    out.assign(text, n);
    return IsValidPeerName(out);
}

}  // namespace

// There is no size argument: the caller's buffer must have room for the whole fingerprint and its
// terminating zero.
RESULT64 MsgCenter::GetLocalFingerprint(char* fingerprint)
{
    try {
        if (!fingerprint) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_initialised) {
            return HVK_RAISE(KIND_MC_NOT_STARTED);
        }
        // LocalKey returns a reference into m_admission, so the bytes are copied out before the
        // lock is released.
        const std::string& key = m_admission.LocalKey();
        std::memcpy(fingerprint, key.c_str(), key.size() + 1);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::GetIdentityFolder(char* folder, uint32_t bytes)
{
    try {
        if (!folder) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_initialised) {
            return HVK_RAISE(KIND_MC_NOT_STARTED);
        }
        // The terminating zero counts: a folder of 20 bytes needs a buffer of at least 21. A
        // buffer that is too small is left unwritten.
        if (m_identityFolder.size() + 1 > bytes) {
            return HVK_RAISE(KIND_BUFFER_TOO_SMALL);
        }
        std::memcpy(folder, m_identityFolder.c_str(), m_identityFolder.size() + 1);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::GetConnectionKey(uint64_t connection, PEERKEYINFO* info)
{
    try {
        if (!info) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        // Cleared before the look-up, so that an unknown connection leaves an empty record and the
        // fingerprint copied below is already followed by a zero.
        std::memset(info, 0, sizeof *info);
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_connections.find(connection);
        std::shared_ptr<Connection> c;
        if (it != m_connections.end() && !it->second->Closed()) {
            c = it->second;
        } else {
            // The call-backs of a connection's end may still ask what it was; a request
            // of a connection that has gone is answered as before, as of no peer.
            bool ended = false;
            c = ScopedServedConnection::Find(this, connection, &ended);
            if (!ended) {
                c.reset();
            }
        }
        // Asked about connections that may just have gone: no log line.
        if (!c) {
            return MakeResult(__LINE__, KIND_MC_NO_PEER);
        }
        const std::string key = c->PeerKey();
        info->flags = c->Flags();
        // Worked out against the pins of this moment, so the answer for one open connection can
        // change after SetPin or ClearPin.
        info->state = m_admission.StateOf(c->PeerName(), key);
        if (!key.empty()) {
            std::memcpy(info->fingerprint, key.c_str(), std::min<size_t>(key.size(), kFingerprintChars - 1));
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::SetPin(const char16_t* peerName, const char* fingerprint)
{
    try {
        std::u16string name;
        std::string key;
        // The null test must come before strnlen, which then reads at most kFingerprintChars of a
        // text that may have no terminator. A bad argument leaves the pins as they were.
        if (!PeerNameArgument(peerName, name) || !fingerprint ||
            !NormaliseFingerprint(std::string(fingerprint, strnlen(fingerprint, kFingerprintChars)), key)) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        std::vector<std::shared_ptr<Connection>> others;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_admission.SetPin(name, key);
            const std::u16string pinName = FoldName(name);
            UpdateTrustedOfPinLocked(pinName);
            for (const auto& c : CoveredByPinLocked(pinName)) {
                // Only peers judged by this very pin are closed. Where a "{server}" pin exists,
                // PinNameFor maps the peer "{server}x" to it, so pinning "{server}x" closes no
                // connection of that peer.
                if (NamedPeer(*c) && !c->Closed() && c->PeerKey() != key &&
                    m_admission.PinNameFor(c->PeerName()) == pinName) {
                    others.push_back(c);
                }
            }
        }
        // The connections were collected under the lock and are closed after its release; the
        // shared pointers keep them alive in between.
        for (auto& c : others) {
            WriteLog(u"[MsgCenter] %s: its key is not the one now pinned; connection %I64u closed\n",
                     c->PeerName().c_str(), static_cast<unsigned long long>(c->Id()));
            c->Close();
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Closes nothing: open connections of the name stay and only their trust is worked out again.
// Clearing a name that has no pin succeeds too.
RESULT64 MsgCenter::ClearPin(const char16_t* peerName)
{
    try {
        std::u16string name;
        if (!PeerNameArgument(peerName, name)) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_admission.ClearPin(name);
        UpdateTrustedOfPinLocked(FoldName(name));
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// The PEERCONN_ADD mark is what sets this apart from other connections made by ConnectWith;
// PromoteCandidate refuses a connection that carries it.
RESULT64 MsgCenter::ConnectForAdd(const char16_t* address, uint16_t port, NETHOSTID* peer, uint64_t* connection)
{
    return ConnectWith(address, port, peer, connection, PEERCONN_ADD);
}

// Makes an admitted server connection the one whose key is pinned. Pin, flags and the list of
// servers to drop change under one hold of the lock. A second call for the same connection pins
// the key again but announces nothing, because the candidate flag is gone by then.
RESULT64 MsgCenter::PromoteCandidate(uint64_t connection)
{
    try {
        std::shared_ptr<Connection> c;
        std::vector<std::shared_ptr<Connection>> others;
        bool announce = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_connections.find(connection);
            if (it == m_connections.end() || it->second->Closed() || !it->second->Admitted()) {
                return HVK_RAISE(KIND_MC_NO_PEER);
            }
            c = it->second;
            const std::u16string name = c->PeerName();
            if (!IsServerName(name) || (c->Flags() & PEERCONN_ADD) != 0) {
                return HVK_RAISE(KIND_BAD_ARGUMENT);
            }
            // The pin moves to this server; a server link with another key goes (a second
            // server replaces the first).
            const std::string key = c->PeerKey();
            m_admission.SetPin(MC_SERVER_PIN_NAME, key);
            UpdateTrustedOfPinLocked(FoldName(MC_SERVER_PIN_NAME));
            // The key decides, not the name: if this server has key A and two other server links
            // have keys A and B, only the link with B is closed.
            for (auto& item : m_connections) {
                const auto& other = item.second;
                if (other != c && NamedPeer(*other) && !other->Closed() && IsServerName(other->PeerName()) &&
                    other->PeerKey() != key) {
                    others.push_back(other);
                }
            }
            // Read before the flag is removed and kept for after the lock. A server connection
            // that was no candidate keeps its place in the usable order.
            announce = (c->Flags() & PEERCONN_CANDIDATE) != 0;
            if (announce) {
                c->RemoveFlags(PEERCONN_CANDIDATE);
                c->SetUsableOrder(++m_usableCounter);
                UpdateTrusted(*c);
            }
        }
        for (auto& other : others) {
            WriteLog(u"[MsgCenter] %s is no longer the server; connection %I64u closed\n",
                     other->PeerName().c_str(), static_cast<unsigned long long>(other->Id()));
            other->Close();
        }
        // Called without m_mutex, which the methods here lock and which one thread must not lock
        // twice; a call-back that asks the centre something would otherwise block itself.
        if (announce) {
            AnnounceAndWait(c);
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// The connection's flag and its id in m_loggedInConsoles must agree, so both change under the same
// lock, and trust is worked out only after that. Only a peer with a manager name can carry the
// mark.
RESULT64 MsgCenter::SetConsoleLogin(uint64_t connection, bool loggedIn)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_connections.find(connection);
        if (it == m_connections.end() || it->second->Closed()) {
            return HVK_RAISE(KIND_MC_NO_PEER);
        }
        Connection& c = *it->second;
        if (!IsManagerName(c.PeerName())) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        if (loggedIn) {
            c.AddFlags(PEERCONN_LOGGED_IN);
            m_loggedInConsoles.insert(connection);
        } else {
            c.RemoveFlags(PEERCONN_LOGGED_IN);
            m_loggedInConsoles.erase(connection);
        }
        UpdateTrusted(c);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Does not wait itself: the delay is noted in the calling thread's reply context. It must
// therefore be called on the thread that runs the handler, and the last of several calls counts.
RESULT64 MsgCenter::DelayReply(uint32_t milliseconds)
{
    try {
        if (!RequestReplyDelay(this, milliseconds)) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);  // not inside a request of this centre
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

}  // namespace hvkmc
