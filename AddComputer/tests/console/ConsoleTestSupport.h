// Test doubles of the console role's neighbours: a message centre whose server is a
// script (replies per message type, two-step lists, a log of every request), a network
// builder, a log proxy and an adapter manager, plus helpers for host and group objects.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HostListPack.h"
#include "IHVKLog.h"
#include "IMsgCenter.h"
#include "IMsgCenterTrust.h"
#include "INetWire.h"
#include "IUINodeMgr.h"
#include "Json.h"

namespace consoletest {

std::string U8(const std::u16string& text);
std::u16string U16(const std::string& text);

// One request the console sent.
struct SentRequest {
    uint32_t type = 0;
    uint64_t connection = 0;   // 0: sent to the default peer
    JsonValue body;            // null when the request had no body
    uint32_t capacity = 0;     // reply buffer in bytes
    uint32_t timeout = 0;
};

// A server reply: the code the send returns and the reply text.
struct Reply {
    RESULT64 code = 0;
    std::u16string text;
};

class FakeCentre : public IMsgCenterImp {
public:
    using Handler = std::function<Reply(const JsonValue& request)>;

    // Handlers by message type; a type without one fails as a peer without handler.
    void On(uint32_t type, Handler handler);
    // A handler whose reply is bytes (a code of 0 and bytes): larger than the caller's room,
    // they answer their size, as the service does. Replaces a text handler of the type.
    using BytesHandler = std::function<std::string(const JsonValue& request)>;
    void OnBytes(uint32_t type, BytesHandler handler);
    void OnJson(uint32_t type, const JsonValue& reply);
    // A two-step list: the first type answers the length and an index, the fetch type
    // answers the document.
    void OnList(uint32_t firstType, uint32_t fetchType, const char* lengthKey, const JsonValue& doc);

    std::vector<SentRequest> Requests();
    std::vector<SentRequest> Requests(uint32_t type);
    void ClearRequests();
    size_t CountOf(uint32_t type);

    struct Post {
        uint32_t module;
        uint32_t type;
        bool targeted;
    };
    std::vector<Post> Posts();
    std::vector<std::string>* events = nullptr;  // shared order of calls, when set
    RESULT64 postResult = 0;
    RESULT64 defaultPeerResult = 0;
    INetHostStateCallBack* callBack = nullptr;
    int registeredCallBacks = 0;

    RESULT64 GetDefaultConnection(uint64_t* connection) override;
    RESULT64 GetDefaultPeer(NETHOSTID* peer) override;
    RESULT64 GetLocalHostId(NETHOSTID* id) override;
    RESULT64 CheckConnection(uint64_t, const NETHOSTID*) override { return 0; }
    RESULT64 GetPeerConnection(NETHOSTID peer, uint64_t* connection) override;
    RESULT64 QueryIPByConn(uint64_t connection, char16_t* ip) override;
    RESULT64 RegisterHostStateCallBack(INetHostStateCallBack* cb) override;
    RESULT64 UnregisterHostStateCallBack(INetHostStateCallBack* cb) override;
    RESULT64 SendSyncMsgTo(uint32_t, uint32_t, uint64_t, const void*, uint32_t, void*, uint32_t*,
                           uint32_t) override;
    RESULT64 SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1,
                         const NETHOSTID* peer2, const void* data, uint32_t bytes, void* reply,
                         uint32_t* replyBytes, uint32_t timeoutSeconds) override;
    RESULT64 PostMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                     const void* data, uint32_t bytes) override;
    RESULT64 Stop() override { return 0; }

private:
    RESULT64 Serve(uint32_t module, uint32_t type, uint64_t connection, const void* data, uint32_t bytes,
                   void* reply, uint32_t* replyBytes, uint32_t timeoutSeconds);

    std::mutex m_lock;
    std::map<uint32_t, Handler> m_handlers;
    std::map<uint32_t, BytesHandler> m_bytesHandlers;
    std::vector<SentRequest> m_requests;
    std::vector<Post> m_posts;
    uint32_t m_nextIndex = 100;
};

// A service whose answers of one message type are made when asked and held on their way
// until the test lets them go.
class HoldingCentre : public FakeCentre {
public:
    RESULT64 SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                         const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes,
                         uint32_t timeoutSeconds) override;
    // Holds the answers of type from now on (each ends when LetGo is called).
    void HoldType(uint32_t type);
    // Whether count answers of the held type were made and are held, within waitMs.
    bool WaitHeld(int count = 1, int waitMs = 30000);
    void LetGo();

