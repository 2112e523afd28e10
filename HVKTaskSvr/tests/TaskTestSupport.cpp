/*
 * Runs the real task service against surroundings a test can inspect: messages end in an in-memory
 * centre, log records in a probe module, rows in a real database. SetUp builds a new centre and
 * service over emptied tables, the helpers drive the service through its public calls, and results
 * are read back through SQL, captured posts or probe records. The centre copies what it is sent,
 * so a test can examine a post after the sending call has returned. Its posts and callbacks are
 * guarded by one mutex.
 */
#include "TaskTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "KstString.h"
#include "ModuleBinding.h"
#include "cmd/CmdPacket.h"
#include "hvktest/Environment.h"
#include "interfaces/StoredCredential.h"

std::u16string U(const std::string& utf8) { return Utf8ToUtf16(utf8); }

NETHOSTID Id(const std::u16string& text) { return MakeHostId(text); }

std::u16string IdString(const NETHOSTID& id) { return HostIdText(id); }

// Resolves the converter by name at run time, so the rows AddStation writes hold what the module
// itself produces. A missing export fails the test and gives an empty string.
std::u16string StoredForm(const std::u16string& clear)
{
    auto convert = reinterpret_cast<PFN_ConvertToPsw>(LoadProc(HVK_NODEMGR_MODULE, "ConvertToPsw"));
    if (!convert) {
        ADD_FAILURE() << "NodeMgr.so has no ConvertToPsw";
        return std::u16string();
    }
    // The capacity goes in as 600 char16_t units, not bytes. The buffer is zero-filled and
    // returned up to its first terminator, so a conversion that writes nothing gives an empty
    // string.
    char16_t out[600] = {};
    uint32_t chars = 600;
    EXPECT_EQ(convert(clear.c_str(), static_cast<uint32_t>(clear.size()), out, &chars), 0u);
    return out;
}

bool CapturedPost::Value(const char16_t* name, void* out, uint32_t type, uint32_t size) const
{
    CCmdReceiver receiver(packet.data(), static_cast<uint32_t>(packet.size()));
    return receiver.GetValue(name, out, type, size);
}

std::vector<uint8_t> CapturedPost::Bytes(const char16_t* name) const
{
    CCmdReceiver receiver(packet.data(), static_cast<uint32_t>(packet.size()));
    CCmdReceiver::Param param;
    // An absent argument and one that came without data both give an empty vector.
    if (!receiver.FindParam(name, &param) || !param.hasData) {
        return {};
    }
    // Copied out, so the result depends neither on the local receiver nor on this post.
    return std::vector<uint8_t>(param.data, param.data + param.size);
}

RESULT64 CapturingCentre::GetDefaultConnection(uint64_t* connection)
{
    *connection = 0;
    return 1;
}
RESULT64 CapturingCentre::GetDefaultPeer(NETHOSTID* peer)
{
    *peer = NETHOSTID{};
    return 1;
}
RESULT64 CapturingCentre::GetLocalHostId(NETHOSTID* id)
{
    *id = MakeHostId(u"SERVERTEST");
    return 0;
}
// Answers from the peers map. An unknown connection fails; a known one fails only if the caller
// names a peer whose text differs from the stored name. A null peer or an empty id skips that
// comparison and asks only whether the connection exists.
RESULT64 CapturingCentre::CheckConnection(uint64_t connection, const NETHOSTID* peer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = peers.find(connection);
    if (it == peers.end()) {
        return MakeResult(1, KIND_MC_NO_PEER);
    }
    if (peer && peer->id[0] && HostIdText(*peer) != it->second) {
        return MakeResult(2, KIND_MC_NO_PEER);
    }
    return 0;
}
RESULT64 CapturingCentre::GetPeerConnection(NETHOSTID, uint64_t*) { return 1; }
RESULT64 CapturingCentre::RegisterHostStateCallBack(INetHostStateCallBack* callBack)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // One reference per registration, given back by UnregisterHostStateCallBack. An object
    // registered twice is listed twice and needs two unregistrations.
    callBack->AddRef();
    m_callbacks.push_back(callBack);
    return 0;
}
RESULT64 CapturingCentre::UnregisterHostStateCallBack(INetHostStateCallBack* callBack)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_callbacks.begin(); it != m_callbacks.end(); ++it) {
        if (*it == callBack) {
            // Erased before Release, so the list never holds a pointer whose last reference may
            // just have gone. An unknown callback changes nothing and still returns 0.
            m_callbacks.erase(it);
            callBack->Release();
            break;
        }
    }
    return 0;
}
void CapturingCentre::Disconnect(uint64_t connection)
{
    // The callbacks run from a copy, after the lock is released: m_lock is not recursive, so a
    // callback that posted or unregistered itself would otherwise deadlock. The copy adds no
    // references, so the callbacks must outlive the loop.
    std::vector<INetHostStateCallBack*> callbacks;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        callbacks = m_callbacks;
    }
    NETHOSTCONN conn{};
    conn.connection = connection;
    for (auto* cb : callbacks) {
        cb->OnDisconnect(conn);
    }
}

