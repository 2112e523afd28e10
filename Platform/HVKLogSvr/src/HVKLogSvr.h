// The console service's log module: stores every operation-log record in the `log` table
// of "HVK.DB" and serves the consoles' mode-100 calls. The service modules record in
// process through IHVKLog::RecordLog; a console's call is served only on a connection that
// holds the console login mark ("CheckConsoleLogin" of "NodeMgr.dll", asked at each call).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "DBAccess.h"
#include "IHVKLog.h"
#include "interfaces/IMsgCenter.h"
#include "OVObject.h"

constexpr uint32_t LOGSVR_KIND_ACCESS_DENIED = 0x5;

constexpr RESULT64 LOGSVR_E_NO_DATABASE = 0x300006;      // GetImp: "HVKDB.dll" gives no database
constexpr RESULT64 LOGSVR_E_WRONG_MODE = 0x310003;       // OnCall: not module 100
constexpr RESULT64 LOGSVR_E_WRONG_TYPE = 0x320003;       // OnCall: not message type 0
constexpr RESULT64 LOGSVR_E_NOT_LOGGED_IN = 0x330005;    // OnCall: the connection holds no console login
constexpr RESULT64 LOGSVR_E_BAD_PACKET = 0x340054;       // OnCall: the packet fails the checks
constexpr RESULT64 LOGSVR_E_UNKNOWN_CALL = 0x350003;     // OnCall: no such call
constexpr RESULT64 LOGSVR_E_NO_MEMORY = 0x360004;        // OnCall: no memory for the call
constexpr RESULT64 LOGSVR_E_EXCEPTION = 0x370002;        // OnCall: the call raised an exception
constexpr RESULT64 LOGSVR_E_REPLY_TOO_SMALL = 0x380004;  // OnCall: no reply buffer or too small
constexpr RESULT64 LOGSVR_E_RECORD_ARGS = 0x400002;      // RecordLog: no text, or not a JSON object
constexpr RESULT64 LOGSVR_E_PAGE_ARGS = 0x410002;        // Get*Logs: no entries, no count, or 0
constexpr RESULT64 LOGSVR_E_FILTER = 0x420002;           // unknown filter bits; RemoveLogs without filter
constexpr RESULT64 LOGSVR_E_NO_HANDLE = 0x430002;        // GetNextLogs / EndGet: no such handle
constexpr RESULT64 LOGSVR_E_NO_ENTRY = 0x440056;         // GetLogDetail: no such entry
constexpr RESULT64 LOGSVR_E_DETAIL_ARGS = 0x450002;      // GetLogDetail: no length
constexpr RESULT64 LOGSVR_E_DETAIL_TOO_SMALL = 0x460021; // GetLogDetail: buffer smaller than the detail
constexpr RESULT64 LOGSVR_E_QUERY_ARGS = 0x470002;       // QueryLogs: no entries, no count, 0, or a bad query
constexpr RESULT64 LOGSVR_E_DETAILS_ARGS = 0x490002;     // GetLogDetails: no ids, no length, or 0 ids
constexpr RESULT64 LOGSVR_E_DETAILS_TOO_MANY = 0x4A0002; // GetLogDetails: more than LOG_DETAILS_MAX_IDS ids
constexpr RESULT64 LOGSVR_E_DETAILS_TOO_SMALL = 0x4B0021; // GetLogDetails: buffer smaller than the answer
constexpr RESULT64 LOGSVR_E_RECORD_TOO_LARGE = 0x4C0002;  // RecordLog: more than LOGSVR_MAX_RECORD_BYTES
constexpr RESULT64 LOGSVR_E_RECORD_TOO_MANY_VALUES = 0x4D0002;  // RecordLog: more than LOGSVR_MAX_RECORD_VALUES

// The largest record taken, in bytes with its terminator: checked before the record is
// read, since parsing and storing one costs several times its size in memory and time. The
// largest record a console writes (a deployment to 20,000 computers not ready, each name at
// the console's 128 characters) is 6.4 MB (bench/logrecord); the bound is 1.3 times that.
constexpr uint32_t LOGSVR_MAX_RECORD_BYTES = 8u * 1024 * 1024;
// The most values (members' values, array elements, the record itself) a record may hold,
// counted by a walk that builds nothing before the record is parsed: what a record costs
// built follows its values more than its bytes (a small number is a value per two
// characters, an array of zeros at LOGSVR_MAX_RECORD_BYTES two million values). The
// console's densest record, a deployment's, holds three per computer (its entry, the name,
// the result): its largest real one (20,000 computers) holds 60,000, and a deployment to
// 87,000 computers is still taken.
constexpr uint32_t LOGSVR_MAX_RECORD_VALUES = 256u * 1024;

class CHVKLogSvr : public IHVKLog {
public:
    explicit CHVKLogSvr(IHvkDB* db);  // adopts the reference (not null)
    ~CHVKLogSvr() override;

    int32_t Release() override;

    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json, uint32_t jsonBytes,
                    char16_t* reply, uint32_t* replyBytes) override;
    RESULT64 RecordLog(const void* pLog, uint32_t u32BytesOfLog) override;
    RESULT64 GetFirstLogs(uint64_t* pu64Handle, _tagHVK_LOG_ITEM* pLogs, uint32_t* pu32LogCounts,
                          const _tagHVK_LOG_FILTER* pLogFilter) override;
    RESULT64 GetNextLogs(uint64_t u64Handle, _tagHVK_LOG_ITEM* pLogs, uint32_t* pu32LogCounts) override;
    RESULT64 EndGet(uint64_t u64Handle) override;
    RESULT64 GetLogDetail(uint64_t u64LogID, void* pLogBuffer, uint32_t* pu32BufferLen) override;
    RESULT64 RemoveLogs(const _tagHVK_LOG_FILTER* pLogFilter) override;
    RESULT64 QueryLogs(const void* pQuery, uint32_t u32QueryBytes, _tagHVK_LOG_ITEM* pLogs,
                       uint32_t* pu32LogCounts) override;
    RESULT64 GetLogDetails(const uint64_t* pu64LogIDs, uint32_t u32Count, void* pDetails,
                           uint32_t* pu32BufferLen) override;  // LogDetails.cpp

    static constexpr size_t kMaxOpenHandles = 1024;

    // The centre whose connections call this service, for the source address of a refused
    // call's log line (the centre lives as long as the process).
    void SetCentre(IMsgCenterImp* centre);

private:
    struct Cursor {
        bool byId = false;
        uint64_t id = 0;
        int64_t lastId = 0;
    };

    // Reads up to capacity entries after the cursor's last id; *read gets their number.
    RESULT64 ReadPage(Cursor& cursor, _tagHVK_LOG_ITEM* items, uint32_t capacity, uint32_t* read);

    CDBAccess m_db;
    std::atomic<IMsgCenterImp*> m_centre{nullptr};
    std::mutex m_handlesLock;
    std::map<uint64_t, Cursor> m_handles;
    uint64_t m_nextHandle = 1;
};

// Parses a filter: false for flag bits this module does not know.
bool ParseLogFilter(const _tagHVK_LOG_FILTER* filter, bool* byId, uint64_t* id);
