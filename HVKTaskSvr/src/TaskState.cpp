// Running and enabling tasks on computers, and the tasks' states on the computers.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "HVKTaskSvr.h"
#include "CallContext.h"
#include "TaskRows.h"
#include "TaskStateRow.h"
#include "cmd/CmdRequest.h"

namespace {

constexpr RESULT64 TASK_E_EXCUTE_ARGS = 0x2610002;
constexpr RESULT64 TASK_E_EXCUTE_NOT_DEPLOYED = 0x26A0302;
constexpr RESULT64 TASK_E_ENABLE_ARGS = 0x29F0002;
constexpr RESULT64 TASK_E_ONPC_FIRST_ARGS = 0x3AC0002;
constexpr RESULT64 TASK_E_ONPC_NEXT_HANDLE = 0x3BF0002;
constexpr RESULT64 TASK_E_STATES_ARGS = 0x36C0002;
constexpr RESULT64 TASK_E_STATES_END = 0x3970075;
constexpr RESULT64 TASK_E_ONPC_TOO_MANY = MakeResult(0x3B0, KIND_TASK_TOO_MANY_HANDLES);
constexpr RESULT64 TASK_E_ONPCS_ARGS = 0x3D00002;
constexpr RESULT64 TASK_E_ONPCS_ROOM = MakeResult(0x3D1, KIND_BUFFER_TOO_SMALL);
constexpr RESULT64 TASK_E_VERSION_ARGS = 0x3D20002;
constexpr RESULT64 TASK_E_ONPCS_QUERY = 0x3D3000C;
// Computers of one call, and of one statement of it (each is one bound value).
constexpr uint32_t kMaxPcsPerCall = 20000;
constexpr size_t kPcsPerStatement = 500;

}  // namespace

// Starts the task on the listed computers or, when no list is given, on each computer it is
// deployed to. The results of the single computers are not passed on: one that fails does not stop
// the rest, and the answer is 0 in either case.
RESULT64 CHVKTaskSvr::ExcuteTask(NETHOSTID taskID, uint32_t u32Mode, const NETHOSTID* pPCDeploied,
                                 uint32_t u32NumerOfPC)
{
    if (pPCDeploied && u32NumerOfPC > 0) {
        for (uint32_t i = 0; i < u32NumerOfPC; ++i) {
            ForwardExcute(taskID, u32Mode, &pPCDeploied[i], 1);
        }
        return 0;
    }
    Rows1S rows;
    m_db.Query(u"select comupter_id from task_deploy where task_id = ?", &rows, {DbValue(HostIdText(taskID))});
    for (const auto* row : rows) {
        const NETHOSTID computer = MakeHostId(row->m_v1);
        ForwardExcute(taskID, u32Mode, &computer, 1);
    }
    return 0;
}

// Handles exactly one computer, the first at the pointer; count is only checked for zero. The
// deployment row is read first, so a computer without the task gets no message.
RESULT64 CHVKTaskSvr::ForwardExcute(NETHOSTID taskID, uint32_t mode, const NETHOSTID* computer, uint32_t count)
{
    if (HostIdEmpty(computer) || count == 0) {
        return HVK_RAISE_CODE(TASK_E_EXCUTE_ARGS);
    }
    CQueryVector<CDBItem_1<uint32_t>> rows;
    m_db.Query(u"select status from task_deploy where comupter_id = ? and task_id = ?", &rows,
               {DbValue(HostIdText(*computer)), DbValue(HostIdText(taskID))});
    if (rows.empty()) {
        return HVK_RAISE_CODE(TASK_E_EXCUTE_NOT_DEPLOYED);
    }
    // A task already running or waiting there is answered as success, and no second start is sent.
    if (rows[0]->m_v1 & (TASKSTATE_RUNNING | TASKSTATE_WAITING)) {
        return 0;
    }
    // The message carries one record, so the number sent with it is fixed at 1.
    const uint32_t one = 1;
    CCmdTarget target(m_centre.Get(), CMD_MODE_TASK, computer, computer, false);
    return target.Call(u"ExcuteTask", CCmdArg(u"taskID", taskID, CMD_FLAG_IN), CCmdArg(u"u32Mode", mode, CMD_FLAG_IN),
                       CCmdArg::Records(u"pPCDeploied", computer, CMD_FLAG_IN),
                       CCmdArg(u"u32NumerOfPC", one, CMD_FLAG_IN));
}

