#include "FakeCenter.h"

#include <algorithm>
#include <cstring>

RESULT64 FakeCenter::GetLocalHostId(NETHOSTID* id)
{
    std::memset(id, 0, sizeof(*id));
    const std::u16string name = u"{server}TESTSERVER";
    std::copy(name.begin(), name.end(), id->id);
    return 0;
}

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
    callBack->AddRef();
    return 0;
}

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
    if (held)
        held->Release();
    return 0;
}

RESULT64 FakeCenter::SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID*,
                                 const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes,
                                 uint32_t)
{
    std::u16string peer = peer1 ? std::u16string(peer1->id) : std::u16string();
    std::u16string text(static_cast<const char16_t*>(data), bytes / 2);
    SyncHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        syncSent.push_back(text);
        handler = m_sync;
    }
    if (!handler)
        return 0x10016;
    std::u16string answer;
    RESULT64 r = handler(type, peer, text, answer);
    if (r != 0)
        return r;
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
    out.swap(m_posts);
    return out;
}

INetHostStateCallBack* FakeCenter::CallBack()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callBack;
}
