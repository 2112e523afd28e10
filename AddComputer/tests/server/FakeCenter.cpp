/*
 * Plays the message centre from tables that a test fills beforehand: the setters store addresses,
 * keys, names, handlers and results, and the interface methods answer from them. What the server
 * sends, pins, marks or disconnects is recorded for the test to read back. One mutex guards this
 * state, and it isn't recursive, so handlers and the call-back's Release run after it is let go. A
 * lookup that finds no entry, or a send without a handler, answers 0x10016.
 */
#include "FakeCenter.h"

#include <algorithm>
#include <cstring>

#include "KstString.h"

RESULT64 FakeCenter::GetLocalHostId(NETHOSTID* id)
{
    // Clearing the whole id first supplies the terminating zero, since the copy below writes the
    // characters only.
    std::memset(id, 0, sizeof(*id));
    const std::u16string name = u"{server}TESTSERVER";
    std::copy(name.begin(), name.end(), id->id);
    return 0;
}

// The caller's buffer must hold the stored address and its terminating zero; for an unknown
// connection it stays untouched.
RESULT64 FakeCenter::QueryIPByConn(uint64_t connection, char16_t* ip)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_addresses.find(connection);
    if (it == m_addresses.end())
        return 0x10016;
    std::copy(it->second.begin(), it->second.end(), ip);
    ip[it->second.size()] = 0;
    return 0;
}

RESULT64 FakeCenter::RegisterHostStateCallBack(INetHostStateCallBack* callBack)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callBack = callBack;
    // This is the reference that UnregisterHostStateCallBack gives back.
    callBack->AddRef();
    return 0;
}

// A pointer other than the registered one changes nothing and still gets 0.
RESULT64 FakeCenter::UnregisterHostStateCallBack(INetHostStateCallBack* callBack)
{
    INetHostStateCallBack* held = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_callBack == callBack) {
            held = m_callBack;
            m_callBack = nullptr;
        }
    }
    // Released outside the lock: the last Release may run a destructor that calls back into this
    // object, which would deadlock.
    if (held)
        held->Release();
    return 0;
}

RESULT64 FakeCenter::SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID*,
                                 const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes,
                                 uint32_t)
{
    std::u16string peer = peer1 ? std::u16string(peer1->id) : std::u16string();
    // Sizes are in bytes and the text in 16-bit units, so 10 bytes make 5 characters.
    std::u16string text(static_cast<const char16_t*>(data), bytes / 2);
    SyncHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the handler is looked up, so a send that then fails still shows in
        // syncSent.
        syncSent.push_back(text);
        // Copied so that it can run unlocked; the handler may then call this object's own methods.
        handler = m_sync;
    }
    if (!handler)
        return 0x10016;
    std::u16string answer;
    RESULT64 r = handler(type, peer, text, answer);
    if (r != 0)
        return r;
    // On entry *replyBytes is the buffer's capacity, on return the bytes written. An answer of 5
    // characters (10 bytes) into a buffer of 6 is cut to 3 characters, with no error and no
    // terminating zero.
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(answer.size() * 2), *replyBytes);
    std::memcpy(reply, answer.data(), n);
    *replyBytes = n;
    return 0;
}

RESULT64 FakeCenter::PostMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID*,
                             const void* data, uint32_t bytes)
{
    PostedMessage m{module, type, peer1 ? std::u16string(peer1->id) : std::u16string(),
                    data ? std::u16string(static_cast<const char16_t*>(data), bytes / 2)
                         : std::u16string()};
    std::lock_guard<std::mutex> lock(m_mutex);
    m_posts.push_back(std::move(m));
    return 0;
}

void FakeCenter::SetAddress(uint64_t connection, const std::u16string& ip)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_addresses[connection] = ip;
}

void FakeCenter::SetSyncHandler(SyncHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sync = std::move(handler);
}

std::vector<PostedMessage> FakeCenter::TakePosts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<PostedMessage> out;
    // The swap empties the stored list, so each post is handed out once and a later call shows
    // only newer ones.
    out.swap(m_posts);
    return out;
}

// Adds no reference: the pointer is good only as long as the registration holds the call-back.
INetHostStateCallBack* FakeCenter::CallBack()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callBack;
}

