// Creating, replacing and removing stored tasks.
#include <cstring>

#include "HVKTaskSvr.h"
#include "TaskDocument.h"
#include "TaskRows.h"
#include "TaskUsage.h"
#include "cmd/CmdRequest.h"
#include "cmd/TaskDetailPack.h"
#include "interfaces/IHVKLog.h"

namespace {

// CreateTask and WriteTask can fail for the same reasons but have separate codes, so a code alone
// tells which of the two refused. The helpers they share therefore take the codes as arguments.
constexpr RESULT64 TASK_E_CONFLICT_ARGS = 0x740002;
constexpr RESULT64 TASK_E_ID_IN_USE = 0x810303;
constexpr RESULT64 TASK_E_NAME_IN_USE = 0x840303;
constexpr RESULT64 TASK_E_NAME_ON_COMPUTER = 0x8C0303;
constexpr RESULT64 TASK_E_CREATE_ARGS = 0x9F0002;
constexpr RESULT64 TASK_E_CREATE_ID = 0xA70002;
constexpr RESULT64 TASK_E_CREATE_TYPE = 0xA80002;
constexpr RESULT64 TASK_E_CREATE_NAME = 0xA90002;
constexpr RESULT64 TASK_E_CREATE_PACK = 0xBE0004;
constexpr RESULT64 TASK_E_WRITE_ARGS = 0xDE0002;
constexpr RESULT64 TASK_E_WRITE_ID = 0xE60002;
constexpr RESULT64 TASK_E_WRITE_TYPE = 0xE70002;
constexpr RESULT64 TASK_E_WRITE_NAME = 0xE80002;
constexpr RESULT64 TASK_E_WRITE_NO_DEPLOY = 0xFA0002;
constexpr RESULT64 TASK_E_WRITE_PACK = 0x1010004;
constexpr RESULT64 TASK_E_WRITE_NO_TASK = 0x10D0300;
constexpr RESULT64 TASK_E_REMOVE_NO_TASK = 0x1360300;

bool SameNoCase(const std::u16string& a, const std::u16string& b) { return CmdNamesEqualNoCase(a.c_str(), b.c_str()); }

// Must not be asked about TaskDocField::None: that would fall into the default and come back as
// the name error. ReadFields tests for None first.
RESULT64 FieldError(TaskDocField field, RESULT64 id, RESULT64 type, RESULT64 name)
{
    switch (field) {
    case TaskDocField::Id:
        return HVK_RAISE_CODE(id);
    case TaskDocField::BackupType:
        return HVK_RAISE_CODE(type);
    default:
        return HVK_RAISE_CODE(name);
    }
}

void FillRecord(CTaskOpLog& record, const TaskDocFields& fields, const CJBuilder& document)
{
    JsonSetString(record[u"taskid"], fields.id);
    JsonSetString(record[u"taskname"], fields.name);
    JsonAssign(record[u"taskdetail"], RecordCopy(document.Value()));
}

// The fields of a received document, written into the record; a missing one is refused with
// its own code.
RESULT64 ReadFields(CJBuilder& document, CTaskOpLog& record, TaskDocFields& fields, RESULT64 id, RESULT64 type,
                    RESULT64 name)
{
    // A refused document returns before FillRecord, so the operation record gets no id, name or
    // detail from it.
    const TaskDocField failed = ReadTaskDocFields(document, fields);
    if (failed != TaskDocField::None) {
        return FieldError(failed, id, type, name);
    }
    FillRecord(record, fields, document);
    return 0;
}

// The document as it is stored: its bytes, then those packed with their checksum.
RESULT64 PackDocument(CJBuilder& document, const uint8_t* pTask, uint32_t u32BytesOfTask, RESULT64 packFailed,
                      std::vector<uint8_t>& stored, std::u16string& packed, uint64_t& checksum)
{
    // A code from StoredDocumentBytes goes up unchanged; packFailed stands for the packing step
    // alone. The outputs are to be used after a 0 answer.
    const RESULT64 code = StoredDocumentBytes(document, pTask, u32BytesOfTask, stored);
    if (code != 0) {
        return code;
    }
    if (!PackTaskDetail(stored.data(), static_cast<uint32_t>(stored.size()), packed, checksum)) {
        return HVK_RAISE_CODE(packFailed);
    }
    return 0;
}

}  // namespace

