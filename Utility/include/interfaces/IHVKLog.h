// The operation-log interface. On a console it comes from the log proxy "HVKLogCUI.dll",
// in the console service from the log module "HVKLogSvr.dll"; both export
// "GetImp"(IMsgCenterImp*) -> IHVKLog* (LoadImpWithArg), one process-wide object per module,
// one reference for each caller.
//
// The object is the module-100 handler (CMD_MODE_LOG): the proxy refuses every call that
// reaches its OnCall, the log module serves the console's calls there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "OVObject.h"

constexpr uint32_t HVK_LOG_MODULE_ID = 100;

// QueryLogs of a module that does not serve it; the kind is that of an unknown call.
constexpr RESULT64 LOG_E_QUERY_NOT_SERVED = 0x3B0003;
constexpr uint32_t LOG_KIND_NOT_SERVED = 0x3;
// GetLogDetails of a module that does not serve it, of the same kind.
constexpr RESULT64 LOG_E_DETAILS_NOT_SERVED = 0x3C0003;
// The most ids one GetLogDetails call may name: a page of the export.
constexpr uint32_t LOG_DETAILS_MAX_IDS = 1000;

#define HVK_LOG_PROXY_MODULE "HVKLogCUI.dll"
#define HVK_LOG_SERVICE_MODULE "HVKLogSvr.dll"

// The "operate" of an operation-log record and the operation of a log entry.
enum LogOperate : uint32_t {
    LOG_OP_CREATE_TASK = 0,
    LOG_OP_UPDATE_TASK = 1,
    LOG_OP_DEPLOY_TASK = 2,
    LOG_OP_BACKUP_TASK = 3,  // reported by a managed computer
    LOG_OP_ADD_COMPUTER = 4,
    LOG_OP_DELETE_COMPUTER = 5,
    LOG_OP_ADD_GROUP = 6,
    LOG_OP_MODIFY_GROUP = 7,
    LOG_OP_DELETE_GROUP = 8,
    LOG_OP_ADD_COMPUTER_TO_GROUP = 9,
    LOG_OP_DELETE_COMPUTER_FROM_GROUP = 10,
    LOG_OP_DELETE_TASK = 11,
    LOG_OP_UNDEPLOY_TASK = 12,
};

// Source of an entry.
constexpr uint32_t LOG_SOURCE_CONSOLE = 0;
constexpr uint32_t LOG_SOURCE_COMPUTER = 1;  // named by the computer name field
constexpr uint32_t LOG_SOURCE_SERVER = 2;

// Result of an entry: 0 and 1 success, 2 warning, 3 failed.
constexpr uint32_t LOG_RESULT_SUCCESS = 0;
constexpr uint32_t LOG_RESULT_WARNING = 2;
constexpr uint32_t LOG_RESULT_FAILED = 3;

// The backup mode of an entry whose operation names none (every entry but a backup's).
constexpr uint32_t LOG_BACKUP_MODE_NONE = 0xFFFFFFFF;

#pragma pack(push, 4)

// One log entry of the enumeration, 532 bytes, little-endian.
struct _tagHVK_LOG_ITEM {
    uint32_t u32DetailSize;       // byte length of the detail text, terminator included
    uint64_t u64LogId;
    uint32_t u32Operate;          // LogOperate
    uint32_t u32Source;           // LOG_SOURCE_*
    uint32_t u32Result;           // LOG_RESULT_*
    char16_t szTaskName[80];      // empty when the entry concerns no task
    uint32_t u32BackupMode;       // 0 full, 1 incremental, 2 differential, LOG_BACKUP_MODE_NONE
    uint64_t u64StartTime;        // FILETIME
    uint64_t u64EndTime;          // FILETIME
    // The rest is the log module's own; the console reads only the computer name.
    char16_t szTaskId[40];
    char16_t szComputerName[80];
    char16_t szComputerId[40];
    uint64_t u64ErrorCode;        // the operation's RESULT64
};
static_assert(sizeof(_tagHVK_LOG_ITEM) == 532, "_tagHVK_LOG_ITEM is 532 bytes");
static_assert(offsetof(_tagHVK_LOG_ITEM, u64LogId) == 4, "log id at 4");
static_assert(offsetof(_tagHVK_LOG_ITEM, u32Operate) == 12, "operation at 12");
static_assert(offsetof(_tagHVK_LOG_ITEM, u32Source) == 16, "source at 16");
static_assert(offsetof(_tagHVK_LOG_ITEM, u32Result) == 20, "result at 20");
static_assert(offsetof(_tagHVK_LOG_ITEM, szTaskName) == 24, "task name at 24");
static_assert(offsetof(_tagHVK_LOG_ITEM, u32BackupMode) == 184, "backup mode at 184");
static_assert(offsetof(_tagHVK_LOG_ITEM, u64StartTime) == 188, "start time at 188");
static_assert(offsetof(_tagHVK_LOG_ITEM, u64EndTime) == 196, "end time at 196");
static_assert(offsetof(_tagHVK_LOG_ITEM, szTaskId) == 204, "task id at 204");
static_assert(offsetof(_tagHVK_LOG_ITEM, szComputerName) == 284, "computer name at 284");
static_assert(offsetof(_tagHVK_LOG_ITEM, szComputerId) == 444, "computer id at 444");
static_assert(offsetof(_tagHVK_LOG_ITEM, u64ErrorCode) == 524, "error code at 524");

