// A message centre whose answers a test writes: each operation calls the function the test
// set (an unset one answers "no such peer"), sends are recorded, and the connection
// call-backs registered with it can be driven by the test.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/IMsgCenter.h"

namespace hvktest {

// Stands in for a real message centre in a test: queries and sends end in a std::function the test
// assigns, and their result goes back to the caller unchanged. Both send operations are turned
// into a Send, stored first and answered second, so Sends() also lists those that failed.
// Connection events run the other way: the test calls Connect or Disconnect, which passes the
// event to the registered call-backs. One mutex guards the recorded sends and the call-back list,
// and is free again before test functions or call-backs run.
class ScriptedCentre : public IMsgCenterImp {
public:
    struct Send {
        uint32_t module = 0;
        uint32_t type = 0;
        uint64_t connection = 0;  // SendSyncMsgTo; 0 for SendSyncMsg
        bool targeted = false;    // SendSyncMsg named a peer
        std::vector<uint8_t> data;
        // The value of *replyBytes on entry, taken before the answering function can overwrite it;
        // 0 when the caller passed no pointer.
        uint32_t capacity = 0;
        uint32_t timeoutSeconds = 0;
    };

    // Read without m_lock, like the functions below, so assign them before another thread uses the
    // centre.
    std::function<RESULT64(NETHOSTID*)> defaultPeer;
    std::function<RESULT64(NETHOSTID*)> localHostId;
    std::function<RESULT64(uint64_t, const NETHOSTID*)> checkConnection;
    std::function<RESULT64(const NETHOSTID&, uint64_t*)> peerConnection;
    // ip: the text of the connection's address (empty: fails).
    std::function<std::u16string(uint64_t)> addressOf;
    // Both SendSyncMsg and SendSyncMsgTo: reply and *replyBytes as the real centre hands them.
    std::function<RESULT64(const Send&, void* reply, uint32_t* replyBytes)> send;

    // Bit 16 is set, so the result can never equal the 0 that stands for success here.
    static RESULT64 NoPeer() { return (RESULT64(1) << 16) | KIND_MC_NO_PEER; }
    static NETHOSTID Id(const std::u16string& text)
    {
        // Zeroed first, so a shorter text is followed by zeros; of a 40-character text the last
        // character is dropped.
        NETHOSTID id{};
        for (size_t i = 0; i < text.size() && i < 39; ++i) {
            id.id[i] = text[i];
        }
        return id;
    }

    std::vector<Send> Sends()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_sends;
    }
    // Announces a connection to every registered call-back.
    void Connect(uint64_t connection, const std::u16string& peer)
    {
        NETHOSTCONN conn{Id(peer), connection};
        // Walks a copy of the list: a call-back that registers or unregisters meanwhile does not
        // block on m_lock, and changes who is told only from the next event on.
        for (INetHostStateCallBack* cb : CallBacks()) {
            cb->OnConnect(conn);
        }
    }
    void Disconnect(uint64_t connection, const std::u16string& peer)
    {
        NETHOSTCONN conn{Id(peer), connection};
        for (INetHostStateCallBack* cb : CallBacks()) {
            cb->OnDisconnect(conn);
        }
    }
    size_t CallBackCount() { return CallBacks().size(); }

    RESULT64 GetDefaultConnection(uint64_t*) override { return NoPeer(); }
    RESULT64 GetDefaultPeer(NETHOSTID* peer) override { return defaultPeer ? defaultPeer(peer) : NoPeer(); }
    RESULT64 GetLocalHostId(NETHOSTID* id) override { return localHostId ? localHostId(id) : NoPeer(); }
    RESULT64 CheckConnection(uint64_t connection, const NETHOSTID* peer) override
    {
        return checkConnection ? checkConnection(connection, peer) : NoPeer();
    }
    RESULT64 GetPeerConnection(NETHOSTID peer, uint64_t* connection) override
    {
        return peerConnection ? peerConnection(peer, connection) : NoPeer();
    }
    RESULT64 QueryIPByConn(uint64_t connection, char16_t* ip) override
    {
        const std::u16string text = addressOf ? addressOf(connection) : std::u16string();
        // At most 17 characters and the terminator are written, so the caller's buffer needs room
        // for 18.
        if (text.empty() || text.size() > 17) {
            return NoPeer();
        }
        std::memcpy(ip, text.c_str(), (text.size() + 1) * 2);
        return 0;
    }
    RESULT64 RegisterHostStateCallBack(INetHostStateCallBack* callBack) override
    {
        // The list holds a reference of its own per entry; a call-back registered twice is told
        // twice and needs two unregistrations.
        callBack->AddRef();
        std::lock_guard<std::mutex> guard(m_lock);
        m_callBacks.push_back(callBack);
        return 0;
    }
    RESULT64 UnregisterHostStateCallBack(INetHostStateCallBack* callBack) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = std::find(m_callBacks.begin(), m_callBacks.end(), callBack);
            if (it == m_callBacks.end()) {
                return NoPeer();
            }
            m_callBacks.erase(it);
        }
        // Released after the lock is gone, since the last release may run a destructor that calls
        // back into this object.
        callBack->Release();
        return 0;
    }
    RESULT64 SendSyncMsgTo(uint32_t module, uint32_t type, uint64_t connection, const void* data, uint32_t bytes,
                           void* reply, uint32_t* replyBytes, uint32_t timeoutSeconds) override
    {
        return Record(Send{module, type, connection, false, Bytes(data, bytes), replyBytes ? *replyBytes : 0,
                           timeoutSeconds},
                      reply, replyBytes);
    }
    RESULT64 SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                         const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes,
                         uint32_t timeoutSeconds) override
    {
        // Only whether a peer was named is kept, not which one.
        return Record(Send{module, type, 0, peer1 != nullptr || peer2 != nullptr, Bytes(data, bytes),
                           replyBytes ? *replyBytes : 0, timeoutSeconds},
                      reply, replyBytes);
    }
    RESULT64 PostMsg(uint32_t, uint32_t, const NETHOSTID*, const NETHOSTID*, const void*, uint32_t) override
    {
        // Posted messages are neither recorded nor passed to the send function.
        return NoPeer();
    }
    RESULT64 Stop() override { return 0; }

private:
    static std::vector<uint8_t> Bytes(const void* data, uint32_t bytes)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        // Copied, because the record outlives the caller's buffer; null data gives an empty vector
        // whatever the byte count says.
        return p ? std::vector<uint8_t>(p, p + bytes) : std::vector<uint8_t>();
    }
    RESULT64 Record(const Send& s, void* reply, uint32_t* replyBytes)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_sends.push_back(s);
        }
        // Outside the lock, so the function may call Sends() and find this send already there, or
        // send again itself.
        return send ? send(s, reply, replyBytes) : NoPeer();
    }
    std::vector<INetHostStateCallBack*> CallBacks()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_callBacks;
    }

    std::mutex m_lock;
    std::vector<Send> m_sends;
    std::vector<INetHostStateCallBack*> m_callBacks;
};

}  // namespace hvktest
