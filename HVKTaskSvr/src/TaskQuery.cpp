// Task lists, one task's summary and its document.
#include <cstring>

#include "HVKTaskSvr.h"
#include "CallContext.h"
#include "TaskRows.h"
#include "TaskSecrets.h"
#include "cmd/CmdReceiver.h"
#include "cmd/TaskDetailPack.h"

namespace {

constexpr RESULT64 TASK_E_PAGE_ARGS = 0x16B0002;
constexpr RESULT64 TASK_E_PAGE_END = 0x1850075;
constexpr RESULT64 TASK_E_ALL_PAGE_ARGS = 0x1920002;
constexpr RESULT64 TASK_E_ALL_PAGE_END = 0x1AA0075;
constexpr RESULT64 TASK_E_FIRST_ARGS = 0x1BE0002;
constexpr RESULT64 TASK_E_NEXT_HANDLE = 0x1D40002;
constexpr RESULT64 TASK_E_INFO_ARGS = 0x1EF0002;
constexpr RESULT64 TASK_E_INFO_NO_TASK = 0x1F80300;
constexpr RESULT64 TASK_E_DETAIL_ARGS = 0x2180002;
constexpr RESULT64 TASK_E_SIZE_NO_TASK = 0x2210075;
constexpr RESULT64 TASK_E_SIZE_ANSWER = 0x2240021;
constexpr RESULT64 TASK_E_DETAIL_NO_TASK = 0x22E0075;
constexpr RESULT64 TASK_E_DETAIL_SMALL = 0x2300021;
constexpr RESULT64 TASK_E_DETAIL_DAMAGED = 0x2310054;
constexpr RESULT64 TASK_E_TOO_MANY_HANDLES = MakeResult(0x1C8, KIND_TASK_TOO_MANY_HANDLES);

using TaskPageRows = CQueryVector<CDBItem_5<uint64_t, std::u16string, uint32_t, std::u16string, uint32_t>>;

// Fills one page with the rows that follow handle->lastId. *count goes in as the room in records
// and comes back as the number filled. A short page returns the end code together with valid
// records: with room for 10 and 4 rows left, the caller gets 4 records, count 4 and the end code.
// With exactly 10 left it gets 0, and the next page comes back with count 0 and the end code.
RESULT64 QueryPage(CDBAccess& db, const char16_t* sql, CTaskGetHandle* handle, _tagHVK_TASK_BASE* records,
                   uint32_t* count, RESULT64 badArgs, RESULT64 end)
{
    if (!handle || !records || !count || *count == 0) {
        return HVK_RAISE_CODE(badArgs);
    }
    const uint32_t wanted = *count;
    *count = 0;
    TaskPageRows rows;
    // A failed query counts as an empty page, so the caller sees the end code and not a database
    // error.
    if (db.Query(sql, &rows, {DbValue(static_cast<int64_t>(handle->lastId)), DbValue(wanted)}) != 0) {
        rows.clear();
    }
    uint32_t n = 0;
    for (const auto* row : rows) {
        if (n >= wanted) {
            break;
        }
        // The cursor moves with each copied row, so the next page starts after the highest id
        // delivered.
        if (row->m_v1 > handle->lastId) {
            handle->lastId = row->m_v1;
        }
        _tagHVK_TASK_BASE& record = records[n++];
        // Zeroed first, so that members not set below do not carry what was in the caller's
        // memory.
        std::memset(&record, 0, sizeof record);
        CopyToField(record.TaskID, row->m_v2);
        record.u32Type = row->m_v3;
        CopyToField(record.szTaskName, row->m_v4);
        record.u32ZaruvoMode = row->m_v5;
    }
    *count = n;
    return n < wanted ? end : 0;
}

}  // namespace

// Lists the rows of type 1 and 2 only. A type carrying the one-computer bit falls outside this
// range, whether the column holds it as a negative or as a large positive number.
RESULT64 CHVKTaskSvr::QueryTaskPage(CTaskGetHandle* handle, _tagHVK_TASK_BASE* records, uint32_t* count)
{
    return QueryPage(m_db,
                     u"select id, task_id, type, name2, backupmode from task where id > ? and type > 0 and type < 3 "
                     u"order by id asc limit ?",
                     handle, records, count, TASK_E_PAGE_ARGS, TASK_E_PAGE_END);
}