// Picks the computers as ExcuteTask does and likewise answers 0 whatever the single computers
// return.
RESULT64 CHVKTaskSvr::EnableTask(NETHOSTID taskID, const NETHOSTID* pPCDeploied, uint32_t u32NumerOfPC, bool bEnable)
{
    if (pPCDeploied && u32NumerOfPC > 0) {
        for (uint32_t i = 0; i < u32NumerOfPC; ++i) {
            ForwardEnable(taskID, &pPCDeploied[i], 1, bEnable);
        }
        return 0;
    }
    Rows1S rows;
    m_db.Query(u"select comupter_id from task_deploy where task_id = ?", &rows, {DbValue(HostIdText(taskID))});
    for (const auto* row : rows) {
        const NETHOSTID computer = MakeHostId(row->m_v1);
        ForwardEnable(taskID, &computer, 1, bEnable);
    }
    return 0;
}

// Writes the new state to the database first, then announces it and tells the computer. When the
// computer cannot be reached, the row keeps the new state and the caller gets the code of the
// message.
RESULT64 CHVKTaskSvr::ForwardEnable(NETHOSTID taskID, const NETHOSTID* computer, uint32_t count, bool enable)
{
    if (HostIdEmpty(computer) || count == 0) {
        return HVK_RAISE_CODE(TASK_E_ENABLE_ARGS);
    }
    // state_svr holds the state the other way round: 0 for enabled, 1 for disabled.
    const RESULT64 code = m_db.Exec(u"update task_deploy set state_svr = ? where task_id = ? and comupter_id = ?",
                                    false,
                                    {DbValue(enable ? 0 : 1), DbValue(HostIdText(taskID)),
                                     DbValue(HostIdText(*computer))});
    // Called before the result is checked, so a failed update is noted too.
    NoteStatesChanged();
    if (code != 0) {
        return HVK_RAISE_CODE(code);
    }
    // With both ids set the filter picks the row just updated. The broadcast reads it back from
    // the database, so it has to follow the update.
    _tagTaskStausFilter filter{};
    filter.PCID = *computer;
    filter.TaskID = taskID;
    BroadcastStatus(&filter);
    const uint32_t one = 1;
    CCmdTarget target(m_centre.Get(), CMD_MODE_TASK, computer, computer, false);
    return target.Call(u"EnableTask", CCmdArg(u"taskID", taskID, CMD_FLAG_IN),
                       CCmdArg::Records(u"pPCDeploied", computer, CMD_FLAG_IN),
                       CCmdArg(u"u32NumerOfPC", one, CMD_FLAG_IN), CCmdArg(u"bEnable", enable, CMD_FLAG_IN));
}