// Looks up the tasks that share the id or the name and judges them one by one. A name may be
// shared just between single-machine tasks on different computers: with a single-machine "Daily"
// on PC-A, another "Daily" for PC-B passes, one for PC-A gets TASK_E_NAME_ON_COMPUTER, and one
// without a computer gets TASK_E_NAME_IN_USE. An empty computerID means the same as null.
RESULT64 CHVKTaskSvr::CheckTaskConflict(const char16_t* taskID, const char16_t* name, const char16_t* computerID,
                                        bool isNew)
{
    if (!taskID || !*taskID || !name || !*name) {
        return HVK_RAISE_CODE(TASK_E_CONFLICT_ARGS);
    }
    CQueryVector<CDBItem_3<std::u16string, std::u16string, uint32_t>> rows;
    m_db.Query(u"select task_id, name2, type from task where task_id = ? or name2 = ?", &rows,
               {DbValue(taskID), DbValue(name)});
    for (const auto* row : rows) {
        // Ids are compared without regard to letter case. On an update this row is the very task
        // being written, which cannot conflict with itself.
        if (SameNoCase(row->m_v1, taskID)) {
            if (isNew) {
                return HVK_RAISE_CODE(TASK_E_ID_IN_USE);
            }
            continue;
        }
        // From here on the row shares the name but not the id. A task that is not bound to one
        // machine claims its name everywhere.
        if (!(row->m_v3 & TASKTYPE_SINGLE_MACHINE)) {
            return HVK_RAISE_CODE(TASK_E_NAME_IN_USE);
        }
        // Without a computer to compare, the clash cannot be narrowed down to one machine, so the
        // name counts as taken.
        if (!computerID || !*computerID) {
            return HVK_RAISE_CODE(TASK_E_NAME_IN_USE);
        }
        CQueryVector<CDBItem_1<uint32_t>> count;
        m_db.Query(u"select count(*) from task_deploy where task_id = ? and comupter_id = ?", &count,
                   {DbValue(row->m_v1), DbValue(computerID)});
        if (!count.empty() && count[0]->m_v1 > 0) {
            return HVK_RAISE_CODE(TASK_E_NAME_ON_COMPUTER);
        }
    }
    return 0;
}

// Validates, packs, stores and then pushes, in that order, so a bad document or a conflict is
// refused before anything is written. The one-pass loop lets each step leave with break and still
// reach SetResult, which closes the operation record with the same code the caller gets.
RESULT64 CHVKTaskSvr::CreateTask(const uint8_t* pTask, uint32_t u32BytesOfTask, const NETHOSTID* pPCToDeploy,
                                 uint32_t u32NumerOfPC)
{
    std::unique_ptr<CTaskOpLog> record = OpenRecord(LOG_OP_CREATE_TASK);
    RESULT64 code = 0;
    do {
        // The list and its count have to agree: null with 0 creates without deploying, a list with
        // 3 deploys, but null with 3 or a list with 0 is refused.
        if (!pTask || u32BytesOfTask == 0 || ((pPCToDeploy == nullptr) != (u32NumerOfPC == 0))) {
            code = HVK_RAISE_CODE(TASK_E_CREATE_ARGS);
            break;
        }
        const std::u16string text = DocumentText(pTask, u32BytesOfTask);
        // The length is given in bytes, two for each char16_t: 50 characters make 100.
        CJBuilder document(text.c_str(), static_cast<unsigned>(text.size() * 2));
        TaskDocFields fields;
        code = ReadFields(document, *record, fields, TASK_E_CREATE_ID, TASK_E_CREATE_TYPE, TASK_E_CREATE_NAME);
        if (code != 0) {
            break;
        }
        std::u16string computer;
        // A single-machine task is checked against the first computer of the list; for other tasks
        // the computer stays empty.
        if ((fields.type & TASKTYPE_SINGLE_MACHINE) && pPCToDeploy) {
            computer = HostIdText(pPCToDeploy[0]);
        }
        code = CheckTaskConflict(fields.id.c_str(), fields.name.c_str(), computer.c_str(), true);
        if (code != 0) {
            break;
        }
        std::vector<uint8_t> stored;
        std::u16string packed;
        uint64_t checksum = 0;
        code = PackDocument(document, pTask, u32BytesOfTask, TASK_E_CREATE_PACK, stored, packed, checksum);
        if (code != 0) {
            break;
        }
        // A new task starts at version 1. The name column receives the id; the name from the
        // document goes into name2, the column CheckTaskConflict searches. total_size is the
        // document's size before packing, and the checksum is passed as a signed number, so one
        // with its top bit set is stored negative.
        const DbStatement insertTask{
            u"insert into task(task_id, type, name, name2, version, backupmode, total_size, checksum, detail) "
            u"values(?, ?, ?, ?, 1, ?, ?, ?, ?)",
            {DbValue(fields.id), DbValue(static_cast<int32_t>(fields.type)), DbValue(fields.id),
             DbValue(fields.name), DbValue(fields.backupmode), DbValue(static_cast<uint32_t>(stored.size())),
             DbValue(static_cast<int64_t>(checksum)), DbValue(packed)}};
        const bool deploy = pPCToDeploy && u32NumerOfPC > 0;
        const NETHOSTID taskId = MakeHostId(fields.id);
        if (deploy) {
            // The task and its deployment rows are written together or not at all: a task
            // stored without the rows it was created with would be reported as a failure
            // and yet stay, undeployed.
            code = m_db.ExecBatch({insertTask, DeployRowsStatement(taskId, pPCToDeploy, u32NumerOfPC)});
        } else {
            code = m_db.Exec(insertTask.sql, false, insertTask.values);
        }
        // Runs before the code is looked at, so it is called after a failed write as well.
        NoteStatesChanged();
        if (code != 0) {
            break;
        }
        ReportTaskUsage(document);
        // The task is stored by now, so what the push returns does not change the answer. The
        // record is handed along so that the outcome for each computer can be entered in it.
        if (deploy) {
            PushTaskToPC(taskId, pPCToDeploy, u32NumerOfPC, true, record.get());
        }
    } while (false);
    record->SetResult(code);
    return code;
}

