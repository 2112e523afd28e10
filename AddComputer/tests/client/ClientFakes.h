// A message centre stand-in for the agent's unit tests: it has a host id, answers the
// address of a connection, records posts, and lets a test answer synchronous sends (the
// backup program's query, the check-in, the registration).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "interfaces/IMsgCenter.h"

struct SentMessage {
    uint32_t module;
    uint32_t type;
    std::u16string peer;  // empty: the default peer; "#<id>": a connection
    std::u16string text;
};

class FakeCentre : public IMsgCenterImp {
public:
    // Answers one synchronous send: the reply text and the result.
    using Answer = std::function<RESULT64(const SentMessage& sent, std::u16string& reply)>;

    RESULT64 GetDefaultConnection(uint64_t* connection) override;
    RESULT64 GetDefaultPeer(NETHOSTID*) override { return MakeResult(__LINE__, KIND_MC_NO_PEER); }
    RESULT64 GetLocalHostId(NETHOSTID* id) override;
    RESULT64 CheckConnection(uint64_t, const NETHOSTID*) override { return 0; }
    RESULT64 GetPeerConnection(NETHOSTID, uint64_t*) override { return MakeResult(__LINE__, KIND_MC_NO_PEER); }
    RESULT64 QueryIPByConn(uint64_t connection, char16_t* ip) override;
    RESULT64 RegisterHostStateCallBack(INetHostStateCallBack* callBack) override;
    RESULT64 UnregisterHostStateCallBack(INetHostStateCallBack* callBack) override;
    RESULT64 SendSyncMsgTo(uint32_t module, uint32_t type, uint64_t connection, const void* data, uint32_t bytes,
                           void* reply, uint32_t* replyBytes, uint32_t timeoutSeconds) override;
    RESULT64 SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                         const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes,
                         uint32_t timeoutSeconds) override;
    RESULT64 PostMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                     const void* data, uint32_t bytes) override;
    RESULT64 Stop() override { return 0; }

    // Test side.
    void SetAnswer(Answer answer);
    void SetAddress(uint64_t connection, const std::u16string& ip);
    void SetDefaultConnection(uint64_t connection);
    std::vector<SentMessage> Sent();
    std::vector<SentMessage> Posts();
    size_t CountSent(uint32_t module, uint32_t type);
    size_t CountPosts(uint32_t module, uint32_t type);
    void Clear();

    const std::u16string hostId = u"AGENTUNITTEST0001";

private:
    RESULT64 Sync(SentMessage sent, void* reply, uint32_t* replyBytes);

    std::mutex m_mutex;
    Answer m_answer;
    std::map<uint64_t, std::u16string> m_addresses;
    uint64_t m_default = 0;
    std::vector<SentMessage> m_sent;
    std::vector<SentMessage> m_posts;
    std::set<INetHostStateCallBack*> m_callbacks;
};