// Pages through deployment rows by id, as the task lists do, with an optional computer and an
// optional task as filter. *count is the room on entry and the number filled on return, and a page
// that is not full returns the end code along with its records.
RESULT64 CHVKTaskSvr::QueryTaskStates(CTaskOnPcGetHandle* handle, _tagHVK_TASK_STATUS* records, uint32_t* count)
{
    if (!handle || !records || !count || *count == 0) {
        return HVK_RAISE_CODE(TASK_E_STATES_ARGS);
    }
    const uint32_t wanted = *count;
    *count = 0;
    // Each optional condition ends in "and", so the fixed join can follow whichever were added.
    // The values must be appended in the order of their question marks: two without a filter, four
    // with both ids set.
    std::u16string sql = kStateColumns;
    DbValues values;
    if (!HostIdEmpty(&handle->filter.PCID)) {
        sql += u"task_deploy.comupter_id = ? and ";
        values.emplace_back(HostIdText(handle->filter.PCID));
    }
    if (!HostIdEmpty(&handle->filter.TaskID)) {
        sql += u"task_deploy.task_id = ? and ";
        values.emplace_back(HostIdText(handle->filter.TaskID));
    }
    sql += u"task.task_id = task_deploy.task_id and task_deploy.id > ? order by task_deploy.id asc limit ?";
    values.emplace_back(static_cast<int64_t>(handle->lastId));
    values.emplace_back(wanted);
    CQueryVector<StateRow> rows;
    // As in the task lists, a failed query looks like the end of the list.
    if (m_db.Query(sql.c_str(), &rows, values) != 0) {
        rows.clear();
    }
    uint32_t n = 0;
    for (const auto* row : rows) {
        if (n >= wanted) {
            break;
        }
        FillStatus(*row, records[n++]);
        // Moves the cursor past the row just delivered, so the next page does not repeat it.
        if (row->id > handle->lastId) {
            handle->lastId = row->id;
        }
    }
    *count = n;
    return n < wanted ? TASK_E_STATES_END : 0;
}

RESULT64 CHVKTaskSvr::GetFisrtTasksOnPC(const _tagTaskStausFilter* pFilter, _tagHVK_TASK_STATUS* pTasks,
                                        uint32_t* pu32TaskNumber, uint64_t* pu64Handle)
{
    auto handle = std::make_shared<CTaskOnPcGetHandle>();
    if (pFilter) {
        // The filter is copied into the handle because later pages are asked for with the handle
        // alone. Without a filter the listing covers all computers and tasks.
        handle->filter = *pFilter;
    }
    if (!pu64Handle) {
        return HVK_RAISE_CODE(TASK_E_ONPC_FIRST_ARGS);
    }
    *pu64Handle = ~0ull;
    // A first page that is not full ends the listing here: records and count are valid, but no
    // handle is opened.
    const RESULT64 code = QueryTaskStates(handle.get(), pTasks, pu32TaskNumber);
    if (code != 0) {
        // A computer without (more) tasks is answered with the end code: no failure, no line.
        if (code != TASK_E_STATES_ARGS && code != TASK_E_STATES_END) {
            HVK_RAISE_CODE(code);
        }
        return code;
    }
    const uint64_t value = m_handles->Add(handle, CallerConnection());
    if (value == 0) {
        return HVK_RAISE_CODE(TASK_E_ONPC_TOO_MANY);
    }
    *pu64Handle = value;
    return 0;
}

RESULT64 CHVKTaskSvr::GetNextTasksOnPC(uint64_t u64Handle, _tagHVK_TASK_STATUS* pTasks, uint32_t* pu32TaskNumber)
{
    auto handle = m_handles->FindAs<CTaskOnPcGetHandle>(u64Handle, CallerConnection());
    if (!handle) {
        return HVK_RAISE_CODE(TASK_E_ONPC_NEXT_HANDLE);
    }
    RESULT64 code;
    {
        // Keeps two calls on the same handle from reading the same page.
        std::lock_guard<std::mutex> page(handle->pageLock);
        code = QueryTaskStates(handle.get(), pTasks, pu32TaskNumber);
    }
    // The handle is dropped at the end of the list and on errors alike, so a further call with it
    // finds nothing.
    if (code != 0) {
        m_handles->Remove(u64Handle, CallerConnection());
    }
    return code;
}

// Reads one row through a temporary handle and sends it out. A wide or missing filter still sends
// only the first matching row. When no row matches, nothing is sent and the answer is still 0.
RESULT64 CHVKTaskSvr::BroadcastStatus(const _tagTaskStausFilter* which)
{
    CTaskOnPcGetHandle probe;
    if (which) {
        probe.filter = *which;
    }
    _tagHVK_TASK_STATUS record{};
    uint32_t count = 1;
    if (QueryTaskStates(&probe, &record, &count) == 0 && count == 1) {
        PostStatus(record);
    }
    return 0;
}

