// Keeping computers in step with their tasks, their state reports, and the start-up upgrade.
#include <cstddef>
#include <cstring>
#include <string>

#include "CallContext.h"
#include "ComputerCallLimits.h"
#include "HVKTaskSvr.h"
#include "RefusalLog.h"
#include "SchemeUpgrade.h"
#include "TaskRows.h"
#include "WriteLog.h"
#include "cmd/CmdPacket.h"
#include "cmd/CmdReceiver.h"

namespace {

constexpr RESULT64 TASK_E_LOAD_NO_HANDLE = 0x4C00002;
constexpr RESULT64 TASK_E_CHECK_NOT_SENDER = MakeResult(0x3F0, KIND_TASK_NOT_PERMITTED);
constexpr RESULT64 TASK_E_NOTIFY_ARGS = MakeResult(0x420, KIND_BAD_ARGUMENT);
constexpr RESULT64 TASK_E_NOTIFY_NOT_SENDER = MakeResult(0x421, KIND_TASK_NOT_PERMITTED);

// A copy of one query row that CheckUpdates can erase once it is matched. The version is the
// task's current one, not the one noted in task_deploy. stateSvr is the enable state wanted here,
// stateCli the one the computer last reported; 0 means enabled and 1 disabled.
struct DeployedRow {
    std::u16string taskId;
    uint64_t version = 0;
    uint32_t stateSvr = 0;
    uint32_t stateCli = 0;
};

}  // namespace

// Picks the size limit by the function name inside the packet. The length is tested before the
// name is read at its offset, so a null or too short packet gets 0, as does any other function.
uint32_t tasksvr::ComputerCallLimit(const void* packet, uint32_t bytes)
{
    if (!packet || bytes < CMD_HEADER_SIZE) {
        return 0;
    }
    const uint8_t* function = static_cast<const uint8_t*>(packet) + CMD_OFF_FUNCTION;
    if (CmdNameEquals(function, u"CheckUpdates")) {
        return kMaxCheckUpdatesBytes;
    }
    if (CmdNameEquals(function, u"NotifyStatusChanged")) {
        return kMaxNotifyStatusBytes;
    }
    return 0;
}

// Checks that the computer named in the packet is the one behind the connection, using the raw
// parameter. Any function other than CheckUpdates is treated as NotifyStatusChanged, so a further
// computer call needs its own branch here.
RESULT64 CHVKTaskSvr::CheckComputerSender(uint64_t connection, const CCmdReceiver& receiver,
                                          const char16_t* function) const
{
    const bool check = CmdNamesEqualNoCase(function, u"CheckUpdates");
    const RESULT64 refused = check ? TASK_E_CHECK_NOT_SENDER : TASK_E_NOTIFY_NOT_SENDER;
    // Where the sender's id lies: the "PCID" record itself, or inside the status record.
    const char16_t* record = check ? u"PCID" : u"pChanged";
    // For CheckUpdates the id is the whole parameter; for a status it lies at the offset of PCID
    // within the larger record. The exact size is demanded below, so offset plus id stays inside
    // the data.
    const size_t offset = check ? 0 : offsetof(_tagHVK_TASK_STATUS, PCID);
    const size_t size = check ? sizeof(NETHOSTID) : sizeof(_tagHVK_TASK_STATUS);
    CCmdReceiver::Param param;
    NETHOSTID sender{};
    // Anyone may send these: a refusal's line is counted per source address.
    if (!receiver.FindParam(record, &param) || !param.hasData || param.inReply || param.size != size) {
        // A malformed status is a bad argument, while a malformed PCID counts as not being the
        // sender.
        const RESULT64 code = check ? refused : TASK_E_NOTIFY_ARGS;
        return RaiseRefusal(__FILE__, ResultPlace(code), code, ConnectionSource(m_centre.Get(), connection));
    }
    // Copied bytewise because data inside a packet need not be aligned for the type.
    std::memcpy(&sender, param.data + offset, sizeof sender);
    // An empty id is refused before the centre is asked, and without a centre no sender can be
    // confirmed.
    if (HostIdEmpty(&sender) || !m_centre || m_centre->CheckConnection(connection, &sender) != 0) {
        return RaiseRefusal(__FILE__, ResultPlace(refused), refused, ConnectionSource(m_centre.Get(), connection));
    }
    return 0;
}