private:
    void Hold(uint32_t type);
    std::mutex m_holdLock;
    std::condition_variable m_moved;
    uint32_t m_held = 0;
    int m_entered = 0;
    bool m_released = true;
};

// The centre's trust interface: the key every connection shows and the identity folder.
class FakeTrust : public IMsgCenterTrust {
public:
    RESULT64 GetLocalFingerprint(char*) override { return MakeResult(1, KIND_FAILED); }
    RESULT64 GetIdentityFolder(char* folder, uint32_t bytes) override;
    RESULT64 GetConnectionKey(uint64_t connection, PEERKEYINFO* info) override;
    RESULT64 SetPin(const char16_t*, const char*) override { return MakeResult(1, KIND_FAILED); }
    RESULT64 ClearPin(const char16_t*) override { return MakeResult(1, KIND_FAILED); }
    RESULT64 ConnectForAdd(const char16_t*, uint16_t, NETHOSTID*, uint64_t*) override
    {
        return MakeResult(1, KIND_FAILED);
    }
    RESULT64 PromoteCandidate(uint64_t) override { return MakeResult(1, KIND_FAILED); }
    RESULT64 SetConsoleLogin(uint64_t, bool) override { return MakeResult(1, KIND_FAILED); }
    RESULT64 DelayReply(uint32_t) override { return MakeResult(1, KIND_FAILED); }

    std::string folder;
    std::string fingerprint = std::string(64, 'a');
    uint32_t state = PEERKEY_UNPINNED;
    RESULT64 keyResult = 0;
    RESULT64 folderResult = 0;
    std::vector<uint64_t> keyQueries;
    std::vector<std::string>* events = nullptr;
};

class FakeBuilder : public INetBuilder {
public:
    RESULT64 Connect(const char16_t* address, uint16_t port, NETHOSTID* peer,
                     uint64_t* connection) override;
    RESULT64 Disconnect(uint64_t connection) override;
    RESULT64 ConnectToServer(const char16_t*, uint16_t, NETHOSTID*, uint64_t*) override { return 1; }
    RESULT64 RegisterFuncLocal(IFuncLocalImp* handler) override;
    IMsgCenterImp* GetMsgCenter() override { return nullptr; }
    RESULT64 UnregisterFuncLocal(IFuncLocalImp* handler) override;

    std::vector<std::string>* events = nullptr;
    RESULT64 connectResult = 0;
    RESULT64 registerResult = 0;
    std::u16string connectedAddress;
    uint16_t connectedPort = 0;
    std::vector<uint64_t> disconnected;
    IFuncLocalImp* handler = nullptr;  // the registered handler (one reference held)
    int registrations = 0;
};

class FakeLog : public IHVKLog {
public:
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t*, uint32_t, char16_t*, uint32_t*) override
    {
        return 1;
    }
    RESULT64 RecordLog(const void* pLog, uint32_t bytes) override;
    RESULT64 GetFirstLogs(uint64_t*, _tagHVK_LOG_ITEM*, uint32_t*, const _tagHVK_LOG_FILTER*) override { return 1; }
    RESULT64 GetNextLogs(uint64_t, _tagHVK_LOG_ITEM*, uint32_t*) override { return 1; }
    RESULT64 EndGet(uint64_t) override { return 1; }
    RESULT64 GetLogDetail(uint64_t, void*, uint32_t*) override { return 1; }
    RESULT64 RemoveLogs(const _tagHVK_LOG_FILTER*) override { return 1; }

    std::vector<JsonValue> Records();
    std::vector<std::u16string> Texts();
    void Clear();
    bool lengthsRight = true;  // every record's byte count was 2 x characters + 2

private:
    std::mutex m_lock;
    std::vector<std::u16string> m_texts;
};

class FakeAdapterMgr : public INetAdapterMgr {
public:
    RESULT64 Init(int32_t*) override;
    RESULT64 UnInit(int32_t*) override;
    RESULT64 EnumAllHosts(void* window, INetTableSink* sink, int32_t*) override;
    RESULT64 Refresh(uint32_t, void*, int32_t*) override;
    RESULT64 EnumWorkGroups(INetTableSink* sink, int32_t*) override;
    RESULT64 EnumHosts(const char16_t* workgroup, INetTableSink* sink, int32_t*) override;
    RESULT64 Stop() override;
    RESULT64 GetAdapters(uint32_t*, INetAdapterList**) override { return 1; }
    RESULT64 ResolveName(const char16_t*, char16_t*) override { return 1; }

