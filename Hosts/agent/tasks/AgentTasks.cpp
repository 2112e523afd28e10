/*
 * Keeps this computer's list of tasks in the database table "task" and exchanges it with the
 * server. A call enters through OnCall, which checks the sender and lets the call table pick the
 * handler; the handler changes the row, and Notify reads the row back to report it. In the other
 * direction, the connection watch records server connections and wakes the checker thread, which
 * sends the held task versions. GetImp hands out one shared agent and must finish Init before
 * others get it. The set of connections, the pending check and the stop flag are shared between
 * threads under m_lock.
 */
#include "AgentTasks.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "JBuilder.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "RefusalLog.h"
#include "TaskOpLog.h"
#include "WriteLog.h"
#include "cmd/CmdReceiver.h"
#include "cmd/CmdRequest.h"
#include "cmd/FuncCall.h"
#include "cmd/TaskCallTable.h"

namespace {

constexpr RESULT64 AGENT_E_NO_CENTRE = 0x200002;
constexpr RESULT64 AGENT_E_NO_DATABASE = 0x210006;
constexpr RESULT64 AGENT_E_WRONG_MODULE = 0x220003;
constexpr RESULT64 AGENT_E_BAD_PACKET = 0x230054;
constexpr RESULT64 AGENT_E_UNKNOWN_CALL = 0x240003;
constexpr RESULT64 AGENT_E_NOT_SERVER = MakeResult(0x25, KIND_TASK_NOT_PERMITTED);
constexpr RESULT64 AGENT_E_EXCEPTION = 0x260002;
constexpr RESULT64 AGENT_E_BAD_TASK = 0x270002;
constexpr RESULT64 AGENT_E_NO_TASK = MakeResult(0x28, KIND_TASK_NOT_FOUND);

// Guards g_agent. The pointer holds no counted reference of its own, so the destructor has to
// clear it before the object is gone.
std::mutex g_factoryLock;
CAgentTasks* g_agent = nullptr;

// The table is built once, on first use, and never freed, so a call that arrives late in the
// process's shutdown still finds it.
const CCmdCallTable<CAgentTasks>& CallTable()
{
    static CCmdCallTable<CAgentTasks>* table = [] {
        auto* t = new CCmdCallTable<CAgentTasks>();
        BuildAgentTaskCallTable(*t);
        return t;
    }();
    return *table;
}

std::u16string IdText(const NETHOSTID& id)
{
    // The bound of 40 ends the scan even when an id received from outside has no terminator.
    size_t n = 0;
    while (n < 40 && id.id[n]) {
        ++n;
    }
    return std::u16string(id.id, n);
}

NETHOSTID IdOf(const std::u16string& text)
{
    // The id starts zeroed and at most 39 characters are copied, so a terminator always remains.
    // Longer text is cut, which is why UpdateTask refuses ids of 40 characters or more.
    NETHOSTID id{};
    for (size_t i = 0; i < text.size() && i < 39; ++i) {
        id.id[i] = text[i];
    }
    return id;
}

// Cuts the text to N - 1 characters and zeroes the rest, so no stale memory goes out in a record.
// With N = 4, "abcdef" becomes "abc" and a terminator, and "a" becomes "a" and three zeros.
template <size_t N>
void CopyField(char16_t (&field)[N], const std::u16string& text)
{
    for (size_t i = 0; i < N; ++i) {
        field[i] = i < text.size() && i < N - 1 ? text[i] : u'\0';
    }
}

using TaskRows = CQueryVector<CDBItem_7<std::u16string, std::u16string, uint64_t, uint32_t, uint64_t, uint32_t,
                                        uint32_t>>;

}  // namespace

// Follows the connections to the server: a new one triggers "CheckUpdates".
class CAgentServerWatch : public INetHostStateCallBack {
public:
    explicit CAgentServerWatch(CAgentTasks* owner) : m_owner(owner) {}
    // Waits for a call-back in progress, since both take m_lock. After it returns, no later
    // call-back can reach the agent, even if the centre still holds the watch.
    void Detach()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_owner = nullptr;
    }
    void OnConnect(NETHOSTCONN conn) override
    {
        try {
            std::lock_guard<std::mutex> guard(m_lock);
            // The prefix is only the name the peer gives itself. It is enough to trigger a check,
            // while FromServer still asks for the pinned key before a call is served.
            if (m_owner && IdText(conn.host).rfind(u"{server}", 0) == 0) {
                m_owner->ServerConnected(conn.connection, conn.host);
            }
        } catch (...) {
        }
    }
    void OnDisconnect(NETHOSTCONN conn) override
    {
        try {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_owner) {
                m_owner->ConnectionClosed(conn.connection);
            }
        } catch (...) {
        }
    }

private:
    std::mutex m_lock;
    CAgentTasks* m_owner;
};

