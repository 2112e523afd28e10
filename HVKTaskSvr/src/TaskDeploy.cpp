// Deploying tasks to computers and withdrawing them.
#include <openssl/crypto.h>

#include <cstring>
#include <map>
#include <vector>

#include "HVKTaskSvr.h"
#include "TaskRows.h"
#include "TaskSecrets.h"
#include "TaskStateRow.h"
#include "cmd/CmdRequest.h"
#include "interfaces/IHVKLog.h"
#include "interfaces/StoredCredential.h"

namespace {

constexpr RESULT64 TASK_E_DEPLOY_ARGS = 0x2BD0002;
constexpr RESULT64 TASK_E_DEPLOY_NO_TASK = 0x2C60300;
constexpr RESULT64 TASK_E_ADD_ROWS_ARGS = 0x2DA0002;
constexpr RESULT64 TASK_E_PUSH_ARGS = 0x46D0002;
constexpr RESULT64 TASK_E_PUSH_NO_DOCUMENT = 0x4720001;
constexpr RESULT64 TASK_E_PUSH_NO_DECODER = 0x4A40006;
constexpr RESULT64 TASK_E_PUSH_NO_ROW = 0x4AA0301;
constexpr RESULT64 TASK_E_ALL_NOWHERE = 0x4510075;
constexpr RESULT64 TASK_E_UNDEPLOY_ARGS = 0x3310002;
constexpr RESULT64 TASK_E_REMOVE_ROWS_ARGS = 0x2F50002;
constexpr RESULT64 TASK_E_REMOVE_ROWS_NO_TASK = 0x2FE0300;

// One stored credential decoded into a 260-unit buffer.
RESULT64 DecodeAccount(PFN_ConvertFromPsw decode, const std::u16string& stored, std::u16string& clear)
{
    char16_t buffer[260] = {};
    uint32_t capacity = 260;
    const RESULT64 r = decode(stored.c_str(), static_cast<uint32_t>(stored.size()), buffer, &capacity);
    if (r == 0) {
        clear.assign(buffer);
    }
    std::u16string wipe(buffer, 260);
    WipeText(wipe);
    std::memset(buffer, 0, sizeof buffer);
    return r;
}

void SetPartial(CTaskOpLog* record)
{
    if (record) {
        JsonSetInt((*record)[u"result"], OPLOG_RESULT_PARTIAL);
    }
}

// Entry `position` of the record's computer list.
void WriteEntry(CTaskOpLog* record, const char16_t* list, size_t position, const std::u16string& name,
                RESULT64 code)
{
    if (!record) {
        return;
    }
    CJsonRef entry = (*record)[list][static_cast<int>(position)];
    JsonSetString(entry[u"pcname"], name);
    JsonSetInt64(entry[u"result"], static_cast<int64_t>(code));
}

// The entry of a computer the operation was done for; its failure leaves the operation
// done with failures on some computers.
void ListEntry(CTaskOpLog* record, const char16_t* list, size_t position, const std::u16string& name,
               RESULT64 code)
{
    WriteEntry(record, list, position, name, code);
    if (code != 0) {
        SetPartial(record);
    }
}

// The computers' ids as one JSON array text, bound as one value and read back in the
// statement with json_each (whose key is the position in the list).
std::u16string ComputerIdList(const NETHOSTID* computers, uint32_t count)
{
    JsonValue ids = JsonValue::array();
    for (uint32_t i = 0; i < count; ++i) {
        ids.push_back(JsonFromWide(HostIdText(computers[i])));
    }
    return JsonDump(ids);
}

// One listed computer's deployment row of the task, with its task's columns (when the task
// row is there) and its Station columns (when the computer is registered).
struct PushRow {
    bool found = false;
    StateRow state;
    bool hasTask = false, hasStation = false;
    std::u16string userName, userKey, computerName;
};

std::u16string ColumnText(const IDbRow& row, int column)
{
    size_t units = 0;
    const char16_t* text = row.Text16(column, &units);
    return text ? std::u16string(text, units) : std::u16string();
}

// A row of kPushRowsSql into its computer's place (context: std::vector<PushRow>); read typed,
// with no number written as text and read back.
int OnPushRow(void* context, const IDbRow& row)
{
    try {
        auto& rows = *static_cast<std::vector<PushRow>*>(context);
        const int64_t position = row.Int64(0);
        if (position < 0 || static_cast<uint64_t>(position) >= rows.size() || rows[position].found) {
            return 0;
        }
        PushRow& r = rows[position];
        r.found = true;
        r.state.id = static_cast<uint64_t>(row.Int64(1));
        r.state.taskId = ColumnText(row, 2);
        r.state.computerId = ColumnText(row, 3);
        r.state.version = static_cast<uint64_t>(row.Int64(4));
        r.state.status = static_cast<uint32_t>(row.Int64(5));
        r.state.lastExcute = static_cast<uint64_t>(row.Int64(6));
        r.state.lastResult = static_cast<uint32_t>(row.Int64(7));
        r.state.running = static_cast<uint32_t>(row.Int64(8));
        r.state.name = ColumnText(row, 9);
        r.state.type = static_cast<uint32_t>(row.Int64(10));
        r.state.taskVersion = static_cast<uint64_t>(row.Int64(11));
        r.state.stateSvr = static_cast<uint32_t>(row.Int64(12));
        r.hasTask = row.Int64(13) != 0;
        r.hasStation = row.Int64(14) != 0;
        r.userName = ColumnText(row, 15);
        r.userKey = ColumnText(row, 16);
        r.computerName = ColumnText(row, 17);
    } catch (...) {
        return 1;
    }
    return 0;
}

// The accounts of one push, each stored form decoded once: computers often share an account.
// The clear texts are wiped when the push is done.
class AccountDecoder {
public:
    explicit AccountDecoder(PFN_ConvertFromPsw decode) : m_decode(decode) {}
    ~AccountDecoder()
    {
        for (auto& entry : m_decoded) {
            WipeText(entry.second.clear);
        }
    }
    AccountDecoder(const AccountDecoder&) = delete;
    AccountDecoder& operator=(const AccountDecoder&) = delete;

