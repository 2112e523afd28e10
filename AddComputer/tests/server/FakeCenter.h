// A message centre stand-in for the server's unit tests: it records the posts, answers
// the address of a connection from a table, lets a test answer synchronous sends, and
// holds the host-state call-back as the real centre does (one reference while registered).
// It also stands for the centre's trust interface (the keys of connections, the pins, the
// console marks, the add's connection) and for the network builder of the add.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/IMsgCenter.h"
#include "interfaces/IMsgCenterTrust.h"

struct PostedMessage {
    uint32_t module;
    uint32_t type;
    std::u16string peer;
    std::u16string text;
};

class FakeCenter : public IMsgCenterImp, public IMsgCenterTrust, public INetBuilder {
public:
    using SyncHandler = std::function<RESULT64(uint32_t type, const std::u16string& peer,
                                               const std::u16string& text, std::u16string& reply)>;
    // Answers a send on a connection id (the join of an add).
    using SyncToHandler = std::function<RESULT64(uint32_t type, uint64_t connection,
                                                 const std::u16string& text, std::u16string& reply)>;

    RESULT64 GetDefaultConnection(uint64_t*) override { return 0x10016; }
    RESULT64 GetDefaultPeer(NETHOSTID*) override { return 0x10016; }
    RESULT64 GetLocalHostId(NETHOSTID* id) override;
    // 0 for any connection without a peer to compare; with one, only for a connection whose
    // name the test gave (SetConnectionName, SetAddPeer).
    RESULT64 CheckConnection(uint64_t connection, const NETHOSTID* peer) override;
    RESULT64 GetPeerConnection(NETHOSTID, uint64_t*) override { return 0x10016; }
    RESULT64 QueryIPByConn(uint64_t connection, char16_t* ip) override;
    RESULT64 RegisterHostStateCallBack(INetHostStateCallBack* callBack) override;
    RESULT64 UnregisterHostStateCallBack(INetHostStateCallBack* callBack) override;
    RESULT64 SendSyncMsgTo(uint32_t module, uint32_t type, uint64_t connection, const void* data,
                           uint32_t bytes, void* reply, uint32_t* replyBytes,
                           uint32_t timeoutSeconds) override;
    RESULT64 SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                         const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes,
                         uint32_t timeoutSeconds) override;
    RESULT64 PostMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                     const void* data, uint32_t bytes) override;
    RESULT64 Stop() override { return 0; }

    // IMsgCenterTrust
    RESULT64 GetLocalFingerprint(char* fingerprint) override;
    RESULT64 GetIdentityFolder(char*, uint32_t) override { return 0x10019; }
    RESULT64 GetConnectionKey(uint64_t connection, PEERKEYINFO* info) override;
    RESULT64 SetPin(const char16_t* peerName, const char* fingerprint) override;
    RESULT64 ClearPin(const char16_t* peerName) override;
    RESULT64 ConnectForAdd(const char16_t* address, uint16_t port, NETHOSTID* peer,
                           uint64_t* connection) override;
    RESULT64 PromoteCandidate(uint64_t) override { return 0x10016; }
    RESULT64 SetConsoleLogin(uint64_t connection, bool loggedIn) override;
    RESULT64 DelayReply(uint32_t) override { return 0x10016; }

    // INetBuilder (what the add uses of it)
    RESULT64 Connect(const char16_t*, uint16_t, NETHOSTID*, uint64_t*) override { return 0x10016; }
    RESULT64 Disconnect(uint64_t connection) override;
    RESULT64 ConnectToServer(const char16_t*, uint16_t, NETHOSTID*, uint64_t*) override { return 0x10016; }
    RESULT64 RegisterFuncLocal(IFuncLocalImp*) override { return 0x10016; }
    IMsgCenterImp* GetMsgCenter() override { return nullptr; }
    RESULT64 UnregisterFuncLocal(IFuncLocalImp*) override { return 0x10016; }

    // Test side.
    void SetAddress(uint64_t connection, const std::u16string& ip);
    void SetSyncHandler(SyncHandler handler);
    std::vector<PostedMessage> TakePosts();
    INetHostStateCallBack* CallBack();

    // The key a connection presents (state PEERKEY_*, flags PEERCONN_*).
    void SetKey(uint64_t connection, const std::string& fingerprint, uint32_t state, uint32_t flags = 0);
    void SetConnectionName(uint64_t connection, const std::u16string& name);
    // What the next ConnectForAdd gives: its result, the agent's peer id and connection.
    void SetAddPeer(RESULT64 result, const std::u16string& peer, uint64_t connection);
    void SetSyncToHandler(SyncToHandler handler);
    // Failures that SetPin and SetConsoleLogin return from now on (0: none).
    void FailSetPin(RESULT64 code);
    void FailConsoleLogin(RESULT64 code);
    std::map<std::u16string, std::string> Pins();
    std::map<uint64_t, bool> ConsoleMarks();

    std::vector<std::u16string> syncSent;  // texts of the synchronous sends
    std::vector<std::u16string> clearedPins;
    std::vector<std::u16string> addAddresses;  // ConnectForAdd: "address:port"
    std::vector<uint64_t> disconnected;

private:
    std::mutex m_mutex;
    std::map<uint64_t, std::u16string> m_addresses;
    std::vector<PostedMessage> m_posts;
    INetHostStateCallBack* m_callBack = nullptr;
    SyncHandler m_sync;
    SyncToHandler m_syncTo;
    std::map<uint64_t, PEERKEYINFO> m_keys;
    std::map<uint64_t, std::u16string> m_names;
    std::map<std::u16string, std::string> m_pins;
    std::map<uint64_t, bool> m_consoleMarks;
    RESULT64 m_addResult = 0x10016;
    std::u16string m_addPeer;
    uint64_t m_addConnection = 0;
    RESULT64 m_setPinFailure = 0;
    RESULT64 m_consoleLoginFailure = 0;
};
