#include "ConsoleTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "FakeModules.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/Environment.h"
#include "hvktest/Modules.h"

namespace consoletest {
namespace {

// Every module of the unit tests comes from the stand-ins' folder, with the real log module
// beside them (a test reads the lines the console wrote in this run's log), and whatever a
// module writes below the data root goes to a folder of this run.
struct ModuleFolderSetup {
    // Runs during static initialisation, so the variable is set before a test loads a module. The
    // dataRoot member is initialised before this body and lives until the program ends.
    ModuleFolderSetup()
    {
        const std::string bin = hvkos::ProgramFolder() + "/..";
        std::string dir = dataRoot.Root() + "/modules";
        if (!hvktest::LinkModules(bin + "/console_fakes", dir, {{"tracelog.so", bin + "/tracelog.so"}})) {
            dir = bin + "/console_fakes";
        }
        setenv("HVK_MODULE_DIR", dir.c_str(), 1);
    }
    hvktest::DataRoot dataRoot{"console_unit_"};
} g_moduleFolderSetup;

void Install(const char* module, void* object)
{
    auto install = reinterpret_cast<FakeInstallProc>(LoadProc(module, "FakeInstall"));
    if (install == nullptr) {
        std::abort();  // the stand-ins are built with the tests
    }
    install(object);
}

// Copies at most 39 characters. The loop writes no terminator; the zeroed memory supplies it.
void SetId(NETHOSTID* id, const char16_t* text)
{
    std::memset(id, 0, sizeof(*id));
    for (size_t i = 0; text[i] != 0 && i < 39; ++i) {
        id->id[i] = text[i];
    }
}

}  // namespace

std::string U8(const std::u16string& text) { return Utf16ToUtf8(text); }
std::u16string U16(const std::string& text) { return Utf8ToUtf16(text); }

void FakeCentre::On(uint32_t type, Handler handler)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Serve looks at byte handlers first, so one left here would hide the new text handler.
    m_bytesHandlers.erase(type);
    m_handlers[type] = std::move(handler);
}

// The reply is turned into text once, now; later changes to the caller's value have no effect.
void FakeCentre::OnJson(uint32_t type, const JsonValue& reply)
{
    std::u16string text = JsonDump(reply);
    On(type, [text](const JsonValue&) { return Reply{0, text}; });
}

void FakeCentre::OnBytes(uint32_t type, BytesHandler handler)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_handlers.erase(type);
    m_bytesHandlers[type] = std::move(handler);
}

// Plays the two-step protocol: the first reply gives the document's size in bytes and an index,
// and the fetch must bring that index back. A 30-character document is announced as 60 bytes.
void FakeCentre::OnList(uint32_t firstType, uint32_t fetchType, const char* lengthKey,
                        const JsonValue& doc)
{
    std::u16string text = JsonDump(doc);
    uint32_t index = 0;
    {
        // The lock ends with this block because On takes the same mutex, which is not recursive.
        std::lock_guard<std::mutex> guard(m_lock);
        // Each list gets its own index, starting at 101, so a fetch with the index of another list
        // is noticed.
        index = ++m_nextIndex;
    }
    std::string key = lengthKey;
    On(firstType, [text, index, key](const JsonValue&) {
        JsonValue first = JsonValue::object();
        first["ErrorCode"] = 0;
        first[key] = text.size() * 2;
        first["MsgIndex"] = index;
        return Reply{0, JsonDump(first)};
    });
    On(fetchType, [text, index](const JsonValue& request) {
        if (!request.is_object() || !request.contains("MsgIndex") || request["MsgIndex"] != index) {
            // The number is 0x1250002, returned inside the reply while the send itself succeeds.
            return Reply{0, u"{\"ErrorCode\":19202050}"};
        }
        return Reply{0, text};
    });
}

std::vector<SentRequest> FakeCentre::Requests()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

// Filters the copy made by Requests(). Taking m_lock here as well would deadlock.
std::vector<SentRequest> FakeCentre::Requests(uint32_t type)
{
    std::vector<SentRequest> out;
    for (auto& r : Requests()) {
        if (r.type == type) {
            out.push_back(r);
        }
    }
    return out;
}