// Updates that come in as a call push the result to the computers; LoadTasks uses WriteTask
// directly in order not to push.
RESULT64 CHVKTaskSvr::UpdateTask(const uint8_t* pTask, uint32_t u32BytesOfTask, uint64_t)
{
    return WriteTask(pTask, u32BytesOfTask, true);
}

// Replaces the stored document of an existing task, using the same steps and helpers as
// CreateTask. It neither adds nor removes deployment rows. With push set, the computers that have
// the task are sent the new document once the update has succeeded.
RESULT64 CHVKTaskSvr::WriteTask(const uint8_t* pTask, uint32_t u32BytesOfTask, bool push)
{
    std::unique_ptr<CTaskOpLog> record = OpenRecord(LOG_OP_UPDATE_TASK);
    RESULT64 code = 0;
    do {
        if (!pTask || u32BytesOfTask == 0) {
            code = HVK_RAISE_CODE(TASK_E_WRITE_ARGS);
            break;
        }
        const std::u16string text = DocumentText(pTask, u32BytesOfTask);
        CJBuilder document(text.c_str(), static_cast<unsigned>(text.size() * 2));
        TaskDocFields fields;
        code = ReadFields(document, *record, fields, TASK_E_WRITE_ID, TASK_E_WRITE_TYPE, TASK_E_WRITE_NAME);
        if (code != 0) {
            break;
        }
        std::u16string computer;
        // The call names no computers, so the one needed for the name check is taken from the
        // task's deployment row. A single-machine task without such a row is refused.
        if (fields.type & TASKTYPE_SINGLE_MACHINE) {
            Rows1S rows;
            m_db.Query(u"select comupter_id from task_deploy where task_id = ?", &rows, {DbValue(fields.id)});
            if (rows.empty()) {
                code = HVK_RAISE_CODE(TASK_E_WRITE_NO_DEPLOY);
                break;
            }
            computer = rows[0]->m_v1;
        }
        code = CheckTaskConflict(fields.id.c_str(), fields.name.c_str(), computer.c_str(), false);
        if (code != 0) {
            break;
        }
        std::vector<uint8_t> stored;
        std::u16string packed;
        uint64_t checksum = 0;
        code = PackDocument(document, pTask, u32BytesOfTask, TASK_E_WRITE_PACK, stored, packed, checksum);
        if (code != 0) {
            break;
        }
        // Serves two purposes: it shows whether the task exists at all, and it supplies the stored
        // form for the comparison below.
        CQueryVector<CDBItem_3<std::u16string, uint32_t, uint64_t>> current;
        m_db.Query(u"select detail, total_size, checksum from task where task_id = ?", &current,
                   {DbValue(fields.id)});
        if (current.empty()) {
            code = HVK_RAISE_CODE(TASK_E_WRITE_NO_TASK);
            break;
        }
        // An identical document is a success without a write, a state change or a push. Type, name
        // and backup mode need no comparison of their own, because they were read from the
        // document. The size and checksum are compared first, which mostly spares the long text
        // comparison.
        if (current[0]->m_v2 == stored.size() && current[0]->m_v3 == checksum && current[0]->m_v1 == packed) {
            code = 0;
            break;
        }
        // Values are bound by position, so the id has to stay last to meet the placeholder of the
        // where clause.
        code = m_db.Exec(u"update task set type = ?, name2 = ?, backupmode = ?, total_size = ?, checksum = ?, "
                         u"detail = ? where task_id = ?",
                         false,
                         {DbValue(static_cast<int32_t>(fields.type)), DbValue(fields.name),
                          DbValue(fields.backupmode), DbValue(static_cast<uint32_t>(stored.size())),
                          DbValue(static_cast<int64_t>(checksum)), DbValue(packed), DbValue(fields.id)});
        NoteStatesChanged();
        if (code != 0) {
            break;
        }
        if (push) {
            PushTaskToAllPCs(MakeHostId(fields.id));
        }
    } while (false);
    record->SetResult(code);
    return code;
}