RESULT64 CapturingCentre::SendSyncMsg(uint32_t module, uint32_t, const NETHOSTID*, const NETHOSTID*,
                                      const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes, uint32_t)
{
    if (!route) {
        return MakeResult(3, KIND_MC_NO_PEER);
    }
    uint32_t capacity = replyBytes ? *replyBytes : 0;
    // The eight spare bytes keep the vector non-empty, so the handler gets a valid pointer even
    // when the caller offers no room.
    std::vector<uint8_t> buffer(capacity + 8);
    uint32_t length = capacity;
    RESULT64 r = route->OnCall(routeConnection, module, 0, static_cast<const char16_t*>(data), bytes,
                               reinterpret_cast<char16_t*>(buffer.data()), &length);
    if (replyBytes) {
        // A reply that does not fit is not copied, but its length is still reported: with capacity
        // 0 and a handler that reports 40 bytes, the caller reads 40 and its buffer stays
        // untouched.
        if (length <= capacity && reply) {
            std::memcpy(reply, buffer.data(), length);
        }
        *replyBytes = length;
    }
    return r;
}

RESULT64 CapturingCentre::PostMsg(uint32_t module, uint32_t, const NETHOSTID* peer1, const NETHOSTID*,
                                  const void* data, uint32_t bytes)
{
    CapturedPost post;
    post.module = module;
    post.target = peer1 ? HostIdText(*peer1) : std::u16string();
    post.packet.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
    CCmdReceiver receiver(post.packet.data(), bytes);
    // A packet without a function name keeps an empty one: Posts lists it, while PostsOf finds it
    // only under the empty name.
    if (receiver.GetFuncName()) {
        post.function = receiver.GetFuncName();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Looked up before the post is stored, so a refused post leaves no trace in Posts. An empty
    // key in failPostsTo matches the posts without a target.
    auto fail = failPostsTo.find(post.target);
    if (fail != failPostsTo.end()) {
        return fail->second;
    }
    m_posts.push_back(std::move(post));
    return 0;
}

std::vector<CapturedPost> CapturingCentre::Posts()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_posts;
}

std::vector<CapturedPost> CapturingCentre::PostsOf(const char16_t* function)
{
    std::vector<CapturedPost> out;
    for (auto& p : Posts()) {
        if (p.function == function) {
            out.push_back(p);
        }
    }
    return out;
}

void CapturingCentre::ClearPosts()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_posts.clear();
}

// Drains the probe: the records are cleared after reading, so a second call returns only what was
// logged since the first.
std::vector<JsonValue> TakeRecords()
{
    using CountFn = uint32_t (*)();
    using RecordFn = uint32_t (*)(uint32_t, char16_t*, uint32_t);
    using ClearFn = void (*)();
    auto count = reinterpret_cast<CountFn>(LoadProc("TaskLogProbe.dll", "ProbeCount"));
    auto record = reinterpret_cast<RecordFn>(LoadProc("TaskLogProbe.dll", "ProbeRecord"));
    auto clear = reinterpret_cast<ClearFn>(LoadProc("TaskLogProbe.dll", "ProbeClear"));
    std::vector<JsonValue> out;
    if (!count || !record || !clear) {
        ADD_FAILURE() << "no log probe";
        return out;
    }
    for (uint32_t i = 0; i < count(); ++i) {
        // The call without a buffer gives the length, terminator included, which pop_back removes
        // before parsing: a reported 11 leaves 10 characters.
        std::u16string text(record(i, nullptr, 0), u'\0');
        record(i, &text[0], static_cast<uint32_t>(text.size()));
        text.pop_back();
        JsonValue doc;
        JsonParse(doc, text);
        out.push_back(doc);
    }
    clear();
    return out;
}

void PrepareDataFolder()
{
    // One data folder for the whole run, removed at exit.
    static const hvktest::DataRoot root("hvk-tasksvr-");
}

void TaskServiceTest::SetUp()
{
    PrepareDataFolder();
    centre = new CapturingCentre();
    service = NewService();
    // A fatal failure here skips the test body but not TearDown, which therefore copes with a
    // missing service or centre.
    ASSERT_TRUE(service);
    ASSERT_NE(service->Database(), nullptr);
    Sql(u"delete from task_deploy");
    Sql(u"delete from task");
    Sql(u"delete from Station");
    // Discards what starting the service and emptying the tables may have logged or posted, so a
    // test counts only its own effects.
    TakeRecords();
    centre->ClearPosts();
}

void TaskServiceTest::TearDown()
{
    // The service goes first because Init gave it the centre; the fixture's own reference to the
    // centre is dropped afterwards.
    service.reset();
    if (centre) {
        centre->Release();
        centre = nullptr;
    }
}

