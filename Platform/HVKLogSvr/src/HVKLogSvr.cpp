/*
 * Stores operation-log records in a database table and hands them back by page, by query or by id.
 * A console's call enters through OnCall, which checks module, type and login before the call
 * table picks a method. An enumeration runs from GetFirstLogs over GetNextLogs to EndGet; its
 * handle stands for a cursor with the last id read, and the lock on the handles is not held while
 * the database reads. GetImp gives every caller the same instance, and shares one lock with
 * Release so that handing it out and letting it go cannot overlap.
 */
#include "HVKLogSvr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "Json.h"
#include "KstString.h"
#include "Locks.h"
#include "ModuleBinding.h"
#include "RefusalLog.h"
#include "WriteLog.h"
#include "cmd/Crc64.h"
#include "cmd/FuncCall.h"
#include "cmd/LogCallTable.h"
#include "LogOrderedPage.h"
#include "LogPageRow.h"
#include "LogQuerySql.h"
#include "LogRecordShape.h"
#include "LogSearchPlan.h"

namespace {

// A local static is built at its first use, so the lock is ready whenever GetImp or Release first
// needs it. It stands outside the service because Release holds it while the service may be going
// away.
CCriticalSection& FactoryLock()
{
    static CCriticalSection lock;
    return lock;
}

// A plain pointer that holds no reference of its own: GetImp reads and sets it under FactoryLock,
// and the destructor clears it.
CHVKLogSvr* g_service = nullptr;

const CmdDispatchCodes kCodes{LOGSVR_E_BAD_PACKET, LOGSVR_E_UNKNOWN_CALL, LOGSVR_E_NO_MEMORY, LOGSVR_E_EXCEPTION,
                              LOGSVR_E_REPLY_TOO_SMALL};

// The calls a console makes, with the count rules that keep every buffer as large as
// what is read or written.
const CCmdCallTable<CHVKLogSvr>& CallTable()
{
    static CCmdCallTable<CHVKLogSvr> table;
    static std::once_flag once;
    // Threads that arrive together wait for one build and then share the finished table. If the
    // build throws, the flag stays unset and the next call builds again.
    std::call_once(once, [] { BuildLogCallTable(table); });
    return table;
}

// Answers no when the check cannot be found, so a module that fails to load locks consoles out
// instead of letting them in. A result of 0 means logged in.
bool ConsoleLoggedIn(uint64_t connection)
{
    using CheckFn = RESULT64 (*)(uint64_t);
    // Found once: a bound module is never unloaded, and looking it up again searched and
    // loaded the file on every call of every page.
    static std::atomic<CheckFn> bound{nullptr};
    CheckFn check = bound.load(std::memory_order_acquire);
    // A failed lookup stores null, so the next call looks again. Two threads may both search at
    // the start; each stores what it found, and no lock is needed.
    if (!check) {
        check = reinterpret_cast<CheckFn>(LoadProc("NodeMgr.dll", "CheckConsoleLogin"));
        bound.store(check, std::memory_order_release);
    }
    return check && check(connection) == 0;
}

// Up to the first zero unit within bytes / 2 units; the pointer may be unaligned.
std::u16string TextOf(const void* data, uint32_t bytes)
{
    // An odd last byte is dropped: 7 bytes give 3 units.
    std::u16string text(bytes / 2, u'\0');
    // With 0 or 1 bytes there is no whole unit, and data is not read at all.
    if (!text.empty()) {
        std::memcpy(&text[0], data, text.size() * 2);
    }
    // Text without a zero unit is kept whole, so a sender need not terminate it.
    size_t end = text.find(u'\0');
    if (end != std::u16string::npos) {
        text.resize(end);
    }
    return text;
}

// A member that yields no text becomes a database null, which keeps it apart from a member that
// holds an empty string.
DbValue TextValue(const JsonValue& record, const char16_t* key)
{
    std::u16string text;
    if (JsonMemberString(record, key, text)) {
        return DbValue(std::move(text));
    }
    return DbValue::Null();
}

}  // namespace