// The target names no computer, unlike the run and enable messages. The result is ignored, so a
// change nobody receives does not fail the call that caused it.
void CHVKTaskSvr::PostStatus(const _tagHVK_TASK_STATUS& record)
{
    CCmdTarget target(m_centre.Get(), CMD_MODE_TASK, nullptr, nullptr, false);
    target.Call(u"NotifyStatusChanged", CCmdArg::Records(u"pChanged", &record, CMD_FLAG_IN));
}

// Returns all states of the listed computers in one answer, without a handle. Either every row
// fits or none is written; in the latter case *pu32TaskNumber tells the room needed. A caller may
// pass room 0 to learn that number, but pTasks must not be null even then.
RESULT64 CHVKTaskSvr::GetTasksOnPCs(const NETHOSTID* pPCs, uint32_t u32NumerOfPC, _tagHVK_TASK_STATUS* pTasks,
                                    uint32_t* pu32TaskNumber)
{
    if (!pPCs || u32NumerOfPC == 0 || u32NumerOfPC > kMaxPcsPerCall || !pTasks || !pu32TaskNumber) {
        return HVK_RAISE_CODE(TASK_E_ONPCS_ARGS);
    }
    const uint32_t room = *pu32TaskNumber;
    *pu32TaskNumber = 0;
    CQueryVector<StateRow> rows;
    // Splits the list so that no statement binds more than 500 values: 1200 computers take three
    // statements of 500, 500 and 200. The rows of all statements gather in the same vector.
    for (uint32_t first = 0; first < u32NumerOfPC; first += kPcsPerStatement) {
        const uint32_t end = std::min<uint32_t>(u32NumerOfPC, first + kPcsPerStatement);
        std::u16string sql = kStateColumns;
        sql += u"task.task_id = task_deploy.task_id and task_deploy.comupter_id in (";
        DbValues values;
        values.reserve(end - first);
        for (uint32_t i = first; i < end; ++i) {
            // One question mark for each computer, with a comma before all but the first: three
            // computers give "?, ?, ?".
            sql += i == first ? u"?" : u", ?";
            values.emplace_back(HostIdText(pPCs[i]));
        }
        sql += u") order by task_deploy.id asc";
        // Unlike the paged queries, a failure here fails the whole call, as a list lacking some
        // computers would look complete. The count has already been set to 0.
        if (m_db.Query(sql.c_str(), &rows, values) != 0) {
            return HVK_RAISE_CODE(TASK_E_ONPCS_QUERY);
        }
    }
    if (rows.size() > room) {
        // The room needed, for the caller's second call: an answer, not a failure.
        *pu32TaskNumber = static_cast<uint32_t>(rows.size());
        return TASK_E_ONPCS_ROOM;
    }
    // Each statement sorted only its own rows, so after several statements the whole must be
    // sorted again to be in id order.
    std::sort(rows.begin(), rows.end(), [](const StateRow* a, const StateRow* b) { return a->id < b->id; });
    uint32_t n = 0;
    for (const auto* row : rows) {
        FillStatus(*row, pTasks[n++]);
    }
    *pu32TaskNumber = n;
    return 0;
}

// Reads the counter alone, without a database query, so it is cheap to call often.
RESULT64 CHVKTaskSvr::GetTaskStatesVersion(uint64_t* pu64Version)
{
    if (!pu64Version) {
        return HVK_RAISE_CODE(TASK_E_VERSION_ARGS);
    }
    *pu64Version = m_statesVersion.load();
    return 0;
}

// Gives a start value in microseconds of wall-clock time. Two starts 2 seconds apart differ by
// 2000000, so a later start gets a higher value as long as the clock is not set back.
uint64_t CHVKTaskSvr::StartVersion()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}