// Works like SendSyncMsg but asks the handler from SetSyncToHandler, which gets the connection
// instead of a peer name. Both record into the same syncSent.
RESULT64 FakeCenter::SendSyncMsgTo(uint32_t, uint32_t type, uint64_t connection, const void* data,
                                   uint32_t bytes, void* reply, uint32_t* replyBytes, uint32_t)
{
    std::u16string text(static_cast<const char16_t*>(data), bytes / 2);
    SyncToHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        syncSent.push_back(text);
        handler = m_syncTo;
    }
    if (!handler)
        return 0x10016;
    std::u16string answer;
    RESULT64 r = handler(type, connection, text, answer);
    if (r != 0)
        return r;
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(answer.size() * 2), *replyBytes);
    std::memcpy(reply, answer.data(), n);
    *replyBytes = n;
    return 0;
}

RESULT64 FakeCenter::GetLocalFingerprint(char* fingerprint)
{
    const std::string own(64, 'f');
    // Copies the 64 characters and the terminating zero, so the caller needs room for 65 bytes.
    std::memcpy(fingerprint, own.c_str(), own.size() + 1);
    return 0;
}

RESULT64 FakeCenter::GetConnectionKey(uint64_t connection, PEERKEYINFO* info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_keys.find(connection);
    if (it == m_keys.end())
        return 0x10016;
    *info = it->second;
    return 0;
}

RESULT64 FakeCenter::SetPin(const char16_t* peerName, const char* fingerprint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A set failure returns before the table is touched, so an earlier pin for that peer stays as
    // it was.
    if (m_setPinFailure)
        return m_setPinFailure;
    m_pins[peerName] = fingerprint;
    return 0;
}

RESULT64 FakeCenter::ClearPin(const char16_t* peerName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Noted even when the peer has no pin, so a test sees the call itself and not just its effect.
    clearedPins.push_back(peerName);
    m_pins.erase(peerName);
    return 0;
}

RESULT64 FakeCenter::ConnectForAdd(const char16_t* address, uint16_t port, NETHOSTID* peer,
                                   uint64_t* connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    addAddresses.push_back(std::u16string(address) + u":" + Utf8ToUtf16(std::to_string(port)));
    if (m_addResult != 0)
        return m_addResult;
    std::memset(peer, 0, sizeof(*peer));
    std::copy(m_addPeer.begin(), m_addPeer.end(), peer->id);
    *connection = m_addConnection;
    return 0;
}

RESULT64 FakeCenter::SetConsoleLogin(uint64_t connection, bool loggedIn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_consoleLoginFailure)
        return m_consoleLoginFailure;
    // A logout keeps the entry with false, which tells it apart from a connection that was never
    // marked.
    m_consoleMarks[connection] = loggedIn;
    return 0;
}

// Only records the call: the connection's address, key and name stay in their tables.
RESULT64 FakeCenter::Disconnect(uint64_t connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    disconnected.push_back(connection);
    return 0;
}

void FakeCenter::SetKey(uint64_t connection, const std::string& fingerprint, uint32_t state, uint32_t flags)
{
    PEERKEYINFO info{};
    // Takes at most 64 characters; a shorter fingerprint leaves the rest zero from the
    // initialisation above.
    std::memcpy(info.fingerprint, fingerprint.c_str(), std::min<size_t>(fingerprint.size(), 64));
    info.state = state;
    info.flags = flags;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keys[connection] = info;
}

void FakeCenter::SetAddPeer(RESULT64 result, const std::u16string& peer, uint64_t connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_addResult = result;
    m_addPeer = peer;
    m_addConnection = connection;
    // The name is entered at once, even with a failing result, so CheckConnection accepts this
    // pair without a ConnectForAdd before it.
    m_names[connection] = peer;
}

void FakeCenter::SetSyncToHandler(SyncToHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_syncTo = std::move(handler);
}

void FakeCenter::FailSetPin(RESULT64 code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setPinFailure = code;
}

void FakeCenter::FailConsoleLogin(RESULT64 code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_consoleLoginFailure = code;
}

std::map<std::u16string, std::string> FakeCenter::Pins()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pins;
}

std::map<uint64_t, bool> FakeCenter::ConsoleMarks()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_consoleMarks;
}

RESULT64 FakeCenter::CheckConnection(uint64_t connection, const NETHOSTID* peer)
{
    // With no name to compare, even an unknown connection passes.
    if (!peer || peer->id[0] == 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_names.find(connection);
    // The match is exact, including case.
    return it != m_names.end() && it->second == peer->id ? 0 : 0x10016;
}

void FakeCenter::SetConnectionName(uint64_t connection, const std::u16string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_names[connection] = name;
}