RESULT64 CHVKTaskSvr::QueryAllTaskPage(CTaskGetHandle* handle, _tagHVK_TASK_BASE* records, uint32_t* count)
{
    return QueryPage(m_db, u"select id, task_id, type, name2, backupmode from task where id > ? order by id asc limit ?",
                     handle, records, count, TASK_E_ALL_PAGE_ARGS, TASK_E_ALL_PAGE_END);
}

// Starts a listing and opens a handle only when the first page came back full. When all tasks fit
// in a shorter page, the caller gets the records and the count with the end code, and the handle
// value stays at all ones.
RESULT64 CHVKTaskSvr::GetFirstTasks(_tagHVK_TASK_BASE* pTasks, uint32_t* pu32NumberOfTasks, uint64_t* pu64Handle)
{
    auto handle = std::make_shared<CTaskGetHandle>();
    if (!pu64Handle) {
        return HVK_RAISE_CODE(TASK_E_FIRST_ARGS);
    }
    *pu64Handle = ~0ull;
    const RESULT64 code = QueryTaskPage(handle.get(), pTasks, pu32NumberOfTasks);
    if (code != 0) {
        // QueryPage has already raised the argument code, so only the other codes, the end code
        // among them, are raised here.
        if (code != TASK_E_PAGE_ARGS) {
            HVK_RAISE_CODE(code);
        }
        return code;
    }
    // The handle is tied to the caller's connection, and the later calls look it up with that same
    // connection. When no handle can be added, the records and the count are already written
    // although the call fails.
    const uint64_t value = m_handles->Add(handle, CallerConnection());
    if (value == 0) {
        return HVK_RAISE_CODE(TASK_E_TOO_MANY_HANDLES);
    }
    *pu64Handle = value;
    return 0;
}

RESULT64 CHVKTaskSvr::GetNextTasks(uint64_t u64Handle, _tagHVK_TASK_BASE* pTasks, uint32_t* pu32NumberOfTasks)
{
    auto handle = m_handles->FindAs<CTaskGetHandle>(u64Handle, CallerConnection());
    if (!handle) {
        return HVK_RAISE_CODE(TASK_E_NEXT_HANDLE);
    }
    RESULT64 code;
    {
        // Two calls on one handle would otherwise start from the same lastId and return the same
        // rows.
        std::lock_guard<std::mutex> page(handle->pageLock);
        code = QueryTaskPage(handle.get(), pTasks, pu32NumberOfTasks);
    }
    // Each non-zero code closes the handle, the end code and bad arguments included. The caller
    // needs EndGetTask only when it stops before the end.
    if (code != 0) {
        m_handles->Remove(u64Handle, CallerConnection());
    }
    return code;
}

// Closes a listing early. It answers 0 whatever becomes of the removal, so calling it after the
// last page has already dropped the handle is no error.
RESULT64 CHVKTaskSvr::EndGetTask(uint64_t u64Handle)
{
    m_handles->Remove(u64Handle, CallerConnection());
    return 0;
}

// Both kinds of listing keep their handles in the same table, so one removal serves both.
RESULT64 CHVKTaskSvr::EndGetTasksOnPC(uint64_t u64Handle) { return EndGetTask(u64Handle); }

// Sets the id, type and name only; the other members of the record keep what the caller had in
// them. A failed query leaves no rows and is answered like an unknown task.
RESULT64 CHVKTaskSvr::GetTaskInfo(NETHOSTID taskID, _tagHVK_TASK_BASE* pTaskInfo)
{
    if (!pTaskInfo || HostIdEmpty(&taskID)) {
        return HVK_RAISE_CODE(TASK_E_INFO_ARGS);
    }
    CQueryVector<CDBItem_2<uint32_t, std::u16string>> rows;
    m_db.Query(u"select type, name2 from task where task_id = ?", &rows, {DbValue(HostIdText(taskID))});
    if (rows.empty()) {
        return HVK_RAISE_CODE(TASK_E_INFO_NO_TASK);
    }
    std::memcpy(pTaskInfo->TaskID, taskID.id, sizeof pTaskInfo->TaskID);
    pTaskInfo->u32Type = rows[0]->m_v1;
    CopyToField(pTaskInfo->szTaskName, rows[0]->m_v2);
    return 0;
}