CAgentTasks::CAgentTasks(IHvkDB* database) : IFuncLocalImp(HVK_TASK_MODULE_ID), m_db(database) {}

// Order matters here: the checker thread uses m_centre and the watch points back to this object,
// so both are shut off before the centre is released. The join can last as long as the checker's
// current pause, up to a second, or a send in progress.
CAgentTasks::~CAgentTasks()
{
    {
        // Set under the lock so that the checker cannot test its wait condition just before the
        // change and then miss the wake-up.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_checkWake.notify_all();
    if (m_checker.joinable()) {
        m_checker.join();
    }
    {
        std::lock_guard<std::mutex> guard(g_factoryLock);
        if (g_agent == this) {
            g_agent = nullptr;
        }
    }
    if (m_watch) {
        m_watch->Detach();
        if (m_centre) {
            m_centre->UnregisterHostStateCallBack(m_watch);
        }
        m_watch->Release();
    }
    if (m_centre) {
        m_centre->Release();
    }
    if (m_trust) {
        m_trust->Release();
    }
}

// References are stored as they are taken, so after a failure the destructor releases whatever was
// reached. A missing trust interface is not a failure: the module runs, but HoldsServerKey then
// refuses every connection.
RESULT64 CAgentTasks::Init(IMsgCenterImp* centre, IMsgCenterTrust* trust)
{
    if (!centre) {
        return HVK_RAISE_CODE(AGENT_E_NO_CENTRE);
    }
    centre->AddRef();
    m_centre = centre;
    if (trust) {
        trust->AddRef();
        m_trust = trust;
    } else {
        WriteLog(u"the message centre cannot tell who is on a connection: no task call is served\n");
    }
    if (!m_db) {
        return HVK_RAISE_CODE(AGENT_E_NO_DATABASE);
    }
    // Must come before the checker starts, because the thread sends m_self as "PCID".
    m_centre->GetLocalHostId(&m_self);
    m_checker = std::thread([this] { CheckerLoop(); });
    m_watch = new (std::nothrow) CAgentServerWatch(this);
    if (m_watch) {
        m_centre->RegisterHostStateCallBack(m_watch);
    }
    // A server connection announced before this module watched may become the default peer
    // only now: the checker waits for it a little while.
    RequestCheck();
    return 0;
}

// A missing trust interface, a failed lookup, a key that is not pinned and a connection still
// flagged as candidate all give false, so doubt ends in refusal.
bool CAgentTasks::HoldsServerKey(uint64_t connection)
{
    PEERKEYINFO info{};
    return m_trust && m_trust->GetConnectionKey(connection, &info) == 0 && info.state == PEERKEY_PINNED &&
           (info.flags & PEERCONN_CANDIDATE) == 0;
}

bool CAgentTasks::FromServer(uint64_t connection)
{
    // A peer that only names itself a server is not one.
    if (!HoldsServerKey(connection)) {
        return false;
    }
    {
        // The lock covers just the lookup and is let go before the centre is asked below.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_serverConnections.count(connection) != 0) {
            return true;
        }
    }
    // A connection of the server that came up before this module watched: the server is the
    // agent's default peer, and the centre tells whether the connection belongs to it.
    NETHOSTID server{};
    return m_centre->GetDefaultPeer(&server) == 0 && IdText(server).rfind(u"{server}", 0) == 0 &&
           m_centre->CheckConnection(connection, &server) == 0;
}

// Runs inside the centre's call-back with the watch's lock held, so it just records the connection
// and leaves the sending to the checker.
void CAgentTasks::ServerConnected(uint64_t connection, const NETHOSTID&)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_serverConnections.insert(connection);
    }
    RequestCheck();
}

void CAgentTasks::RequestCheck()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_checkPending = true;
    }
    m_checkWake.notify_all();
}

// Requests made close together merge into one, because m_checkPending is a flag and not a count.
// m_lock is held except while sleeping or talking to the centre, so call-backs and the destructor
// are not held up.
void CAgentTasks::CheckerLoop()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_checkWake.wait(lock, [this] { return m_stopping || m_checkPending; });
        if (m_stopping) {
            return;
        }
        // Wait (bounded, backing off) until the server is the usable default peer, then check.
        bool sent = false;
        int pause = 20;
        // The pauses run 20, 40, 80, 160, 320, 640 and then 1000 ms. After the first six, waited
        // is 1260; nine more bring it to 10260 and end the loop, so it gives up after about ten
        // seconds.
        for (int waited = 0; waited < 10000 && !m_stopping && !sent; waited += pause, pause = std::min(pause * 2, 1000)) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            NETHOSTID server{};
            if (m_centre->GetDefaultPeer(&server) == 0 && IdText(server).rfind(u"{server}", 0) == 0) {
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    // Cleared before sending: a connection that comes up during the send sets it
                    // again and gets its own check. Clearing it afterwards would lose that
                    // request.
                    m_checkPending = false;
                }
                SendCheckUpdates(&server);
                sent = true;
            }
            lock.lock();
        }
        if (!sent) {
            m_checkPending = false;  // no server now; the next connection asks again
        }
    }
}