    std::vector<std::u16string> workgroups;
    std::map<std::u16string, std::vector<std::u16string>> hosts;
    std::vector<std::u16string> allHosts;
    RESULT64 initResult = 0;
    RESULT64 enumResult = 0;
    RESULT64 allResult = 0;
    void* lastWindow = nullptr;
    std::u16string lastWorkgroup;
    int inits = 0, refreshes = 0, stops = 0, uninits = 0;
};

// Installs (or, with null, removes) the object a stand-in module hands out.
void InstallBuilder(FakeBuilder* builder);
void InstallLog(FakeLog* log);
void InstallAdapterMgr(FakeAdapterMgr* mgr);
void InstallTrust(FakeTrust* trust);

// A full host object as the server sends it.
JsonValue HostObject(const std::string& id, const std::string& ip, uint32_t os = 11,
                     uint32_t netstate = 0, const std::string& name = "");
JsonValue GroupObject(uint32_t id, uint32_t type, const std::string& name, uint32_t os = 0,
                      const std::string& startIp = "", const std::string& endIp = "");

// The packed member list the service sends: of host objects (their members in the record's
// order), or of bare ids; and one that carries only a code.
inline std::string PackHosts(const std::vector<JsonValue>& objects, uint32_t shape = HOSTLIST_SHAPE_HOSTS)
{
    CHostListPacker out;
    out.Begin(0, shape, objects.size());
    for (const JsonValue& o : objects) {
        out.Text(U16(o["HOSTID"].get<std::string>()));
        if (shape == HOSTLIST_SHAPE_HOSTS) {
            out.Number(o["OSVersion"].get<uint32_t>());
            out.Text(U16(o["IP"].get<std::string>()));
            out.Text(U16(o["ComputerName"].get<std::string>()));
            out.Number(o["netstate"].get<uint32_t>());
            out.Number(o["UserType"].get<uint32_t>());
            out.Text(U16(o["UserName"].get<std::string>()));
            out.Text(U16(o["UserKey"].get<std::string>()));
            out.Text(U16(o["NetMac"].get<std::string>()));
            out.Number(o["KVReleaseVersion"].get<uint32_t>());
            out.Text(U16(o["KVVersion"].get<std::string>()));
            out.Number(o["inputport"].get<uint32_t>());
        }
        out.EndRecord();
    }
    return out.Finish();
}

inline std::string PackedCode(RESULT64 code)
{
    CHostListPacker out;
    out.Begin(code, HOSTLIST_SHAPE_IDS, 0);
    return out.Finish();
}

// The host query (type 16) answered from a table of host objects; unknown ids fail as the
// server's dispatcher does (the send returns the code).
void ServeHosts(FakeCentre& centre, std::map<std::string, JsonValue>* hosts);

template <size_t N>
std::string Text(const char16_t (&field)[N]);

// The member ids of a group as the cache's iteration gives them; *first, when given, is the
// first call's result.
template <class Cache>
std::vector<std::string> MemberIds(Cache* cache, uint32_t group, RESULT64* first = nullptr)
{
    std::vector<std::string> out;
    char16_t id[40] = {};
    uint32_t handle = 0;
    const RESULT64 rc = cache->FindFirstGroupHost(group, id, &handle);
    if (first != nullptr) {
        *first = rc;
    }
    if (rc == 0) {
        do {
            out.push_back(Text(id));
        } while (cache->FindNextGroupHost(handle, id) == 0);
    }
    cache->FindClose(handle);
    return out;
}

// A notice of the service about a computer (module 5), as the centre hands it to the cache.
template <class Cache>
RESULT64 NoticeTo(Cache* cache, uint32_t type, const std::string& hostId)
{
    std::u16string body = JsonDump(JsonValue{{"HostId", hostId}});
    return cache->OnCall(1, 5, type, body.data(), static_cast<uint32_t>(body.size() * 2), nullptr, nullptr);
}

template <size_t N>
std::string Text(const char16_t (&field)[N])
{
    size_t n = 0;
    while (n < N && field[n] != 0) {
        ++n;
    }
    return U8(std::u16string(field, n));
}

template <size_t N>
void SetText(char16_t (&field)[N], const std::string& text)
{
    std::u16string wide = U16(text);
    size_t n = std::min(wide.size(), N - 1);
    std::copy(wide.begin(), wide.begin() + n, field);
    field[n] = 0;
}

}  // namespace consoletest