void FakeCentre::ClearRequests()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.clear();
}

size_t FakeCentre::CountOf(uint32_t type) { return Requests(type).size(); }

std::vector<FakeCentre::Post> FakeCentre::Posts()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_posts;
}

RESULT64 FakeCentre::GetDefaultConnection(uint64_t* connection)
{
    *connection = 7;
    return 0;
}

RESULT64 FakeCentre::GetDefaultPeer(NETHOSTID* peer)
{
    // Lets a test play a console without a default peer; the caller's id is then left untouched.
    if (defaultPeerResult != 0) {
        return defaultPeerResult;
    }
    SetId(peer, u"{server}unit");
    return 0;
}

RESULT64 FakeCentre::GetLocalHostId(NETHOSTID* id)
{
    SetId(id, u"{manager}unit");
    return 0;
}

RESULT64 FakeCentre::GetPeerConnection(NETHOSTID, uint64_t* connection)
{
    *connection = 7;
    return 0;
}

RESULT64 FakeCentre::QueryIPByConn(uint64_t, char16_t* ip)
{
    const char16_t text[] = u"127.0.0.1";
    // Copies the terminator too: 10 characters, 20 bytes.
    std::memcpy(ip, text, sizeof(text));
    return 0;
}

// Keeps the bare pointer without taking a reference, so the callback must stay alive for as long
// as a test uses it.
RESULT64 FakeCentre::RegisterHostStateCallBack(INetHostStateCallBack* cb)
{
    callBack = cb;
    ++registeredCallBacks;
    return 0;
}

RESULT64 FakeCentre::UnregisterHostStateCallBack(INetHostStateCallBack* cb)
{
    if (events != nullptr) {
        events->push_back("unregister-callback");
    }
    // Only the current callback is cleared; unregistering another one changes nothing but still
    // succeeds and is noted.
    if (callBack == cb) {
        callBack = nullptr;
    }
    return 0;
}

RESULT64 FakeCentre::SendSyncMsgTo(uint32_t module, uint32_t type, uint64_t connection, const void* data,
                                   uint32_t bytes, void* reply, uint32_t* replyBytes, uint32_t timeoutSeconds)
{
    // 7 is the one connection number that this centre and FakeBuilder::Connect hand out.
    if (connection != 7) {
        return MakeResult(1, KIND_MC_NO_PEER);
    }
    return Serve(module, type, connection, data, bytes, reply, replyBytes, timeoutSeconds);
}

RESULT64 FakeCentre::SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1,
                                 const NETHOSTID* peer2, const void* data, uint32_t bytes,
                                 void* reply, uint32_t* replyBytes, uint32_t timeoutSeconds)
{
    // Only sends to the default peer are served, and these are logged with connection 0. A send
    // that names a peer fails here and is not logged.
    if (peer1 != nullptr || peer2 != nullptr) {
        return MakeResult(2, KIND_MC_NO_HANDLER);
    }
    return Serve(module, type, 0, data, bytes, reply, replyBytes, timeoutSeconds);
}

RESULT64 HoldingCentre::SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                                    const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes,
                                    uint32_t timeoutSeconds)
{
    // The answer is made and already in the caller's buffer before the hold. What the test changes
    // on the server meanwhile cannot alter it, which is how a test gets a late, outdated answer.
    const RESULT64 rc =
        FakeCentre::SendSyncMsg(module, type, peer1, peer2, data, bytes, reply, replyBytes, timeoutSeconds);
    Hold(type);
    return rc;
}

// Starts a new hold with the count at zero, so WaitHeld counts only answers that arrived after
// this call.
void HoldingCentre::HoldType(uint32_t type)
{
    std::lock_guard<std::mutex> guard(m_holdLock);
    m_held = type;
    m_entered = 0;
    m_released = false;
}

bool HoldingCentre::WaitHeld(int count, int waitMs)
{
    std::unique_lock<std::mutex> guard(m_holdLock);
    // Returns false when the time runs out, so a test that never gets its request fails instead of
    // hanging.
    return m_moved.wait_for(guard, std::chrono::milliseconds(waitMs), [&] { return m_entered >= count; });
}