std::unique_ptr<CHVKTaskSvr, void (*)(CHVKTaskSvr*)> TaskServiceTest::NewService()
{
    auto* created = new CHVKTaskSvr();
    // Set before Init, because the start-up work already writes log records, which StartUpTest
    // counts.
    created->SetLogModule("TaskLogProbe.dll");
    // Connection 1 alone passes as a console; it is also the centre's default routeConnection.
    created->SetConsoleCheck([](uint64_t connection) { return connection == 1; });
    EXPECT_EQ(created->Init(centre), 0u);
    return std::unique_ptr<CHVKTaskSvr, void (*)(CHVKTaskSvr*)>(created, [](CHVKTaskSvr* s) { s->Release(); });
}

std::u16string TaskServiceTest::Doc(const std::string& utf8Json) { return Utf8ToUtf16(utf8Json); }

RESULT64 TaskServiceTest::Create(const std::string& json, const std::vector<std::u16string>& computers)
{
    const std::u16string text = Doc(json);
    std::vector<NETHOSTID> ids;
    for (const auto& c : computers) {
        ids.push_back(Id(c));
    }
    // The size is in bytes and includes the terminator: 10 characters give 10 * 2 + 2 = 22.
    return service->CreateTask(reinterpret_cast<const uint8_t*>(text.c_str()),
                               static_cast<uint32_t>(text.size() * 2 + 2), ids.empty() ? nullptr : ids.data(),
                               static_cast<uint32_t>(ids.size()));
}

RESULT64 TaskServiceTest::Update(const std::string& json)
{
    const std::u16string text = Doc(json);
    return service->UpdateTask(reinterpret_cast<const uint8_t*>(text.c_str()),
                               static_cast<uint32_t>(text.size() * 2 + 2), ~0ull);
}

JsonValue TaskServiceTest::TaskJson(const std::string& id, const std::string& name, int backuptype)
{
    JsonValue doc = JsonValue::object();
    doc["id"] = id;
    doc["name"] = name;
    doc["source"] = {{"backuptype", backuptype}};
    doc["storaage"] = {{"path", "\\\\nas\\backup"}};
    // Already the current form, with the entries in an inner array, so the start-up walk leaves
    // such a task at its version.
    doc["scheme"] = {{"backuptype", backuptype}, {"scheme", JsonValue::array({{{"scheduletype", 6}}})}};
    doc["preserve"] = JsonValue::object();
    return doc;
}

void TaskServiceTest::AddStation(const std::u16string& id, const std::u16string& name, const std::u16string& user,
                                 const std::u16string& password)
{
    Sql(u"insert into Station(HOSTID, ComputerName, UserName, UserKey) values(?, ?, ?, ?)",
        {DbValue(id), DbValue(name), DbValue(StoredForm(user)), DbValue(StoredForm(password))});
}

void TaskServiceTest::Sql(const char16_t* sql, const DbValues& values)
{
    ASSERT_EQ(service->Database()->Exec(sql, false, values), 0u) << Utf16ToUtf8(sql);
}

uint64_t TaskServiceTest::Number(const char16_t* sql, const DbValues& values)
{
    CQueryVector<CDBItem_1<uint64_t>> rows;
    service->Database()->Query(sql, &OnQueryRow<decltype(rows)>, &rows, values);
    // No row gives the largest 64-bit value, so a missing row is not mistaken for a stored 0.
    return rows.empty() ? ~0ull : rows[0]->m_v1;
}

std::u16string TaskServiceTest::Text(const char16_t* sql, const DbValues& values)
{
    CQueryVector<CDBItem_1<std::u16string>> rows;
    service->Database()->Query(sql, &OnQueryRow<decltype(rows)>, &rows, values);
    return rows.empty() ? std::u16string(u"<none>") : rows[0]->m_v1;
}

// Reads in two steps: the call without a buffer must return 0x2240021 and set the size in bytes,
// the second fills the buffer. The two markers tell which step failed, and neither parses as JSON,
// so a caller that parses the result fails too.
std::u16string TaskServiceTest::ReadDetail(const std::u16string& id)
{
    uint32_t size = 0;
    if (service->GetTaskDetail(Id(id), nullptr, &size) != 0x2240021) {
        return u"<no size>";
    }
    std::vector<uint8_t> buffer(size);
    if (service->GetTaskDetail(Id(id), buffer.data(), &size) != 0) {
        return u"<no detail>";
    }
    std::u16string text(size / 2, u'\0');
    std::memcpy(&text[0], buffer.data(), text.size() * 2);
    // Drops the terminator counted in the size: 12 bytes are 6 units, of which 5 remain.
    while (!text.empty() && text.back() == u'\0') {
        text.pop_back();
    }
    return text;
}