RESULT64 CHVKTaskSvr::GetTaskDetail(NETHOSTID taskID, uint8_t* pTask, uint32_t* pu32BytesOfBuffer)
{
    return ReadTaskDetail(taskID, pTask, pu32BytesOfBuffer, nullptr);
}

// The stored document unpacked, with its secrets decoded (the stored bytes themselves when
// it holds none in stored form).
RESULT64 CHVKTaskSvr::ReadStoredDocument(const NETHOSTID& taskID, std::vector<uint8_t>& document, uint64_t* version,
                                         bool* found)
{
    *found = false;
    CQueryVector<CDBItem_4<uint64_t, uint32_t, uint64_t, std::u16string>> rows;
    m_db.Query(u"select version, total_size, checksum, detail from task where task_id = ?", &rows,
               {DbValue(HostIdText(taskID))});
    // An unknown task returns 0 with *found false, so a caller must look at *found before it
    // trusts the code.
    if (rows.empty()) {
        return 0;
    }
    *found = true;
    const auto* row = rows[0];
    if (version) {
        *version = row->m_v1;
    }
    // A stored size beyond any packet's reach is a damaged row, not an allocation to make.
    if (row->m_v2 == 0 || row->m_v2 > CMD_MAX_REPLY_BYTES) {
        return HVK_RAISE_CODE(TASK_E_DETAIL_DAMAGED);
    }
    std::vector<uint8_t> stored(row->m_v2);
    uint32_t size = row->m_v2;
    // size goes in as the room in the buffer and comes back as the unpacked length, to which the
    // buffer is then cut.
    if (!UnpackTaskDetail(row->m_v4, stored.data(), &size, row->m_v3)) {
        return HVK_RAISE_CODE(TASK_E_DETAIL_DAMAGED);
    }
    stored.resize(size);
    const std::u16string text = DocumentText(stored.data(), size);
    CJBuilder parsed(text.c_str(), static_cast<unsigned>(text.size() * 2));
    bool decoded = false;
    // Text that does not parse to an object is not searched for secrets; its stored bytes are
    // returned as they are.
    if (parsed.Value().is_object()) {
        // A secret that cannot be decoded fails the read: its stored form must never reach a
        // console or an agent as the password.
        const RESULT64 r = DecodeTaskSecrets(parsed.Value(), &decoded);
        if (r != 0) {
            return r;
        }
    }
    // The document is written anew only when a secret was decoded; otherwise the caller gets the
    // stored bytes unchanged, spacing and member order included.
    if (decoded) {
        document = DocumentBytes(parsed.Value());
        return 0;
    }
    document = std::move(stored);
    return 0;
}

// Works in two calls. With *bytes 0 it sets the size and returns TASK_E_SIZE_ANSWER, which is not
// zero although nothing failed; with a buffer of at least that size it copies the document. The
// size query also decodes the secrets, because decoding changes the length.
RESULT64 CHVKTaskSvr::ReadTaskDetail(NETHOSTID taskID, uint8_t* buffer, uint32_t* bytes, uint64_t* version)
{
    if (!bytes) {
        return HVK_RAISE_CODE(TASK_E_DETAIL_ARGS);
    }
    const bool sizeQuery = *bytes == 0;
    std::vector<uint8_t> document;
    bool found = false;
    const RESULT64 code = ReadStoredDocument(taskID, document, version, &found);
    // Tested before the code, since a missing task comes back with code 0.
    if (!found) {
        return HVK_RAISE_CODE(sizeQuery ? TASK_E_SIZE_NO_TASK : TASK_E_DETAIL_NO_TASK);
    }
    if (code != 0) {
        return code;
    }
    if (sizeQuery) {
        *bytes = static_cast<uint32_t>(document.size());
        return TASK_E_SIZE_ANSWER;
    }
    if (*bytes < document.size()) {
        return HVK_RAISE_CODE(TASK_E_DETAIL_SMALL);
    }
    if (!buffer) {
        return HVK_RAISE_CODE(TASK_E_DETAIL_DAMAGED);
    }
    std::memcpy(buffer, document.data(), document.size());
    *bytes = static_cast<uint32_t>(document.size());
    return 0;
}