void HoldingCentre::LetGo()
{
    {
        std::lock_guard<std::mutex> guard(m_holdLock);
        // Set under the lock so that a thread about to wait cannot miss it. Later answers pass
        // straight through until HoldType is called again.
        m_released = true;
    }
    m_moved.notify_all();
}

void HoldingCentre::Hold(uint32_t type)
{
    std::unique_lock<std::mutex> guard(m_holdLock);
    if (type != m_held || m_released) {
        return;
    }
    ++m_entered;
    // Tells WaitHeld that one more answer has arrived. Both sides wait on the same condition
    // variable, so notify_all is needed to reach the right one.
    m_moved.notify_all();
    // Waiting gives up m_holdLock, so more answers can arrive and LetGo can get in. FakeCentre's
    // own lock is not held here, so other requests are still served.
    m_moved.wait(guard, [this] { return m_released; });
}

RESULT64 FakeCentre::Serve(uint32_t module, uint32_t type, uint64_t connection, const void* data,
                           uint32_t bytes, void* reply, uint32_t* replyBytes, uint32_t timeoutSeconds)
{
    SentRequest sent;
    sent.type = type;
    sent.connection = connection;
    // Taken now because *replyBytes is overwritten with the reply's size further down.
    sent.capacity = replyBytes != nullptr ? *replyBytes : 0;
    sent.timeout = timeoutSeconds;
    if (data != nullptr) {
        JsonParseBytes(sent.body, data, bytes);
    }
    Handler handler;
    BytesHandler bytesHandler;
    {
        // The handler is copied under the lock but called after it is released, so it may itself
        // use the centre, for example to set another handler.
        std::lock_guard<std::mutex> guard(m_lock);
        // Logged before the lookup, so requests that find no handler are counted too.
        m_requests.push_back(sent);
        auto it = m_handlers.find(type);
        auto bytesIt = m_bytesHandlers.find(type);
        if (events != nullptr) {
            events->push_back("send " + std::to_string(module) + "/" + std::to_string(type));
        }
        // Only module 5 is served; other modules get the same error as a type without a handler.
        if (module == 5 && bytesIt != m_bytesHandlers.end()) {
            bytesHandler = bytesIt->second;
        } else if (module != 5 || it == m_handlers.end()) {
            return MakeResult(2, KIND_MC_NO_HANDLER);
        } else {
            handler = it->second;
        }
    }
    if (bytesHandler) {
        const std::string bytes = bytesHandler(sent.body);
        // Nothing is copied when the room is too small; the caller learns the size needed. With
        // 1024 bytes of room and a 3000-byte answer, *replyBytes becomes 3000.
        if (bytes.size() > *replyBytes) {
            *replyBytes = static_cast<uint32_t>(bytes.size());
            return MakeResult(0x3fc, KIND_BUFFER_TOO_SMALL);
        }
        std::memcpy(reply, bytes.data(), bytes.size());
        *replyBytes = static_cast<uint32_t>(bytes.size());
        return 0;
    }
    Reply answer = handler(sent.body);
    if (answer.code != 0) {
        return answer.code;
    }
    uint32_t textBytes = static_cast<uint32_t>(answer.text.size() * 2);
    // Text replies are cut to the caller's room without an error: 100 characters need 200 bytes,
    // but a 128-byte buffer gets the first 128. No terminator is added, so the reader must go by
    // the returned length.
    uint32_t n = std::min(textBytes, *replyBytes);
    if (reply != nullptr) {
        std::memcpy(reply, answer.text.data(), n);
    }
    *replyBytes = n;
    return 0;
}

// Notes the post even when postResult makes it fail. The body is not kept, only whether a first
// peer was named.
RESULT64 FakeCentre::PostMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1,
                             const NETHOSTID*, const void*, uint32_t)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_posts.push_back(Post{module, type, peer1 != nullptr});
    if (events != nullptr) {
        events->push_back("post " + std::to_string(module) + "/" + std::to_string(type));
    }
    return postResult;
}