// Tells one computer to drop a task and returns the outcome of that call. RemoveTask uses it for
// every listed computer of a deleted task, CheckUpdates for tasks a computer reports without
// having a row for them.
RESULT64 CHVKTaskSvr::PostRemoveTask(const NETHOSTID& computer, const NETHOSTID& task, bool removeImages)
{
    CCmdTarget target(m_centre.Get(), CMD_MODE_TASK, &computer, &computer, false);
    return target.Call(u"RemoveTask", CCmdArg(u"TaskID", task, CMD_FLAG_IN),
                       CCmdArg(u"bRemoveImages", removeImages, CMD_FLAG_IN));
}

RESULT64 CHVKTaskSvr::RemoveTask(NETHOSTID TaskID, bool bRemoveImages)
{
    std::unique_ptr<CTaskOpLog> record = OpenRecord(LOG_OP_DELETE_TASK);
    RESULT64 code = 0;
    do {
        const std::u16string id = HostIdText(TaskID);
        Rows1S rows;
        m_db.Query(u"select name2 from task where task_id = ?", &rows, {DbValue(id)});
        // The row also supplies the name for the record, which cannot be read any more after the
        // delete.
        if (id.empty() || rows.empty()) {
            code = HVK_RAISE_CODE(TASK_E_REMOVE_NO_TASK);
            break;
        }
        JsonSetString((*record)[u"taskid"], id);
        JsonSetString((*record)[u"taskname"], rows[0]->m_v1);
        CQueryVector<CDBItem_2<std::u16string, std::u16string>> computers;
        // Read before the delete, while the task's deployment rows are certain to be there still.
        // The inner join leaves out computers without a Station row, so those are neither told nor
        // listed in the record.
        m_db.Query(u"select task_deploy.comupter_id, Station.ComputerName from task_deploy join Station on "
                   u"task_deploy.comupter_id = Station.HOSTID where task_deploy.task_id = ?",
                   &computers, {DbValue(id)});
        code = m_db.Exec(u"delete from task where task_id = ?", false, {DbValue(id)});
        NoteStatesChanged();
        // When the delete fails the task still exists, so no computer may be told to drop it.
        if (code != 0) {
            break;
        }
        CJsonRef list = (*record)[u"undeploypclist"];
        for (size_t i = 0; i < computers.size(); ++i) {
            // A computer that misses this call gets another chance: once the task row is gone,
            // CheckUpdates finds no match for the task in that computer's next report and posts
            // the removal again, though with removeImages false.
            const RESULT64 posted = PostRemoveTask(MakeHostId(computers[i]->m_v1), TaskID, bRemoveImages);
            CJsonRef entry = list[static_cast<int>(i)];
            JsonSetString(entry[u"pcname"], computers[i]->m_v2);
            JsonSetInt64(entry[u"result"], static_cast<int64_t>(posted));
            // One failed computer marks the record as partial and the loop goes on; the method
            // itself still answers 0, because the task is deleted.
            if (posted != 0) {
                JsonSetInt((*record)[u"result"], OPLOG_RESULT_PARTIAL);
            }
        }
    } while (false);
    record->SetResult(code);
    return code;
}