    RESULT64 Decode(const std::u16string& stored, std::u16string& clear)
    {
        auto found = m_decoded.find(stored);
        if (found == m_decoded.end()) {
            found = m_decoded.emplace(stored, Decoded()).first;
            found->second.code = DecodeAccount(m_decode, stored, found->second.clear);
        }
        if (found->second.code == 0) {
            clear = found->second.clear;
        }
        return found->second.code;
    }

private:
    struct Decoded {
        RESULT64 code = 0;
        std::u16string clear;
    };
    PFN_ConvertFromPsw m_decode;
    std::map<std::u16string, Decoded> m_decoded;
};

// Bound values: the computers' id list (ComputerIdList), the task id. "cross join" keeps the
// list as the outer loop, each computer one look-up by the unique pair; the planner left to
// itself walks the task's rows and scans the whole list for each (N x N).
const char16_t kPushRowsSql[] =
    u"select pc.key, task_deploy.id, task_deploy.task_id, task_deploy.comupter_id, task_deploy.version, "
    u"task_deploy.status, task_deploy.last_excute, task_deploy.last_result, task_deploy.running, task.name2, "
    u"task.type, task.version, task_deploy.state_svr, task.task_id is not null, Station.HOSTID is not null, "
    u"Station.UserName, Station.UserKey, Station.ComputerName "
    u"from json_each(?) as pc cross join task_deploy on task_deploy.task_id = ? and task_deploy.comupter_id = pc.value "
    u"left join task on task.task_id = task_deploy.task_id "
    u"left join Station on Station.HOSTID = task_deploy.comupter_id";

}  // namespace