// Works out what a filter selects: no filter, or one with no flag set, means every entry.
// RemoveLogs therefore has to refuse a null filter itself before it calls this.
bool ParseLogFilter(const _tagHVK_LOG_FILTER* filter, bool* byId, uint64_t* id)
{
    *byId = false;
    *id = 0;
    if (!filter) {
        return true;
    }
    uint32_t flags;
    // Copied bytewise, as is the id below, since a filter may lie at an unaligned address.
    std::memcpy(&flags, &filter->u32Flags, sizeof flags);
    // Unknown bits are refused, not ignored: a condition passed over would select too much, and in
    // RemoveLogs would delete too much.
    if (flags & ~HVK_LOG_FILTER_BY_ID) {
        return false;
    }
    if (flags & HVK_LOG_FILTER_BY_ID) {
        *byId = true;
        std::memcpy(id, reinterpret_cast<const uint8_t*>(filter) + offsetof(_tagHVK_LOG_FILTER, u64LogId), 8);
    }
    return true;
}

CHVKLogSvr::CHVKLogSvr(IHvkDB* db) : m_db(db) {}

CHVKLogSvr::~CHVKLogSvr()
{
    // Only the shared instance clears the pointer; the end of a service built directly must not
    // unset the one GetImp hands out.
    if (g_service == this) {
        g_service = nullptr;
    }
}

int32_t CHVKLogSvr::Release()
{
    // Without the lock GetImp could find the service and add a reference just as the last one is
    // being dropped, and return an object that is gone.
    CAutoLock lock(&FactoryLock());
    return IOVObject::Release();
}

RESULT64 CHVKLogSvr::OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json,
                            uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes)
{
    try {
        // The cheap checks of module and type come first, so a misdirected call never costs a
        // login lookup.
        if (module != HVK_LOG_MODULE_ID) {
            return HVK_RAISE_CODE(LOGSVR_E_WRONG_MODE);
        }
        if (type != 0) {
            return LOGSVR_E_WRONG_TYPE;
        }
        if (!ConsoleLoggedIn(connection)) {
            // Anyone may call: the refusal's line is counted per source address.
            return RaiseRefusal(__FILE__, ResultPlace(LOGSVR_E_NOT_LOGGED_IN), LOGSVR_E_NOT_LOGGED_IN,
                                ConnectionSource(m_centre.load(), connection));
        }
        return CmdDispatch(CallTable(), this, json, jsonBytes, reply, replyBytes, kCodes);
    } catch (...) {
        // No exception may cross the module's interface; the caller gets a code instead.
        return LOGSVR_E_EXCEPTION;
    }
}