// Brings one computer in step by comparing its report with its rows. With rows for A at version 2
// and B at version 1, and a report of A at version 1 and C, it pushes A, has C removed and pushes
// B. The outcomes of these calls are not looked at, since the next check compares again.
RESULT64 CHVKTaskSvr::CheckUpdates(NETHOSTID PCID, const _tagTaskCheckInfo* pTaskCheck, uint32_t u32TaskNumber)
{
    if (!SenderIs(PCID)) {
        return HVK_RAISE_CODE(TASK_E_CHECK_NOT_SENDER);
    }
    CQueryVector<CDBItem_4<std::u16string, uint64_t, uint32_t, uint32_t>> result;
    const RESULT64 queried = m_db.Query(
        u"select task_deploy.task_id, task.version, task_deploy.state_svr, task_deploy.state_cli from task, "
        u"task_deploy where task_deploy.comupter_id = ? and task.task_id = task_deploy.task_id",
        &result, {DbValue(HostIdText(PCID))});
    if (queried != 0) {
        // Without the computer's rows every reported task would look withdrawn: send nothing,
        // the next check repeats the comparison.
        return 0;
    }
    std::vector<DeployedRow> rows;
    for (const auto* r : result) {
        rows.push_back(DeployedRow{r->m_v1, r->m_v2, r->m_v3, r->m_v4});
    }
    // The state kept here wins over the computer's. With stateSvr 0 and stateCli 1 the task is
    // enabled there; with 1 and 0 it is disabled.
    auto reconcileEnable = [&](const DeployedRow& row) {
        if (row.stateSvr != row.stateCli) {
            ForwardEnable(MakeHostId(row.taskId), &PCID, 1, row.stateSvr == 0);
        }
    };
    uint32_t removals = 0;
    uint32_t removalsLeft = 0;
    if (pTaskCheck) {
        for (uint32_t i = 0; i < u32TaskNumber; ++i) {
            const _tagTaskCheckInfo& entry = pTaskCheck[i];
            const std::u16string reported = HostIdText(entry.TaskID);
            auto match = rows.end();
            for (auto it = rows.begin(); it != rows.end(); ++it) {
                if (CmdNamesEqualNoCase(it->taskId.c_str(), reported.c_str())) {
                    match = it;
                    break;
                }
            }
            if (match == rows.end()) {
                // Caps the removals one report can cause; the excess is counted for the log line
                // at the end. The images are left alone, as removeImages is false.
                if (removals < tasksvr::kMaxRemovalsPerCheck) {
                    PostRemoveTask(PCID, entry.TaskID, false);
                    ++removals;
                } else {
                    ++removalsLeft;
                }
                continue;
            }
            // The stored id: the computer may report it in another letter case.
            const NETHOSTID stored = MakeHostId(match->taskId);
            // Any difference counts, not just an older version: a computer that reports a higher
            // number is sent the stored document too.
            if (match->version != entry.u64Version) {
                PushTaskToPC(stored, &PCID, 1, false, nullptr);
            }
            reconcileEnable(*match);
            // Erasing matched rows leaves those the computer did not report for the loop below.
            // The iterator is invalid afterwards, so this has to come last.
            rows.erase(match);
        }
    }
    // These tasks are deployed here but were absent from the report, so they are sent. With a null
    // pTaskCheck nothing was matched and every row is pushed.
    for (const DeployedRow& row : rows) {
        const NETHOSTID stored = MakeHostId(row.taskId);
        PushTaskToPC(stored, &PCID, 1, false, nullptr);
        reconcileEnable(row);
    }
    if (removalsLeft != 0) {
        // The computer still holds them; its next check removes the next ones. Counted per
        // address: the computer decides how often it checks.
        const std::string source = ConnectionSource(m_centre.Get(), CurrentTaskCall().connection);
        if (const uint64_t count = RefusalToWrite(source, tasksvr::TASK_E_REMOVALS_LEFT)) {
            WriteLog(u"[HVKTaskSvr] %s reported %u tasks not deployed to it; %u removed, %u left for its next check "
                     u"(%I64u times from there so far)\n",
                     HostIdText(PCID).c_str(), removals + removalsLeft, removals, removalsLeft,
                     static_cast<unsigned long long>(count));
        }
    }
    return 0;
}

