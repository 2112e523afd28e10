// The console-side log proxy: every IHVKLog call becomes one named-argument call of mode
// 100 to the console service's log module, over the message centre's default peer, waiting
// up to 180 seconds. One object per process, made by "GetImp".
#pragma once

#include "IHVKLog.h"
#include "IMsgCenter.h"
#include "cmd/CmdProxy.h"

// Result codes of the proxy.
constexpr RESULT64 LOGCUI_E_NO_CENTRE = 0x940002;       // GetImp with a null centre
constexpr RESULT64 LOGCUI_E_FIRST_ARGS = 0x340002;      // GetFirstLogs: no entries, no count or 0
constexpr RESULT64 LOGCUI_E_NEXT_ARGS = 0x480002;       // GetNextLogs: the same
constexpr RESULT64 LOGCUI_E_DETAIL_ARGS = 0x670002;     // GetLogDetail: no buffer or length
constexpr RESULT64 LOGCUI_E_QUERY_ARGS = 0x680002;      // QueryLogs: no query, entries or count, or 0
constexpr RESULT64 LOGCUI_E_DETAILS_ARGS = 0x690002;    // GetLogDetails: no ids or length, or 0 ids
constexpr RESULT64 LOGCUI_E_WRONG_MODE = 0x250003;      // OnCall: not mode 100
constexpr RESULT64 LOGCUI_E_BAD_PACKET = 0x260054;      // OnCall: the packet fails the checks
constexpr RESULT64 LOGCUI_E_NOT_SERVED = 0x260003;      // OnCall: the proxy serves no call

class CHVKLogCUI : public CCmdProxy<IHVKLog> {
public:
    CHVKLogCUI();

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
                           uint32_t* pu32BufferLen) override;
};
