// A message centre stand-in for the server's unit tests: it records the posts, answers
// the address of a connection from a table, lets a test answer synchronous sends, and
// holds the host-state call-back as the real centre does (one reference while registered).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/IMsgCenter.h"

struct PostedMessage {
    uint32_t module;
    uint32_t type;
    std::u16string peer;
    std::u16string text;
};

class FakeCenter : public IMsgCenterImp {
public:
    using SyncHandler = std::function<RESULT64(uint32_t type, const std::u16string& peer,
                                               const std::u16string& text, std::u16string& reply)>;

    RESULT64 GetDefaultConnection(uint64_t*) override { return 0x10016; }
    RESULT64 GetDefaultPeer(NETHOSTID*) override { return 0x10016; }
    RESULT64 GetLocalHostId(NETHOSTID* id) override;
    RESULT64 CheckConnection(uint64_t, const NETHOSTID*) override { return 0; }
    RESULT64 GetPeerConnection(NETHOSTID, uint64_t*) override { return 0x10016; }
    RESULT64 QueryIPByConn(uint64_t connection, char16_t* ip) override;
    RESULT64 RegisterHostStateCallBack(INetHostStateCallBack* callBack) override;
    RESULT64 UnregisterHostStateCallBack(INetHostStateCallBack* callBack) override;
    RESULT64 SendSyncMsgTo(uint32_t, uint32_t, uint64_t, const void*, uint32_t, void*, uint32_t*,
                           uint32_t) override
    {
        return 0x10016;
    }
    RESULT64 SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                         const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes,
                         uint32_t timeoutSeconds) override;
    RESULT64 PostMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                     const void* data, uint32_t bytes) override;
    RESULT64 Stop() override { return 0; }

    // Test side.
    void SetAddress(uint64_t connection, const std::u16string& ip);
    void SetSyncHandler(SyncHandler handler);
    std::vector<PostedMessage> TakePosts();
    INetHostStateCallBack* CallBack();

    std::vector<std::u16string> syncSent;  // texts of the synchronous sends

private:
    std::mutex m_mutex;
    std::map<uint64_t, std::u16string> m_addresses;
    std::vector<PostedMessage> m_posts;
    INetHostStateCallBack* m_callBack = nullptr;
    SyncHandler m_sync;
};