// Writes a computer's report into its deployment row and passes the change on to the consoles. A
// field with all bits set means "not given" and keeps its column. A report with just status 8
// given becomes "update task_deploy set status = ?, state_cli = ? where task_id = ? and
// comupter_id = ?".
RESULT64 CHVKTaskSvr::NotifyStatusChanged(const _tagHVK_TASK_STATUS* pChanged)
{
    if (!pChanged) {
        return HVK_RAISE_CODE(TASK_E_NOTIFY_ARGS);
    }
    _tagHVK_TASK_STATUS status;
    // The sender check and the update both work on this one copy.
    std::memcpy(&status, pChanged, sizeof status);
    if (!SenderIs(status.PCID)) {
        return HVK_RAISE_CODE(TASK_E_NOTIFY_NOT_SENDER);
    }
    std::u16string sql = u"update task_deploy set ";
    DbValues values;
    if (status.u64Version != ~0ull) {
        sql += u"version = ?, ";
        values.emplace_back(static_cast<int64_t>(status.u64Version));
    }
    if (status.u64LastExcute != ~0ull) {
        sql += u"last_excute = ?, ";
        values.emplace_back(static_cast<int64_t>(status.u64LastExcute));
    }
    if (status.u32LastResult != 0xFFFFFFFFu) {
        sql += u"last_result = ?, ";
        values.emplace_back(static_cast<int32_t>(status.u32LastResult));
    }
    if (status.u32Running != 0xFFFFFFFFu) {
        sql += u"running = ?, ";
        values.emplace_back(status.u32Running);
    }
    if (status.u32Status != 0xFFFFFFFFu) {
        sql += u"status = ?, ";
        values.emplace_back(status.u32Status);
    }
    // state_cli is written on every report, which also gives the trailing comma of the optional
    // parts an assignment to precede. The values are bound by position and have to be added in the
    // order of the placeholders.
    sql += u"state_cli = ? where task_id = ? and comupter_id = ?";
    values.emplace_back((status.u32Flags & TASKFLAG_DISABLED) ? 1 : 0);
    values.emplace_back(HostIdText(status.TaskID));
    values.emplace_back(HostIdText(status.PCID));
    m_db.Exec(sql.c_str(), false, values);
    NoteStatesChanged();
    // Both ids are set, which narrows the broadcast to the one deployment that changed.
    _tagTaskStausFilter filter{};
    filter.PCID = status.PCID;
    filter.TaskID = status.TaskID;
    BroadcastStatus(&filter);
    return 0;
}

// Walks through all tasks one at a time and rewrites the documents that UpgradeTaskScheme changes.
// A task that cannot be read is skipped, so it does not keep the others from being upgraded.
RESULT64 CHVKTaskSvr::LoadTasks()
{
    CTaskGetHandle handle;
    std::vector<uint8_t> buffer;
    for (;;) {
        _tagHVK_TASK_BASE task{};
        // Goes in as the room available and comes out as the number delivered, so it is set anew
        // for each page.
        uint32_t count = 1;
        if (QueryAllTaskPage(&handle, &task, &count) != 0 || count != 1) {
            break;
        }
        NETHOSTID id{};
        std::memcpy(id.id, task.TaskID, sizeof id.id);
        uint32_t size = 0;
        // The first call passes no buffer and is expected to be refused as too small, which yields
        // the size. Any other answer, or a size of 0, leaves nothing to read.
        if (!IsKind(ReadTaskDetail(id, nullptr, &size, nullptr), KIND_BUFFER_TOO_SMALL) || size == 0) {
            continue;
        }
        buffer.assign(size, 0);
        if (ReadTaskDetail(id, buffer.data(), &size, nullptr) != 0) {
            continue;
        }
        const std::u16string text = DocumentText(buffer.data(), size);
        CJBuilder document(text.c_str(), static_cast<unsigned>(text.size() * 2));
        bool changed = false;
        UpgradeTaskScheme(document, &changed);
        // Unchanged documents are not written back. The write goes through WriteTask with push
        // false, so nothing is sent to the computers from here.
        if (changed && document.GetByteSize() > 0) {
            WriteTask(reinterpret_cast<const uint8_t*>(document.GetText()),
                      static_cast<uint32_t>(document.GetByteSize()), false);
        }
    }
    (void)TASK_E_LOAD_NO_HANDLE;
    return 0;
}