void CAgentTasks::ConnectionClosed(uint64_t connection)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Runs for every closed connection, not just the server's; erasing an unknown number does
    // nothing.
    m_serverConnections.erase(connection);
}

// With no tasks held the call is still made, with a null list, zero bytes and a count of 0.
RESULT64 CAgentTasks::SendCheckUpdates(const NETHOSTID* server)
{
    CQueryVector<CDBItem_2<std::u16string, uint64_t>> rows;
    m_db.Query(u"select task_id, version from task", &rows);
    std::vector<_tagTaskCheckInfo> list(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        list[i].TaskID = IdOf(rows[i]->m_v1);
        list[i].u64Version = rows[i]->m_v2;
    }
    const uint32_t count = static_cast<uint32_t>(list.size());
    WriteLog(u"checking the server for task updates, %u tasks held\n", count);
    CCmdTarget target(m_centre, CMD_MODE_TASK, server, server, false);
    return target.Call(u"CheckUpdates", CCmdArg(u"PCID", m_self, CMD_FLAG_IN),
                       CCmdArg::Records(u"pTaskCheck", list.empty() ? nullptr : list.data(), CMD_FLAG_IN,
                                        static_cast<uint32_t>(list.size() * sizeof(_tagTaskCheckInfo))),
                       CCmdArg(u"u32TaskNumber", count, CMD_FLAG_IN));
}

// Reports what the table holds, so callers must write their change first. A task without a row is
// not reported.
RESULT64 CAgentTasks::Notify(const std::u16string& taskId)
{
    TaskRows rows;
    // The columns are read by position as m_v1 to m_v7, so this list, the types in TaskRows and
    // the assignments below must change together.
    m_db.Query(u"select task_id, name, version, status, last_excute, last_result, state from task where task_id = ?",
               &rows, {DbValue(taskId)});
    if (rows.empty()) {
        return AGENT_E_NO_TASK;
    }
    const auto* row = rows[0];
    _tagHVK_TASK_STATUS status{};
    status.TaskID = IdOf(row->m_v1);
    status.PCID = m_self;
    CopyField(status.szTaskName, row->m_v2);
    status.u64Version = row->m_v3;
    status.u32Status = row->m_v4;
    status.u32Running = 0xFFFFFFFFu;
    status.u64LastExcute = row->m_v5;
    status.u32LastResult = row->m_v6;
    status.u32Flags = row->m_v7 == 1 ? TASKFLAG_DISABLED : 0;
    CCmdTarget target(m_centre, CMD_MODE_TASK, nullptr, nullptr, false);
    return target.Call(u"NotifyStatusChanged", CCmdArg::Records(u"pChanged", &status, CMD_FLAG_IN));
}

RESULT64 CAgentTasks::UpdateTask(const uint8_t* pTask, uint32_t u32BytesOfTask, uint64_t u64Version)
{
    if (!pTask || u32BytesOfTask < 2) {
        return HVK_RAISE_CODE(AGENT_E_BAD_TASK);
    }
    // The length is in bytes and the text in 16-bit units: 7 bytes give 3 characters and the odd
    // last byte is dropped. The bytes are copied, as pTask need not be aligned for char16_t.
    std::u16string text(u32BytesOfTask / 2, u'\0');
    std::memcpy(&text[0], pTask, text.size() * 2);
    JsonValue document;
    std::u16string id, name;
    const bool ok = JsonParse(document, text) && JsonMemberString(document, u"id", id) &&
                    JsonMemberString(document, u"name", name) && !id.empty() && id.size() < 40;
    // The document holds the account the task runs under: gone with this call.
    document = nullptr;
    std::fill(text.begin(), text.end(), u'\0');
    if (!ok) {
        return HVK_RAISE_CODE(AGENT_E_BAD_TASK);
    }
    // For a task already held, just name and version are replaced. Its status, last run and state
    // stay, so a disabled task remains disabled after an update.
    const RESULT64 r = m_db.Exec(
        u"insert into task(task_id, name, firstname, version, status, last_excute, last_result, running, state) "
        u"values(?, ?, ?, ?, 8, 0, -1, 0, 0) on conflict(task_id) do update set name = excluded.name, "
        u"version = excluded.version",
        false, {DbValue(id), DbValue(name), DbValue(name), DbValue(static_cast<int64_t>(u64Version))});
    if (r != 0) {
        return r;
    }
    // The result is ignored on purpose of the return value: once the row is stored the update
    // counts as done, even if the report fails.
    Notify(id);
    return 0;
}