// Selection of GetFirstLogs and RemoveLogs, 612 bytes. All zero selects every entry.
constexpr uint32_t HVK_LOG_FILTER_BY_ID = 0x100;  // the one entry whose id is u64LogId

struct _tagHVK_LOG_FILTER {
    uint32_t u32Flags;
    uint8_t reserved[600];  // zero; a filter with other flag bits is refused
    uint64_t u64LogId;
};
static_assert(sizeof(_tagHVK_LOG_FILTER) == 612, "_tagHVK_LOG_FILTER is 612 bytes");
static_assert(offsetof(_tagHVK_LOG_FILTER, u64LogId) == 604, "log id at 604");

#pragma pack(pop)

class IHVKLog : public IFuncLocalImp {
public:
    IHVKLog() : IFuncLocalImp(HVK_LOG_MODULE_ID) {}

    // pLog: an operation-log record as UTF-16 JSON text; u32BytesOfLog its byte length with
    // the terminating zero (2 x characters + 2).
    virtual RESULT64 RecordLog(const void* pLog, uint32_t u32BytesOfLog) = 0;
    // *pu32LogCounts: capacity of pLogs in entries in, entries returned out. Every page,
    // a short or empty last one included, answers 0; the handle stays open until EndGet.
    virtual RESULT64 GetFirstLogs(uint64_t* pu64Handle, _tagHVK_LOG_ITEM* pLogs,
                                  uint32_t* pu32LogCounts, const _tagHVK_LOG_FILTER* pLogFilter) = 0;
    virtual RESULT64 GetNextLogs(uint64_t u64Handle, _tagHVK_LOG_ITEM* pLogs,
                                 uint32_t* pu32LogCounts) = 0;
    virtual RESULT64 EndGet(uint64_t u64Handle) = 0;
    // The entry's detail text (UTF-16, terminator included). *pu32BufferLen: the buffer's
    // length in bytes in, the detail's length out; a short buffer gives KIND_BUFFER_TOO_SMALL
    // with the needed length.
    virtual RESULT64 GetLogDetail(uint64_t u64LogID, void* pLogBuffer, uint32_t* pu32BufferLen) = 0;
    virtual RESULT64 RemoveLogs(const _tagHVK_LOG_FILTER* pLogFilter) = 0;
    // One page of the entries that a query selects, newest (highest id) first, without a
    // handle: pQuery is a UTF-16 JSON query (LogQuery.h) of u32QueryBytes bytes that names
    // the id to continue below and the search; *pu32LogCounts: capacity in, entries out.
    // A module that does not serve it answers LOG_E_QUERY_NOT_SERVED, as an older log
    // service answers its unknown-call code of the same kind.
    virtual RESULT64 QueryLogs(const void* pQuery, uint32_t u32QueryBytes, _tagHVK_LOG_ITEM* pLogs,
                               uint32_t* pu32LogCounts)
    {
        (void)pQuery, (void)u32QueryBytes, (void)pLogs, (void)pu32LogCounts;
        return LOG_E_QUERY_NOT_SERVED;
    }
    // The detail texts of u32Count entries (1 to LOG_DETAILS_MAX_IDS) in one call.
    // pDetails, of *pu32BufferLen bytes in, receives u32Count little-endian 32-bit lengths
    // (each text's bytes, terminator included; 0 for an id without an entry), then the texts
    // one after another in the order of the ids, each as GetLogDetail gives it; out, the
    // bytes written. A buffer too short for all of them gives KIND_BUFFER_TOO_SMALL with the
    // bytes needed. A module that does not serve it answers LOG_E_DETAILS_NOT_SERVED, as an
    // older log service answers its unknown-call code of the same kind.
    virtual RESULT64 GetLogDetails(const uint64_t* pu64LogIDs, uint32_t u32Count, void* pDetails,
                                   uint32_t* pu32BufferLen)
    {
        (void)pu64LogIDs, (void)u32Count, (void)pDetails, (void)pu32BufferLen;
        return LOG_E_DETAILS_NOT_SERVED;
    }
};