RESULT64 CHVKLogSvr::RecordLog(const void* pLog, uint32_t u32BytesOfLog)
{
    try {
        // Fewer than 2 bytes cannot hold even one UTF-16 unit.
        if (!pLog || u32BytesOfLog < 2) {
            return HVK_RAISE_CODE(LOGSVR_E_RECORD_ARGS);
        }
        if (u32BytesOfLog > LOGSVR_MAX_RECORD_BYTES) {
            WriteLog(u"[HVKLogSvr] a record of %u bytes is refused unread: at most %u are taken\n", u32BytesOfLog,
                     LOGSVR_MAX_RECORD_BYTES);
            return LOGSVR_E_RECORD_TOO_LARGE;
        }
        const std::string text = Utf16ToUtf8(TextOf(pLog, u32BytesOfLog));
        // Its values are counted before anything is built: one of too many is refused at the
        // cost of reading it.
        const RecordShape shape = RecordShapeOf(text, LOGSVR_MAX_RECORD_VALUES);
        if (shape == RecordShape::TooManyValues) {
            WriteLog(u"[HVKLogSvr] a record of %u bytes is refused unparsed: more than %u values (at most %u are "
                     u"taken)\n",
                     u32BytesOfLog, LOGSVR_MAX_RECORD_VALUES, LOGSVR_MAX_RECORD_VALUES);
            return LOGSVR_E_RECORD_TOO_MANY_VALUES;
        }
        if (shape != RecordShape::Fits) {
            return HVK_RAISE_CODE(LOGSVR_E_RECORD_ARGS);
        }
        // Built without a callback: the walk has bounded its depth, and a parse with one
        // looks through the members of an object's container at each object's end (the
        // entries of a deployment's list: their number squared).
        const JsonValue record = JsonValue::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        // One test for two cases: a failed parse gives a discarded value, which is no object, and
        // valid JSON such as an array is none either.
        if (!record.is_object()) {
            return HVK_RAISE_CODE(LOGSVR_E_RECORD_ARGS);
        }
        // Members that are missing keep these zeros, since the results of the reads below are not
        // checked; only the backup mode tells absent from 0.
        uint32_t operate = 0, result = 0, backupMode = 0;
        int32_t operatorId = 0;
        uint64_t error = 0, start = 0, end = 0;
        JsonMemberUInt(record, u"operate", operate);
        JsonMemberInt(record, u"operator", operatorId);
        JsonMemberUInt(record, u"result", result);
        JsonMemberUInt64(record, u"error", error);
        // Only a backup names its mode: every other record keeps the column empty.
        const bool hasBackupMode = JsonMemberUInt(record, u"backupmode", backupMode);
        JsonMemberUInt64(record, u"starttime", start);
        JsonMemberUInt64(record, u"endtime", end);
        // The detail is kept as it will be read back (unpaired surrogates replaced), so its
        // size and checksum describe the stored text.
        std::u16string detail = Utf8ToUtf16(text);
        // Size and checksum both include the terminating zero: a detail of "{}" is 2 units, so (2
        // + 1) * 2 = 6 bytes.
        const uint64_t detailBytes = (detail.size() + 1) * 2;
        const uint64_t checksum = Crc64Of(detail.c_str(), detailBytes);

        // The 15 values must stay in the order of the insert's column list, as they are bound by
        // position. The detail is moved in last, after its size and checksum have been taken.
        DbValues values{DbValue(operate),
                        DbValue(operatorId),
                        DbValue(result),
                        DbValue(static_cast<unsigned long long>(error)),
                        hasBackupMode ? DbValue(backupMode) : DbValue::Null(),
                        DbValue(static_cast<unsigned long long>(start)),
                        DbValue(static_cast<unsigned long long>(end)),
                        TextValue(record, u"computerid"),
                        TextValue(record, u"taskid"),
                        TextValue(record, u"taskname"),
                        TextValue(record, u"mgr_computer_ip"),
                        TextValue(record, u"mgr_computer_name"),
                        DbValue(static_cast<unsigned long long>(detailBytes)),
                        DbValue(static_cast<unsigned long long>(checksum)),
                        DbValue(std::move(detail))};
        return m_db.Exec(u"insert into log (operate, operator, err_type, err_code, zaruvo_mode, start_time, "
                          u"end_time, comupter_id, task_id, task_name, host_ip, host_name, total_size, checksum, "
                          u"detail) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                          false, values);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Pages by key, not by offset: each page starts after the last id delivered. With entries 1, 2, 5
// and 9 and room for 3, the first page gives 1, 2 and 5, and the next asks for ids above 5 and
// gives 9, even if 5 has been removed meanwhile.
RESULT64 CHVKLogSvr::ReadPage(Cursor& cursor, _tagHVK_LOG_ITEM* items, uint32_t capacity, uint32_t* read)
{
    static const char16_t kAll[] =
        u"select id, operate, operator, err_type, err_code, zaruvo_mode, start_time, end_time, comupter_id, "
        u"task_id, task_name, host_name, total_size from log where id > ? order by id limit ?";
    // The bound on the last id stays in the single-entry read to end it: once entry 7 is
    // delivered, the next page asks for id > 7 and id = 7 and comes back empty.
    static const char16_t kOne[] =
        u"select id, operate, operator, err_type, err_code, zaruvo_mode, start_time, end_time, comupter_id, "
        u"task_id, task_name, host_name, total_size from log where id > ? and id = ? order by id limit ?";
    IHvkDB* db = m_db.Get();
    if (!db) {
        return HVK_RAISE_CODE(DBACCESS_E_QUERY_NO_DB);
    }
    // The rows go straight into the caller's records (in a call from a console: the reply's
    // own room), one copy less a page. A failing read returns its code and no count, so
    // that nothing written before the failure counts as read.
    PageFill page{items, capacity, 0};
    const DbValue after(static_cast<long long>(cursor.lastId));
    RESULT64 r = cursor.byId
                     ? db->QueryTyped(kOne, &OnPageRow, &page,
                                 DbValues{after, DbValue(static_cast<unsigned long long>(cursor.id)), DbValue(capacity)})
                     : db->QueryTyped(kAll, &OnPageRow, &page, DbValues{after, DbValue(capacity)});
    if (r != 0) {
        return r;
    }
    // An empty page leaves the cursor where it was, so a later call on the same handle still finds
    // entries written since.
    if (page.count) {
        uint64_t last = 0;
        // The caller's records may be unaligned, so the id is copied out, not read through the
        // struct.
        std::memcpy(&last, reinterpret_cast<const uint8_t*>(&items[page.count - 1]) + offsetof(_tagHVK_LOG_ITEM, u64LogId),
                    sizeof last);
        cursor.lastId = static_cast<int64_t>(last);
    }
    *read = page.count;
    return 0;
}

RESULT64 CHVKLogSvr::GetFirstLogs(uint64_t* pu64Handle, _tagHVK_LOG_ITEM* pLogs, uint32_t* pu32LogCounts,
                                  const _tagHVK_LOG_FILTER* pLogFilter)
{
    try {
        if (!pLogs || !pu32LogCounts || *pu32LogCounts == 0) {
            return HVK_RAISE_CODE(LOGSVR_E_PAGE_ARGS);
        }
        Cursor cursor;
        if (!ParseLogFilter(pLogFilter, &cursor.byId, &cursor.id)) {
            return HVK_RAISE_CODE(LOGSVR_E_FILTER);
        }
        // Counted in a local, so the caller's count changes only when the read succeeds.
        uint32_t read = 0;
        RESULT64 r = ReadPage(cursor, pLogs, *pu32LogCounts, &read);
        if (r != 0) {
            return r;
        }
        // Every page answers 0, a short or empty one too; the handle lives until EndGet.
        *pu32LogCounts = read;
        // A caller that passes no handle pointer gets just this page, and no cursor is kept for
        // it.
        if (pu64Handle) {
            std::lock_guard<std::mutex> lock(m_handlesLock);
            // A console that vanished mid-list never ends its enumeration: keep the open
            // handles bounded by dropping the oldest.
            if (m_handles.size() >= kMaxOpenHandles) {
                // Handles are issued in rising order and the map sorts by them, so its first
                // element is the one opened longest ago, whether or not it is still in use. Its
                // owner gets LOGSVR_E_NO_HANDLE at the next call.
                m_handles.erase(m_handles.begin());
            }
            const uint64_t handle = m_nextHandle++;
            m_handles[handle] = cursor;
            *pu64Handle = handle;
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKLogSvr::GetNextLogs(uint64_t u64Handle, _tagHVK_LOG_ITEM* pLogs, uint32_t* pu32LogCounts)
{
    try {
        if (!pLogs || !pu32LogCounts || *pu32LogCounts == 0) {
            return HVK_RAISE_CODE(LOGSVR_E_PAGE_ARGS);
        }
        Cursor cursor;
        {
            std::lock_guard<std::mutex> lock(m_handlesLock);
            auto it = m_handles.find(u64Handle);
            if (it == m_handles.end()) {
                return LOGSVR_E_NO_HANDLE;
            }
            // Works on a copy so that the lock is free during the database read; otherwise one
            // slow page would hold up every other enumeration.
            cursor = it->second;
        }
        uint32_t read = 0;
        RESULT64 r = ReadPage(cursor, pLogs, *pu32LogCounts, &read);
        if (r != 0) {
            return r;
        }
        {
            std::lock_guard<std::mutex> lock(m_handlesLock);
            auto it = m_handles.find(u64Handle);
            // The handle may have been ended or dropped during the read, so it is looked up again
            // and not created anew. The position only moves forward: if one of two calls on a
            // handle has stored 50, a later finish at 40 leaves 50.
            if (it != m_handles.end() && it->second.lastId < cursor.lastId) {
                it->second.lastId = cursor.lastId;
            }
        }
        *pu32LogCounts = read;
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKLogSvr::EndGet(uint64_t u64Handle)
{
    std::lock_guard<std::mutex> lock(m_handlesLock);
    // erase returns the number removed, so ending a handle twice, or one already dropped as the
    // oldest, answers LOGSVR_E_NO_HANDLE.
    return m_handles.erase(u64Handle) ? 0 : LOGSVR_E_NO_HANDLE;
}

RESULT64 CHVKLogSvr::GetLogDetail(uint64_t u64LogID, void* pLogBuffer, uint32_t* pu32BufferLen)
{
    try {
        if (!pu32BufferLen) {
            return HVK_RAISE_CODE(LOGSVR_E_DETAIL_ARGS);
        }
        CQueryVector<CDBItem_1<std::u16string>> rows;
        RESULT64 r = m_db.Query(u"select detail from log where id = ?", &rows,
                                DbValues{DbValue(static_cast<unsigned long long>(u64LogID))});
        if (r != 0) {
            return r;
        }
        if (rows.empty()) {
            return LOGSVR_E_NO_ENTRY;
        }
        const std::u16string& detail = rows.front()->m_v1;
        // The length is in bytes with the terminating zero: a detail of "abc" needs 8.
        const uint64_t needed = (detail.size() + 1) * 2;
        // The length goes back in 32 bits; a larger one would be cut and report too small a size.
        if (needed > 0xFFFFFFFFull) {
            return HVK_RAISE(KIND_FAILED);
        }
        // A null buffer is the way to ask for the size: the needed length is written back, and a
        // second call with that much room gets the text. Nothing is copied in part.
        if (!pLogBuffer || *pu32BufferLen < needed) {
            *pu32BufferLen = static_cast<uint32_t>(needed);
            return LOGSVR_E_DETAIL_TOO_SMALL;
        }
        std::memcpy(pLogBuffer, detail.c_str(), needed);
        *pu32BufferLen = static_cast<uint32_t>(needed);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKLogSvr::RemoveLogs(const _tagHVK_LOG_FILTER* pLogFilter)
{
    try {
        bool byId = false;
        uint64_t id = 0;
        // Without a filter nothing is selected: removing every entry needs the all-zero filter.
        if (!pLogFilter || !ParseLogFilter(pLogFilter, &byId, &id)) {
            return HVK_RAISE_CODE(LOGSVR_E_FILTER);
        }
        // The flag decides, not the id: a filter by id with id 0 deletes at most that entry and
        // never falls through to the delete of the whole table.
        if (byId) {
            return m_db.Exec(u"delete from log where id = ?", false,
                              DbValues{DbValue(static_cast<unsigned long long>(id))});
        }
        return m_db.Exec(u"delete from log", false);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKLogSvr::QueryLogs(const void* pQuery, uint32_t u32QueryBytes, _tagHVK_LOG_ITEM* pLogs,
                               uint32_t* pu32LogCounts)
{
    try {
        if (!pQuery || !pLogs || !pu32LogCounts || *pu32LogCounts == 0) {
            return HVK_RAISE_CODE(LOGSVR_E_QUERY_ARGS);
        }
        JsonValue query;
        std::u16string sql;
        DbValues values;
        // Only the text up to the first zero unit is parsed, so a query may be sent with or
        // without its terminator.
        if (!JsonParse(query, TextOf(pQuery, u32QueryBytes))) {
            return HVK_RAISE_CODE(LOGSVR_E_QUERY_ARGS);
        }
        IHvkDB* db = m_db.Get();
        // A query that names an order takes a path of its own with its own reader; everything
        // below serves queries without one.
        if (LogQueryHasOrder(query)) {
            if (!db) {
                return HVK_RAISE_CODE(DBACCESS_E_QUERY_NO_DB);
            }
            uint32_t read = 0;
            const RESULT64 r = ReadOrderedLogPage(db, query, pLogs, *pu32LogCounts, &read);
            // The reader's own code for a bad query is turned into this module's, so a caller sees
            // the same answer on both paths.
            if (r == LOG_ORDER_E_QUERY) {
                return HVK_RAISE_CODE(LOGSVR_E_QUERY_ARGS);
            }
            if (r != 0) {
                return r;
            }
            *pu32LogCounts = read;
            return 0;
        }
        // A query that cannot be expressed is refused here, before the database is checked or
        // asked.
        if (!BuildLogQuerySql(query, *pu32LogCounts, sql, values)) {
            return HVK_RAISE_CODE(LOGSVR_E_QUERY_ARGS);
        }
        if (!db) {
            return HVK_RAISE_CODE(DBACCESS_E_QUERY_NO_DB);
        }
        // As a page of the enumeration: straight into the caller's records, and a failing
        // read counts nothing.
        PageFill page{pLogs, *pu32LogCounts, 0};
        const RESULT64 r = ReadLogPage(db, query, page);
        if (r == LOG_SEARCH_E_QUERY) {
            return HVK_RAISE_CODE(LOGSVR_E_QUERY_ARGS);
        }
        if (r != 0) {
            return r;
        }
        *pu32LogCounts = page.count;
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Atomic because GetImp may set the centre for a later caller while OnCall reads it on another
// thread.
void CHVKLogSvr::SetCentre(IMsgCenterImp* centre)
{
    m_centre.store(centre);
}

extern "C" __attribute__((visibility("default"))) void* GetImp(void* centre)
{
    try {
        CAutoLock lock(&FactoryLock());
        if (g_service) {
            // A first caller may have had no centre to give; a later one supplies it, and a null
            // never replaces one already set.
            if (centre) {
                g_service->SetCentre(static_cast<IMsgCenterImp*>(centre));
            }
            g_service->AddRef();
            // Cast to the interface before void*: the receiver sees only an untyped pointer, and
            // it must be the address of the IHVKLog part.
            return static_cast<void*>(static_cast<IHVKLog*>(g_service));
        }
        // Built before the database is loaded: if it throws, there is no reference to give back
        // yet.
        CallTable();
        auto* db = static_cast<IHvkDB*>(LoadImp("HVKDB.dll", nullptr));
        if (!db) {
            HVK_RAISE_CODE(LOGSVR_E_NO_DATABASE);
            return nullptr;
        }
        // The indexes of the ordered pages: built once for a log of an older service.
        MakeLogOrderIndexes(db);
        auto* service = new (std::nothrow) CHVKLogSvr(db);
        if (!service) {
            // The constructor adopts the database reference, but no service came to be, so it is
            // released here.
            db->Release();
            return nullptr;
        }
        if (centre) {
            service->SetCentre(static_cast<IMsgCenterImp*>(centre));
        }
        // Published last, once the centre is set.
        g_service = service;
        return static_cast<void*>(static_cast<IHVKLog*>(service));
    } catch (...) {
        return nullptr;
    }
}
