// The operation-log record: one JSON object per operation that changed something,
// written by the console and by the services with the same keys:
//   "operate"   integer  the LogOperate code of the action
//   "operator"  integer  who acted (0: the console / the service)
//   "starttime" int64    FILETIME (100-ns units since 1601-01-01 UTC) when opened
//   "endtime"   int64    FILETIME when sent
//   "result"    integer  0 success, 2 done with failures on some computers, 3 failure
//   "error"     int64    the RESULT64 of the operation
//   further detail members as the writer sets them ("taskid", "deploypclist", ...).
// The finished record goes to IHVKLog::RecordLog as compact UTF-16 text with its byte
// size (2 x characters + 2), null members and null array elements removed.
#pragma once

#include <cstdint>

#include "JBuilder.h"
#include "ResultCode.h"

class IHVKLog;
class IMsgCenterImp;

constexpr int32_t OPLOG_RESULT_SUCCESS = 0;
constexpr int32_t OPLOG_RESULT_PARTIAL = 2;
constexpr int32_t OPLOG_RESULT_FAILED = 3;

// Now as a FILETIME count in whole seconds (seconds since 1970 x 10^7 + 116444736 x 10^9).
uint64_t OpLogTimeNow();

// The record fields that do not depend on the log module, for writers that send the
// record themselves.
// "operate", "operator" and "starttime".
void OpLogOpen(CJBuilder& record, uint32_t operate, uint32_t operatorId, uint64_t startTime);
// "result" (0 for code 0, else 3) only while it is still null, then always "error".
void OpLogSetResult(CJBuilder& record, RESULT64 code);

// One record, sent exactly once from the destructor. The constructor binds the log module
// by file name ("GetImp" with the message centre as argument); only when that gives an
// interface are "operate", "operator" and "starttime" written, and only then is the
// record sent. A missing log module is silent: the operation behaves the same, no record.
// Used on one thread, within one operation.
class CTaskOpLog {
public:
    CTaskOpLog(uint32_t operate, uint32_t operatorId, IMsgCenterImp* centre, const char* logModule);
    ~CTaskOpLog();
    CTaskOpLog(const CTaskOpLog&) = delete;
    CTaskOpLog& operator=(const CTaskOpLog&) = delete;

    // "result" = 0 / 3 when it is still null (a writer's own value wins), "error" = code.
    void SetResult(RESULT64 code);

    // The record's members; the writer adds its detail keys through these.
    CJsonRef operator[](const char16_t* key) { return m_document[key]; }
    CJBuilder& Document() { return m_document; }
    bool IsBound() const { return m_log != nullptr; }

private:
    CJBuilder m_document;
    IHVKLog* m_log = nullptr;  // one reference, released by the destructor
};