// No Notify follows, since it would find no row to report.
RESULT64 CAgentTasks::RemoveTask(NETHOSTID TaskID, bool)
{
    // Images belong to the backup program; only the task is forgotten here.
    return m_db.Exec(u"delete from task where task_id = ?", false, {DbValue(IdText(TaskID))});
}

RESULT64 CAgentTasks::ExcuteTask(NETHOSTID taskID, uint32_t, const NETHOSTID*, uint32_t)
{
    const std::u16string id = IdText(taskID);
    CQueryVector<CDBItem_1<uint32_t>> state;
    m_db.Query(u"select state from task where task_id = ?", &state, {DbValue(id)});
    if (state.empty()) {
        return AGENT_E_NO_TASK;
    }
    if (state[0]->m_v1 == 1) {
        return 0;  // disabled: not run
    }
    // Stored and reported before the finish, so the server is sent two reports for each run:
    // status 2 with the previous run's time and result, then status 8 with the new ones.
    m_db.Exec(u"update task set status = 2 where task_id = ?", false, {DbValue(id)});
    Notify(id);
    const uint64_t finished = OpLogTimeNow();
    m_db.Exec(u"update task set status = 8, last_excute = ?, last_result = 0 where task_id = ?", false,
              {DbValue(static_cast<int64_t>(finished)), DbValue(id)});
    Notify(id);
    return 0;
}

RESULT64 CAgentTasks::EnableTask(NETHOSTID taskID, const NETHOSTID*, uint32_t, bool bEnable)
{
    const std::u16string id = IdText(taskID);
    // The column is the reverse of the flag: bEnable true stores 0, false stores 1. Notify turns 1
    // into TASKFLAG_DISABLED and ExcuteTask skips such a task.
    m_db.Exec(u"update task set state = ? where task_id = ?", false, {DbValue(bEnable ? 0 : 1), DbValue(id)});
    Notify(id);
    return 0;
}

RESULT64 CAgentTasks::OnCall(uint64_t connection, uint32_t module, uint32_t, const char16_t* json, uint32_t jsonBytes,
                             char16_t* reply, uint32_t* replyBytes)
{
    try {
        if (module != HVK_TASK_MODULE_ID) {
            return HVK_RAISE_CODE(AGENT_E_WRONG_MODULE);
        }
        // Comes before the dispatch, so the JSON of a refused caller is never parsed.
        if (!FromServer(connection)) {
            // Anyone may call: the refusal's line is counted per source address.
            return RaiseRefusal(__FILE__, ResultPlace(AGENT_E_NOT_SERVER), AGENT_E_NOT_SERVER,
                                ConnectionSource(m_centre, connection));
        }
        CmdDispatchCodes codes{AGENT_E_BAD_PACKET, AGENT_E_UNKNOWN_CALL, AGENT_E_EXCEPTION, AGENT_E_EXCEPTION,
                               AGENT_E_EXCEPTION};
        const RESULT64 r = CmdDispatch(CallTable(), this, json, jsonBytes, reply, replyBytes, codes);
        if (r != 0) {
            WriteLog(u"task call from the server failed, err = 0x%I64x\n", static_cast<unsigned long long>(r));
        }
        return r;
    } catch (...) {
        return AGENT_E_EXCEPTION;
    }
}

// The lock is held through Init, so a second caller waits and then shares the finished agent, with
// a reference added for it.
extern "C" __attribute__((visibility("default"))) void* GetImp(void* centreArg)
{
    try {
        std::unique_lock<std::mutex> guard(g_factoryLock);
        if (g_agent) {
            g_agent->AddRef();
            // Cast to the interface first, because the caller gets a bare void* and can only turn
            // it back into the type it was made from.
            return static_cast<void*>(static_cast<IFuncLocalImp*>(g_agent));
        }
        auto* agent = new (std::nothrow) CAgentTasks(static_cast<IHvkDB*>(LoadImp("DeskDB.dll", nullptr)));
        if (!agent) {
            return nullptr;
        }
        g_agent = agent;
        COvAutoPtr<IMsgCenterTrust> trust(static_cast<IMsgCenterTrust*>(LoadImp("HVKInit.dll", "GetTrustImp")));
        const RESULT64 r = agent->Init(static_cast<IMsgCenterImp*>(centreArg), trust.Get());
        if (r != 0) {
            g_agent = nullptr;
            // Release can run the destructor, which takes g_factoryLock itself; releasing with the
            // lock still held would deadlock.
            guard.unlock();
            agent->Release();
            return nullptr;
        }
        return static_cast<void*>(static_cast<IFuncLocalImp*>(agent));
    } catch (...) {
        return nullptr;
    }
}
