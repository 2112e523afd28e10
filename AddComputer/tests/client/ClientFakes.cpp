#include "ClientFakes.h"

#include <cstring>

#include "KstString.h"

namespace {
std::u16string PeerText(const NETHOSTID* peer)
{
    if (peer == nullptr) {
        return std::u16string();
    }
    size_t n = 0;
    while (n < 40 && peer->id[n] != 0) {
        ++n;
    }
    return std::u16string(peer->id, n);
}

std::u16string Body(const void* data, uint32_t bytes)
{
    return data == nullptr ? std::u16string() : std::u16string(static_cast<const char16_t*>(data), bytes / 2);
}
}  // namespace

RESULT64 FakeCentre::GetDefaultConnection(uint64_t* connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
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
    std::memset(ip, 0, 36);
    std::memcpy(ip, it->second.data(), it->second.size() * 2);
    return 0;
}

RESULT64 FakeCentre::RegisterHostStateCallBack(INetHostStateCallBack* callBack)
{
    std::lock_guard<std::mutex> lock(m_mutex);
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
    callBack->Release();
    return 0;
}

RESULT64 FakeCentre::Sync(SentMessage sent, void* reply, uint32_t* replyBytes)
{
    Answer answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.push_back(sent);
        answer = m_answer;
    }
    if (!answer) {
        return MakeResult(__LINE__, KIND_MC_NO_PEER);
    }
    std::u16string text;
    RESULT64 r = answer(sent, text);
    if (r == 0 && reply != nullptr && replyBytes != nullptr) {
        const uint32_t bytes = static_cast<uint32_t>(text.size() * 2);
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
    return Sync({module, type, u"#" + Utf8ToUtf16(std::to_string(connection)), Body(data, bytes)}, reply,
                replyBytes);
}

RESULT64 FakeCentre::SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID*,
                                 const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes, uint32_t)
{
    return Sync({module, type, PeerText(peer1), Body(data, bytes)}, reply, replyBytes);
}

RESULT64 FakeCentre::PostMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID*,
                             const void* data, uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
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
    m_sent.clear();
    m_posts.clear();
}
