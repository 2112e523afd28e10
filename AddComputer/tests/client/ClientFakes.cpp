/*
 * Plays the message centre for the agent's tests: it records what the agent sends and posts, and
 * answers from a function and from tables of peers, pins and addresses that the test fills.
 * Synchronous sends end in Sync, which stores the message and then asks the answer function. Test
 * and agent threads share the records and tables under m_mutex, which is released before the
 * answer function, OnConnect or a callback's Release runs. hostId and localKey are read without
 * it, so they must be set before the agent's threads run. PromoteCandidate announces a link to the
 * registered callbacks, while AddPeer only fills the table.
 */
#include "ClientFakes.h"

#include <algorithm>
#include <cstring>

#include "KstString.h"

namespace {
// A null peer gives empty text, which is how a send to the default peer looks in the record.
std::u16string PeerText(const NETHOSTID* peer)
{
    if (peer == nullptr) {
        return std::u16string();
    }
    size_t n = 0;
    // An id that fills all 40 units has no ending zero, so the bound is tested before the unit is
    // read.
    while (n < 40 && peer->id[n] != 0) {
        ++n;
    }
    return std::u16string(peer->id, n);
}

// Copies the text, so the record outlives the sender's buffer. The length comes in bytes: 22 bytes
// are 11 characters.
std::u16string Body(const void* data, uint32_t bytes)
{
    return data == nullptr ? std::u16string() : std::u16string(static_cast<const char16_t*>(data), bytes / 2);
}
}  // namespace

RESULT64 FakeCentre::GetDefaultConnection(uint64_t* connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // 0 stands for no default connection, and the caller's variable is then left as it was.
    if (m_default == 0) {
        return MakeResult(__LINE__, KIND_MC_NO_PEER);
    }
    *connection = m_default;
    return 0;
}

RESULT64 FakeCentre::GetLocalHostId(NETHOSTID* id)
{
    std::memset(id, 0, sizeof *id);
    std::memcpy(id->id, hostId.data(), hostId.size() * 2);
    return 0;
}

RESULT64 FakeCentre::QueryIPByConn(uint64_t connection, char16_t* ip)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_addresses.find(connection);
    if (it == m_addresses.end()) {
        return MakeResult(__LINE__, KIND_MC_NO_PEER);
    }
    // 36 bytes are 18 characters and the longest dotted IPv4 address has 15, so an ending zero
    // remains. The caller's buffer must hold all 36 bytes.
    std::memset(ip, 0, 36);
    std::memcpy(ip, it->second.data(), it->second.size() * 2);
    return 0;
}

RESULT64 FakeCentre::RegisterHostStateCallBack(INetHostStateCallBack* callBack)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The reference is taken only on the first insertion: registering twice still needs one
    // unregister, which gives back one reference.
    if (m_callbacks.insert(callBack).second) {
        callBack->AddRef();
    }
    return 0;
}

RESULT64 FakeCentre::UnregisterHostStateCallBack(INetHostStateCallBack* callBack)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_callbacks.erase(callBack) == 0) {
            return MakeResult(__LINE__, KIND_BAD_ARGUMENT);
        }
    }
    // Outside the lock, because this release may destroy the callback, and a destructor that
    // called the centre would wait for a mutex its own thread holds.
    callBack->Release();
    return 0;
}

RESULT64 FakeCentre::Sync(SentMessage sent, void* reply, uint32_t* replyBytes)
{
    Answer answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored before it is answered, so a send that fails is counted too.
        m_sent.push_back(sent);
        // Copied so that it can run without the lock: the function may call the centre itself, and
        // SetAnswer may replace it meanwhile.
        answer = m_answer;
    }
    if (!answer) {
        return MakeResult(__LINE__, KIND_MC_NO_PEER);
    }
    std::u16string text;
    RESULT64 r = answer(sent, text);
    // A caller that passes no buffer gets only the result, and a failed answer writes no reply.
    if (r == 0 && reply != nullptr && replyBytes != nullptr) {
        const uint32_t bytes = static_cast<uint32_t>(text.size() * 2);
        // *replyBytes is the buffer's size on entry and the reply's on return, in bytes without an
        // ending zero. An answer of 11 characters needs 22; with less nothing is written.
        if (bytes > *replyBytes) {
            return MakeResult(__LINE__, KIND_BUFFER_TOO_SMALL);
        }
        std::memcpy(reply, text.data(), bytes);
        *replyBytes = bytes;
    }
    return r;
}

RESULT64 FakeCentre::SendSyncMsgTo(uint32_t module, uint32_t type, uint64_t connection, const void* data,
                                   uint32_t bytes, void* reply, uint32_t* replyBytes, uint32_t)
{
    {
        // As the centre: nothing but the join comes back from a candidate.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Refused before Sync, so the attempt is not in Sent(). A join on a candidate therefore
        // has to be promoted before its registration can go out on that link. A connection missing
        // from the table is let through.
        auto it = m_peers.find(connection);
        if (it != m_peers.end() && (it->second.flags & PEERCONN_CANDIDATE) != 0) {
            return MakeResult(__LINE__, KIND_MC_NO_HANDLER);
        }
    }
    return Sync({module, type, u"#" + Utf8ToUtf16(std::to_string(connection)), Body(data, bytes)}, reply,
                replyBytes);
}

RESULT64 FakeCentre::SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID*,
                                 const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes, uint32_t)
{
    // No peer table is consulted here: the candidate rule covers sends by connection only.
    return Sync({module, type, PeerText(peer1), Body(data, bytes)}, reply, replyBytes);
}