RESULT64 CHVKTaskSvr::Deploy(NETHOSTID TaskID, const NETHOSTID* pPCToDeploy, uint32_t u32NumerOfPC)
{
    std::unique_ptr<CTaskOpLog> record = OpenRecord(LOG_OP_DEPLOY_TASK);
    RESULT64 code = 0;
    do {
        if (!pPCToDeploy || u32NumerOfPC == 0) {
            code = HVK_RAISE_CODE(TASK_E_DEPLOY_ARGS);
            break;
        }
        CQueryVector<CDBItem_2<std::u16string, std::u16string>> rows;
        m_db.Query(u"select task_id, name2 from task where task_id = ?", &rows, {DbValue(HostIdText(TaskID))});
        if (HostIdEmpty(&TaskID) || rows.empty()) {
            code = HVK_RAISE_CODE(TASK_E_DEPLOY_NO_TASK);
            break;
        }
        JsonSetString((*record)[u"taskid"], rows[0]->m_v1);
        JsonSetString((*record)[u"taskname"], rows[0]->m_v2);
        code = AddDeployRows(TaskID, pPCToDeploy, u32NumerOfPC, record.get());
    } while (false);
    record->SetResult(code);
    return code;
}

DbStatement CHVKTaskSvr::DeployRowsStatement(NETHOSTID taskId, const NETHOSTID* computers, uint32_t count)
{
    // One statement for the whole deployment: one commit, however many computers, instead
    // of a durable commit per computer. A computer that already has a row keeps it (the
    // pair is unique); an unknown computer gets none.
    return {u"insert or ignore into task_deploy(task_id, comupter_id, last_excute, last_result, version, running, "
            u"status) select ?, pc.value, 0, -1, 0, 0, 0 from json_each(?) as pc "
            u"where exists (select 1 from Station where HOSTID = pc.value) order by pc.key",
            {DbValue(HostIdText(taskId)), DbValue(ComputerIdList(computers, count))}};
}

RESULT64 CHVKTaskSvr::AddDeployRows(NETHOSTID taskId, const NETHOSTID* computers, uint32_t count, CTaskOpLog* record)
{
    if (!computers || count == 0) {
        return HVK_RAISE_CODE(TASK_E_ADD_ROWS_ARGS);
    }
    // The one statement writes every row or none: when it fails (another writer held the
    // database past the wait), nothing is pushed and the caller learns why.
    const DbStatement rows = DeployRowsStatement(taskId, computers, count);
    const RESULT64 written = m_db.Exec(rows.sql, false, rows.values);
    if (written != 0) {
        return HVK_RAISE_CODE(written);
    }
    NoteStatesChanged();
    return PushTaskToPC(taskId, computers, count, true, record);
}

