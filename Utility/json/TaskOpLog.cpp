// The operation-log record and its one-shot sender.
#include "TaskOpLog.h"

#include <ctime>

#include "IHVKLog.h"
#include "ModuleBinding.h"
#include "hvkos/FileTime.h"

uint64_t OpLogTimeNow()
{
    const time_t now = std::time(nullptr);
    // Whole seconds are scaled to 100-nanosecond ticks and moved from the Unix epoch to the
    // FILETIME one, so two times taken one second apart differ by 10000000.
    return static_cast<uint64_t>(now) * 10000000ULL + hvkos::kFileTimeUnixEpoch;
}

void OpLogOpen(CJBuilder& record, uint32_t operate, uint32_t operatorId, uint64_t startTime)
{
    JsonSetInt(record[u"operate"], static_cast<int32_t>(operate));
    JsonSetInt(record[u"operator"], static_cast<int32_t>(operatorId));
    JsonSetInt64(record[u"starttime"], static_cast<int64_t>(startTime));
}

void OpLogSetResult(CJBuilder& record, RESULT64 code)
{
    CJsonRef result = record[u"result"];
    // The first code decides the result and a later one replaces only the error: 5 followed by 0
    // leaves OPLOG_RESULT_FAILED beside error 0.
    if (JsonIsNull(result))
        JsonSetInt(result, code != 0 ? OPLOG_RESULT_FAILED : OPLOG_RESULT_SUCCESS);
    JsonSetInt64(record[u"error"], static_cast<int64_t>(code));
}

CTaskOpLog::CTaskOpLog(uint32_t operate, uint32_t operatorId, IMsgCenterImp* centre,
                       const char* logModule)
{
    if (!logModule)
        return;
    m_log = static_cast<IHVKLog*>(LoadImpWithArg(logModule, centre, "GetImp"));
    // The record is opened only once there is a log to send it to; the start time is taken here
    // and the end time in the destructor, so the object's lifetime is the span recorded.
    if (m_log)
        OpLogOpen(m_document, operate, operatorId, OpLogTimeNow());
}

CTaskOpLog::~CTaskOpLog()
{
    if (!m_log)
        return;
    try {
        JsonSetInt64(m_document[u"endtime"], static_cast<int64_t>(OpLogTimeNow()));
        // Must follow the end time, because the text holds only what was set before Serialize.
        m_document.Serialize();
        if (m_document.GetText())
            m_log->RecordLog(m_document.GetText(), static_cast<uint32_t>(m_document.GetByteSize()));
    } catch (...) {
        // A record that cannot be sent is lost; the operation it belongs to is unaffected.
    }
    // Stands after the try block so that the log is released even when sending threw.
    static_cast<IOVObject*>(m_log)->Release();
    m_log = nullptr;
}

void CTaskOpLog::SetResult(RESULT64 code)
{
    OpLogSetResult(m_document, code);
}
