// A message centre stand-in for the agent's unit tests: it has a host id, answers the
// address of a connection, records posts, and lets a test answer synchronous sends (the
// backup program's query, the check-in, the registration). It also says who is on a
// connection as the real centre does: each connection a test declares has a name, a key and
// flags; its state follows the pins (and this process's own key), and promoting a
// candidate pins its key and announces it to the call-backs.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "interfaces/IMsgCenter.h"
#include "interfaces/IMsgCenterTrust.h"

struct SentMessage {
    uint32_t module;
    uint32_t type;
    std::u16string peer;  // empty: the default peer; "#<id>": a connection
    std::u16string text;
};

struct PinCall {
    std::string what;  // "set", "clear" or "promote"
    std::u16string name;
    std::string fingerprint;
    uint64_t connection;
};

class FakeCentre : public IMsgCenterImp, public IMsgCenterTrust {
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

    // IMsgCenterTrust
    RESULT64 GetLocalFingerprint(char* fingerprint) override;
    RESULT64 GetIdentityFolder(char*, uint32_t) override { return MakeResult(__LINE__, KIND_FAILED); }
    RESULT64 GetConnectionKey(uint64_t connection, PEERKEYINFO* info) override;
    RESULT64 SetPin(const char16_t* peerName, const char* fingerprint) override;
    RESULT64 ClearPin(const char16_t* peerName) override;
    RESULT64 ConnectForAdd(const char16_t*, uint16_t, NETHOSTID*, uint64_t*) override
    {
        return MakeResult(__LINE__, KIND_FAILED);
    }
    RESULT64 PromoteCandidate(uint64_t connection) override;
    RESULT64 SetConsoleLogin(uint64_t, bool) override { return MakeResult(__LINE__, KIND_FAILED); }
    RESULT64 DelayReply(uint32_t) override { return MakeResult(__LINE__, KIND_FAILED); }

    // Test side.
    void SetAnswer(Answer answer);
    void SetAddress(uint64_t connection, const std::u16string& ip);
    void SetDefaultConnection(uint64_t connection);
    std::vector<SentMessage> Sent();
    std::vector<SentMessage> Posts();
    size_t CountSent(uint32_t module, uint32_t type);
    size_t CountPosts(uint32_t module, uint32_t type);
    void Clear();

    // A connection and who is on it (flags: PEERCONN_*).
    void AddPeer(uint64_t connection, const std::u16string& name, const std::string& fingerprint,
                 uint32_t flags = 0);
    void SetServerPin(const std::string& fingerprint);  // as if the agent had pinned it
    std::string ServerPin();
    std::vector<PinCall> PinCalls();

    const std::u16string hostId = u"AGENTUNITTEST0001";
    const std::string localKey = std::string(64, '1');

private:
    RESULT64 Sync(SentMessage sent, void* reply, uint32_t* replyBytes);

    std::mutex m_mutex;
    Answer m_answer;
    std::map<uint64_t, std::u16string> m_addresses;
    uint64_t m_default = 0;
    std::vector<SentMessage> m_sent;
    std::vector<SentMessage> m_posts;
    std::set<INetHostStateCallBack*> m_callbacks;
    struct PeerKey {
        std::u16string name;
        std::string fingerprint;
        uint32_t flags;
    };
    std::map<uint64_t, PeerKey> m_peers;
    std::map<std::u16string, std::string> m_pins;
    std::vector<PinCall> m_pinCalls;
};