RESULT64 CHVKTaskSvr::PushTaskToPC(NETHOSTID taskId, const NETHOSTID* computers, uint32_t count, bool skipCurrent,
                                   CTaskOpLog* record)
{
    if (!computers || count == 0) {
        return HVK_RAISE_CODE(TASK_E_PUSH_ARGS);
    }
    std::vector<uint8_t> text;
    uint64_t version = 0;
    bool found = false;
    const RESULT64 code = ReadStoredDocument(taskId, text, &version, &found);
    if (!found) {
        return HVK_RAISE_CODE(TASK_E_PUSH_NO_DOCUMENT);
    }
    // A stored document that cannot be read answers with the reader's code (logged there).
    if (code != 0) {
        return code;
    }
    if (text.empty()) {
        return HVK_RAISE_CODE(TASK_E_PUSH_NO_DOCUMENT);
    }
    auto decode = reinterpret_cast<PFN_ConvertFromPsw>(LoadProc(HVK_NODEMGR_MODULE, "ConvertFromPsw"));
    const std::u16string documentText = DocumentText(text.data(), static_cast<uint32_t>(text.size()));
    CJBuilder document(documentText.c_str(), static_cast<unsigned>(documentText.size() * 2));
    // Every listed computer's row in one statement, found again by position: a statement
    // per computer was most of a deployment's cost.
    std::vector<PushRow> rows(count);
    if (m_db) {
        m_db.Get()->QueryTyped(kPushRowsSql, &OnPushRow, &rows,
                               {DbValue(ComputerIdList(computers, count)), DbValue(HostIdText(taskId))});
    }
    AccountDecoder accounts(decode);

    for (uint32_t i = 0; i < count; ++i) {
        const PushRow* row = rows[i].found ? &rows[i] : nullptr;
        // The consoles see the computer's current state of this task first.
        if (row && row->hasTask) {
            _tagHVK_TASK_STATUS status;
            FillStatus(row->state, status);
            PostStatus(status);
        }
        if (!row || !row->hasStation) {
            ListEntry(record, u"deploypclist", i, std::u16string(), TASK_E_PUSH_NO_ROW);
            continue;
        }
        if (skipCurrent && row->state.version == version) {
            continue;
        }
        RESULT64 result = 0;
        std::u16string user, password;
        if (!decode) {
            result = TASK_E_PUSH_NO_DECODER;
        } else {
            result = accounts.Decode(row->userName, user);
            if (result == 0) {
                result = accounts.Decode(row->userKey, password);
            }
        }
        if (result == 0) {
            CJBuilder copy(document);
            JsonSetString(copy[u"executorname"], user);
            JsonSetString(copy[u"executorpassword"], password);
            std::vector<uint8_t> bytes = DocumentBytes(copy.Value());
            const uint32_t length = static_cast<uint32_t>(bytes.size());
            CCmdTarget target(m_centre.Get(), CMD_MODE_TASK, &computers[i], &computers[i], false);
            result = target.Call(u"UpdateTask", CCmdArg::Bytes(u"pTask", bytes.data(), CMD_FLAG_IN, length),
                                 CCmdArg(u"u32BytesOfTask", length, CMD_FLAG_IN),
                                 CCmdArg(u"u64Version", version, CMD_FLAG_IN));
            // The clear account lived only in this copy and its text.
            JsonSetString(copy[u"executorpassword"], u"");
            if (!bytes.empty()) {
                OPENSSL_cleanse(bytes.data(), bytes.size());
            }
        }
        WipeText(password);
        WipeText(user);
        ListEntry(record, u"deploypclist", i, row->computerName, result);
    }
    return 0;
}

RESULT64 CHVKTaskSvr::PushTaskToAllPCs(NETHOSTID taskId)
{
    Rows1S rows;
    m_db.Query(u"select comupter_id from task_deploy where task_id = ?", &rows, {DbValue(HostIdText(taskId))});
    if (rows.empty()) {
        return HVK_RAISE_CODE(TASK_E_ALL_NOWHERE);
    }
    std::vector<NETHOSTID> computers;
    computers.reserve(rows.size());
    for (const auto* row : rows) {
        computers.push_back(MakeHostId(row->m_v1));
    }
    return PushTaskToPC(taskId, computers.data(), static_cast<uint32_t>(computers.size()), true, nullptr);
}