RESULT64 FakeBuilder::Connect(const char16_t* address, uint16_t port, NETHOSTID* peer,
                              uint64_t* connection)
{
    // Noted before the result is decided, so a test can check the address of a failed attempt; the
    // "connect" event is added only on success.
    connectedAddress = address;
    connectedPort = port;
    if (connectResult != 0) {
        return connectResult;
    }
    SetId(peer, u"{server}unit");
    *connection = 7;
    if (events != nullptr) {
        events->push_back("connect");
    }
    return 0;
}

RESULT64 FakeBuilder::Disconnect(uint64_t connection)
{
    disconnected.push_back(connection);
    if (events != nullptr) {
        events->push_back("disconnect");
    }
    return 0;
}

RESULT64 FakeBuilder::RegisterFuncLocal(IFuncLocalImp* h)
{
    if (registerResult != 0) {
        return registerResult;
    }
    // The new reference is taken before the old one is dropped, so registering the same handler
    // twice cannot destroy it in between.
    h->AddRef();
    if (handler != nullptr) {
        handler->Release();
    }
    handler = h;
    ++registrations;
    return 0;
}

RESULT64 FakeBuilder::UnregisterFuncLocal(IFuncLocalImp* h)
{
    // Gives back the reference taken at registration, and only for the handler that is registered
    // now, so a second call releases nothing.
    if (handler == h && h != nullptr) {
        handler->Release();
        handler = nullptr;
    }
    return 0;
}

RESULT64 FakeLog::RecordLog(const void* pLog, uint32_t bytes)
{
    const char16_t* text = static_cast<const char16_t*>(pLog);
    std::u16string record(text);
    std::lock_guard<std::mutex> guard(m_lock);
    // The count must include the 2-byte terminator: 10 characters make 22 bytes. Once false, the
    // flag stays false; Clear does not reset it.
    if (bytes != record.size() * 2 + 2) {
        lengthsRight = false;
    }
    m_texts.push_back(record);
    return 0;
}

std::vector<JsonValue> FakeLog::Records()
{
    std::vector<JsonValue> out;
    for (auto& text : Texts()) {
        JsonValue v;
        JsonParse(v, text);
        // Added whether or not the text parsed, so the number of values equals the number of
        // records written.
        out.push_back(v);
    }
    return out;
}

std::vector<std::u16string> FakeLog::Texts()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_texts;
}

void FakeLog::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_texts.clear();
}

RESULT64 FakeAdapterMgr::Init(int32_t*)
{
    ++inits;
    return initResult;
}

RESULT64 FakeAdapterMgr::UnInit(int32_t*)
{
    ++uninits;
    return 0;
}

RESULT64 FakeAdapterMgr::EnumAllHosts(void* window, INetTableSink* sink, int32_t*)
{
    lastWindow = window;
    // The names are delivered before allResult is returned, so a test can play a search that fails
    // after giving some computers. The other two enumerations fail before their first item.
    for (auto& name : allHosts) {
        sink->OnItem(name.c_str());
    }
    return allResult;
}

RESULT64 FakeAdapterMgr::Refresh(uint32_t, void*, int32_t*)
{
    ++refreshes;
    return 0;
}

RESULT64 FakeAdapterMgr::EnumWorkGroups(INetTableSink* sink, int32_t*)
{
    if (enumResult != 0) {
        return enumResult;
    }
    sink->OnStart(0, 0);
    for (auto& name : workgroups) {
        sink->OnItem(name.c_str());
    }
    return 0;
}

RESULT64 FakeAdapterMgr::EnumHosts(const char16_t* workgroup, INetTableSink* sink, int32_t*)
{
    lastWorkgroup = workgroup;
    if (enumResult != 0) {
        return enumResult;
    }
    // An unknown workgroup gets an empty entry from operator[], so it yields no computers and
    // succeeds.
    for (auto& name : hosts[workgroup]) {
        sink->OnItem(name.c_str());
    }
    return 0;
}

RESULT64 FakeAdapterMgr::Stop()
{
    ++stops;
    return 0;
}