RESULT64 FakeCentre::PostMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID*,
                             const void* data, uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Posts have a list of their own, so CountSent does not see them, and a post has no answer to
    // fail.
    m_posts.push_back({module, type, PeerText(peer1), Body(data, bytes)});
    return 0;
}

void FakeCentre::SetAnswer(Answer answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = std::move(answer);
}

void FakeCentre::SetAddress(uint64_t connection, const std::u16string& ip)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_addresses[connection] = ip;
}

void FakeCentre::SetDefaultConnection(uint64_t connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_default = connection;
}

std::vector<SentMessage> FakeCentre::Sent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy made under the lock, so a test can walk it while the agent goes on sending.
    return m_sent;
}

std::vector<SentMessage> FakeCentre::Posts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posts;
}

size_t FakeCentre::CountSent(uint32_t module, uint32_t type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const auto& s : m_sent) {
        // Each match adds 1, as the whole condition is evaluated before the addition.
        n += s.module == module && s.type == type;
    }
    return n;
}

size_t FakeCentre::CountPosts(uint32_t module, uint32_t type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const auto& s : m_posts) {
        n += s.module == module && s.type == type;
    }
    return n;
}

void FakeCentre::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the two message records go; the pins, pin calls, peers, addresses and answer function
    // stay, so clearing midway does not unbind the agent.
    m_sent.clear();
    m_posts.clear();
}

RESULT64 FakeCentre::GetLocalFingerprint(char* fingerprint)
{
    // The extra byte is the ending zero, for which the caller's buffer needs room.
    std::memcpy(fingerprint, localKey.c_str(), localKey.size() + 1);
    return 0;
}

RESULT64 FakeCentre::GetConnectionKey(uint64_t connection, PEERKEYINFO* info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared before the lookup, so an unknown connection leaves no old key behind; the copy below
    // adds no ending zero of its own.
    std::memset(info, 0, sizeof *info);
    auto it = m_peers.find(connection);
    if (it == m_peers.end()) {
        return MakeResult(__LINE__, KIND_MC_NO_PEER);
    }
    const PeerKey& peer = it->second;
    std::memcpy(info->fingerprint, peer.fingerprint.c_str(), std::min<size_t>(peer.fingerprint.size(), 64));
    info->flags = peer.flags;
    auto pin = m_pins.find(MC_SERVER_PIN_NAME);
    // This computer's own key is tested first, so a peer named "{server}LOCAL" that holds it
    // counts as local whatever is pinned.
    if (peer.fingerprint == localKey) {
        info->state = PEERKEY_LOCAL;
    } else if ((peer.flags & PEERCONN_CANDIDATE) == 0 && peer.name.rfind(u"{server}", 0) == 0 &&
               pin != m_pins.end() && pin->second == peer.fingerprint) {
        // Pinned takes all three: no candidate, a name beginning with exactly "{server}", and the
        // pinned key. A candidate that holds the pinned key is still unpinned.
        info->state = PEERKEY_PINNED;
    } else {
        info->state = PEERKEY_UNPINNED;
    }
    return 0;
}

RESULT64 FakeCentre::SetPin(const char16_t* peerName, const char* fingerprint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stored under any name given, but GetConnectionKey looks only at the one of
    // MC_SERVER_PIN_NAME.
    m_pins[peerName] = fingerprint;
    m_pinCalls.push_back({"set", peerName, fingerprint, 0});
    return 0;
}

RESULT64 FakeCentre::ClearPin(const char16_t* peerName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pins.erase(peerName);
    // Recorded even when there was no pin to erase.
    m_pinCalls.push_back({"clear", peerName, std::string(), 0});
    return 0;
}

RESULT64 FakeCentre::PromoteCandidate(uint64_t connection)
{
    NETHOSTCONN conn{};
    std::vector<INetHostStateCallBack*> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_peers.find(connection);
        // Clearing the flag below makes this work once per link: a second promotion is a bad
        // argument.
        if (it == m_peers.end() || (it->second.flags & PEERCONN_CANDIDATE) == 0) {
            return MakeResult(__LINE__, KIND_BAD_ARGUMENT);
        }
        it->second.flags &= ~PEERCONN_CANDIDATE;
        m_pins[MC_SERVER_PIN_NAME] = it->second.fingerprint;
        m_pinCalls.push_back({"promote", it->second.name, it->second.fingerprint, connection});
        std::copy(it->second.name.begin(), it->second.name.end(), conn.host.id);
        conn.connection = connection;
        // The list is copied so that OnConnect runs unlocked: a callback that asks for the
        // connection's key needs this mutex, which one thread cannot lock twice.
        callbacks.assign(m_callbacks.begin(), m_callbacks.end());
    }
    for (INetHostStateCallBack* callBack : callbacks) {
        // The flag and the pin are already changed, so a "{server}" link reads as pinned by the
        // time the agent hears of it.
        callBack->OnConnect(conn);
    }
    return 0;
}

void FakeCentre::AddPeer(uint64_t connection, const std::u16string& name, const std::string& fingerprint,
                         uint32_t flags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces an earlier entry for the same connection; a test that wants the agent told calls
    // OnConnect itself.
    m_peers[connection] = {name, fingerprint, flags};
}

void FakeCentre::SetServerPin(const std::string& fingerprint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Leaves no PinCall, so the list holds only what came through the centre's interface.
    m_pins[MC_SERVER_PIN_NAME] = fingerprint;
}

std::string FakeCentre::ServerPin()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_pins.find(MC_SERVER_PIN_NAME);
    // Empty text means no pin, and also a pin set to empty text.
    return it == m_pins.end() ? std::string() : it->second;
}

std::vector<PinCall> FakeCentre::PinCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pinCalls;
}