RESULT64 CHVKTaskSvr::UnDeploy(const NETHOSTID* pTaskID, const NETHOSTID* pPCToUnDeploy, uint32_t u32NumerOfPC,
                               bool bRemoveImages)
{
    const bool hasTask = !HostIdEmpty(pTaskID);
    const bool hasList = pPCToUnDeploy && u32NumerOfPC > 0;
    if (!hasTask && !hasList) {
        return HVK_RAISE_CODE(TASK_E_UNDEPLOY_ARGS);
    }
    // The first failure is the answer: a console told "done" would believe the task left
    // computers that still hold it.
    RESULT64 first = 0;
    const auto note = [&first](RESULT64 code) {
        if (first == 0) {
            first = code;
        }
    };
    if (hasTask && hasList) {
        note(RemoveDeployRows(pTaskID, pPCToUnDeploy, u32NumerOfPC, bRemoveImages));
    } else if (hasTask) {
        Rows1S rows;
        m_db.Query(u"select comupter_id from task_deploy where task_id = ?", &rows, {DbValue(HostIdText(*pTaskID))});
        for (const auto* row : rows) {
            if (!row->m_v1.empty()) {
                const NETHOSTID computer = MakeHostId(row->m_v1);
                note(RemoveDeployRows(pTaskID, &computer, 1, bRemoveImages));
            }
        }
    } else {
        for (uint32_t i = 0; i < u32NumerOfPC; ++i) {
            if (HostIdEmpty(&pPCToUnDeploy[i])) {
                continue;
            }
            Rows1S rows;
            m_db.Query(u"select task_id from task_deploy where comupter_id = ?", &rows,
                       {DbValue(HostIdText(pPCToUnDeploy[i]))});
            for (const auto* row : rows) {
                if (!row->m_v1.empty()) {
                    const NETHOSTID task = MakeHostId(row->m_v1);
                    note(RemoveDeployRows(&task, &pPCToUnDeploy[i], 1, bRemoveImages));
                }
            }
        }
    }
    return first;
}

RESULT64 CHVKTaskSvr::RemoveDeployRows(const NETHOSTID* taskId, const NETHOSTID* computers, uint32_t count,
                                       bool bRemoveImages)
{
    if (!computers || count == 0) {
        return HVK_RAISE_CODE(TASK_E_REMOVE_ROWS_ARGS);
    }
    const std::u16string task = HostIdEmpty(taskId) ? std::u16string() : HostIdText(*taskId);
    CQueryVector<CDBItem_2<std::u16string, uint32_t>> rows;
    m_db.Query(u"select name2, type from task where task_id = ?", &rows, {DbValue(task)});
    if (task.empty() || rows.empty()) {
        return HVK_RAISE_CODE(TASK_E_REMOVE_ROWS_NO_TASK);
    }
    if (rows[0]->m_v2 & TASKTYPE_SINGLE_MACHINE) {
        return RemoveTask(*taskId, bRemoveImages);
    }
    std::unique_ptr<CTaskOpLog> record = OpenRecord(LOG_OP_UNDEPLOY_TASK);
    JsonSetString((*record)[u"taskid"], task);
    JsonSetString((*record)[u"taskname"], rows[0]->m_v1);
    // The registered computers of the list, by their position in it; the others are
    // skipped (nothing deleted, sent or recorded). "cross join": the list is the outer loop.
    const std::u16string ids = ComputerIdList(computers, count);
    CQueryVector<CDBItem_2<uint32_t, std::u16string>> known;
    RESULT64 code = m_db.Query(u"select pc.key, Station.ComputerName from json_each(?) as pc "
                               u"cross join Station on Station.HOSTID = pc.value where pc.value <> '' order by pc.key",
                               &known, {DbValue(ids)});
    if (code == 0 && !known.empty()) {
        // One statement for the whole list: the rows all go, or (another writer held the
        // database past the wait) all stay, and then no computer is told to drop the task.
        code = m_db.Exec(u"delete from task_deploy where task_id = ? and comupter_id in (select pc.value from "
                         u"json_each(?) as pc cross join Station on Station.HOSTID = pc.value)",
                         false, {DbValue(task), DbValue(ids)});
    }
    if (code != 0) {
        code = HVK_RAISE_CODE(code);
        for (const auto* computer : known) {
            WriteEntry(record.get(), u"undeploypclist", computer->m_v1, computer->m_v2, code);
        }
        record->SetResult(code);
        return code;
    }
    if (!known.empty()) {
        NoteStatesChanged();
    }
    for (const auto* computer : known) {
        const RESULT64 posted = PostRemoveTask(computers[computer->m_v1], *taskId, bRemoveImages);
        ListEntry(record.get(), u"undeploypclist", computer->m_v1, computer->m_v2, posted);
    }
    record->SetResult(0);
    return 0;
}