RESULT64 FakeTrust::GetIdentityFolder(char* out, uint32_t bytes)
{
    if (folderResult != 0) {
        return folderResult;
    }
    // Room for the terminator is required: a 10-character folder needs 11 bytes.
    if (bytes <= folder.size()) {
        return MakeResult(3, KIND_BUFFER_TOO_SMALL);
    }
    std::memcpy(out, folder.c_str(), folder.size() + 1);
    return 0;
}

RESULT64 FakeTrust::GetConnectionKey(uint64_t connection, PEERKEYINFO* info)
{
    keyQueries.push_back(connection);
    if (events != nullptr) {
        events->push_back("key");
    }
    if (keyResult != 0) {
        return keyResult;
    }
    std::memset(info, 0, sizeof *info);
    info->state = state;
    // Without a key the fingerprint stays all zero from the memset above; otherwise at most 64
    // characters are copied.
    if (state != PEERKEY_NONE) {
        std::memcpy(info->fingerprint, fingerprint.data(), std::min<size_t>(fingerprint.size(), 64));
    }
    return 0;
}

void InstallTrust(FakeTrust* trust)
{
    // Uses an entry point of its own because the same module also hands out the builder.
    auto install = reinterpret_cast<FakeInstallProc>(LoadProc("HVKInit.dll", "FakeInstallTrust"));
    if (install == nullptr) {
        std::abort();
    }
    install(static_cast<IMsgCenterTrust*>(trust));
}

// Each object is converted to its interface before it becomes a void pointer, so the module
// receives the interface's address; a null pointer stays null and removes the object.
void InstallBuilder(FakeBuilder* builder) { Install("HVKInit.dll", static_cast<INetBuilder*>(builder)); }
void InstallLog(FakeLog* log) { Install("HVKLogCUI.dll", static_cast<IHVKLog*>(log)); }
void InstallAdapterMgr(FakeAdapterMgr* mgr) { Install("NetWire.dll", static_cast<INetAdapterMgr*>(mgr)); }

JsonValue HostObject(const std::string& id, const std::string& ip, uint32_t os, uint32_t netstate,
                     const std::string& name)
{
    JsonValue h = JsonValue::object();
    h["HOSTID"] = id;
    h["OSVersion"] = os;
    h["IP"] = ip;
    h["inputport"] = 4698;
    // Without a name the computer is called after its id, so "H2" becomes "pc-H2".
    h["ComputerName"] = name.empty() ? "pc-" + id : name;
    h["netstate"] = netstate;
    h["UserType"] = 1;
    h["UserName"] = "admin";
    h["UserKey"] = "secret";
    h["NetMac"] = "00-11-22-33-44-55";
    h["KVReleaseVersion"] = 13;
    h["KVVersion"] = "13.0.1";
    return h;
}

JsonValue GroupObject(uint32_t id, uint32_t type, const std::string& name, uint32_t os,
                      const std::string& startIp, const std::string& endIp)
{
    JsonValue g = JsonValue::object();
    g["id"] = id;
    g["name"] = name;
    g["Describe"] = "about " + name;
    g["type"] = type;
    g["OSType"] = os;
    g["StartIP"] = startIp;
    g["EndIP"] = endIp;
    // The id is added so that groups have different creation times: group 2 gets
    // 133000000000000002.
    g["CreateTime"] = 133000000000000000ull + id;
    return g;
}

// Keeps only the pointer, so the map must live as long as the centre may be asked. The handler
// reads it without a lock.
void ServeHosts(FakeCentre& centre, std::map<std::string, JsonValue>* hosts)
{
    centre.On(16, [hosts](const JsonValue& request) {
        std::string id = request.value("HostId", std::string());
        auto it = hosts->find(id);
        if (it == hosts->end()) {
            return Reply{MakeResult(0x1234, 0x56), u""};
        }
        // Works on a copy, so "ErrorCode" does not end up in the test's table.
        JsonValue reply = it->second;
        reply["ErrorCode"] = 0;
        return Reply{0, JsonDump(reply)};
    });
}

}  // namespace consoletest
