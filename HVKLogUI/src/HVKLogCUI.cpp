/*
 * Passes log writing, paged reading, detail lookup and removal on to a log service and keeps no
 * log data here. Methods that fill caller buffers first refuse arguments they could not size or
 * dereference, then wrap the rest as named arguments with a direction and hand them to
 * Target().Call, which writes the outputs back through the caller's pointers. A paged read starts
 * with GetFirstLogs, whose handle GetNextLogs takes for further pages and EndGet takes to finish.
 * Exceptions are turned into result codes on the way out.
 */
#include "HVKLogCUI.h"

#include "cmd/CmdRequest.h"

namespace {

// count x 532 bytes, or 0 when it does not fit a packet's 32-bit size.
uint32_t PageBytes(uint32_t count)
{
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(_tagHVK_LOG_ITEM);
    // The product is taken in 64 bits so that it cannot wrap: 8073246 items make 4294966872 bytes
    // and fit, while one more gives 0, which the callers refuse like a bad count.
    return bytes > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(bytes);
}

}  // namespace

CHVKLogCUI::CHVKLogCUI()
    : CCmdProxy(CMD_MODE_LOG, CmdProxyCodes{LOGCUI_E_WRONG_MODE, LOGCUI_E_BAD_PACKET, LOGCUI_E_NOT_SERVED})
{
}

RESULT64 CHVKLogCUI::RecordLog(const void* pLog, uint32_t u32BytesOfLog)
{
    try {
        return Target().Call(u"RecordLog", CCmdArg::Bytes(u"pLog", pLog, CMD_FLAG_IN, u32BytesOfLog),
                             CCmdArg(u"u32BytesOfLog", u32BytesOfLog, CMD_FLAG_IN));
    } catch (...) {
        // An exception must not cross the module's interface, so a failure inside the call comes
        // back as a result code.
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKLogCUI::GetFirstLogs(uint64_t* pu64Handle, _tagHVK_LOG_ITEM* pLogs, uint32_t* pu32LogCounts,
                                  const _tagHVK_LOG_FILTER* pLogFilter)
{
    try {
        // The pointers are tested before the count is read through one of them. A null handle
        // pointer or filter is accepted and travels with size 0.
        if (!pLogs || !pu32LogCounts || *pu32LogCounts == 0 || PageBytes(*pu32LogCounts) == 0) {
            return HVK_RAISE_CODE(LOGCUI_E_FIRST_ARGS);
        }
        // The count goes in as the room in pLogs and comes back as the number of items delivered,
        // so a caller must set it again before asking for another page.
        return Target().Call(
            u"GetFirstLogs", CCmdArg(u"pu64Handle", pu64Handle, CMD_FLAG_OUT, pu64Handle ? 8 : 0, CMD_TYPE_U64),
            CCmdArg::Records(u"pLogs", pLogs, CMD_FLAG_OUT, PageBytes(*pu32LogCounts)),
            CCmdArg(u"pu32LogCounts", *pu32LogCounts, CMD_FLAG_INOUT),
            CCmdArg::Records(u"pLogFilter", pLogFilter, CMD_FLAG_IN));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKLogCUI::GetNextLogs(uint64_t u64Handle, _tagHVK_LOG_ITEM* pLogs, uint32_t* pu32LogCounts)
{
    try {
        if (!pLogs || !pu32LogCounts || *pu32LogCounts == 0 || PageBytes(*pu32LogCounts) == 0) {
            return HVK_RAISE_CODE(LOGCUI_E_NEXT_ARGS);
        }
        return Target().Call(u"GetNextLogs", CCmdArg(u"u64Handle", u64Handle, CMD_FLAG_IN),
                             CCmdArg::Records(u"pLogs", pLogs, CMD_FLAG_OUT, PageBytes(*pu32LogCounts)),
                             CCmdArg(u"pu32LogCounts", *pu32LogCounts, CMD_FLAG_INOUT));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKLogCUI::EndGet(uint64_t u64Handle)
{
    try {
        return Target().Call(u"EndGet", CCmdArg(u"u64Handle", u64Handle, CMD_FLAG_IN));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKLogCUI::GetLogDetail(uint64_t u64LogID, void* pLogBuffer, uint32_t* pu32BufferLen)
{
    try {
        if (!pLogBuffer || !pu32BufferLen) {
            return HVK_RAISE_CODE(LOGCUI_E_DETAIL_ARGS);
        }
        return Target().Call(u"GetLogDetail", CCmdArg(u"u64LogID", u64LogID, CMD_FLAG_IN),
                             CCmdArg::Bytes(u"pLogBuffer", pLogBuffer, CMD_FLAG_OUT, *pu32BufferLen),
                             CCmdArg(u"pu32BufferLen", *pu32BufferLen, CMD_FLAG_INOUT));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKLogCUI::RemoveLogs(const _tagHVK_LOG_FILTER* pLogFilter)
{
    try {
        return Target().Call(u"RemoveLogs", CCmdArg::Records(u"pLogFilter", pLogFilter, CMD_FLAG_IN));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKLogCUI::QueryLogs(const void* pQuery, uint32_t u32QueryBytes, _tagHVK_LOG_ITEM* pLogs,
                               uint32_t* pu32LogCounts)
{
    try {
        if (!pQuery || !pLogs || !pu32LogCounts || *pu32LogCounts == 0 || PageBytes(*pu32LogCounts) == 0) {
            return HVK_RAISE_CODE(LOGCUI_E_QUERY_ARGS);
        }
        return Target().Call(u"QueryLogs", CCmdArg::Bytes(u"pQuery", pQuery, CMD_FLAG_IN, u32QueryBytes),
                             CCmdArg(u"u32QueryBytes", u32QueryBytes, CMD_FLAG_IN),
                             CCmdArg::Records(u"pLogs", pLogs, CMD_FLAG_OUT, PageBytes(*pu32LogCounts)),
                             CCmdArg(u"pu32LogCounts", *pu32LogCounts, CMD_FLAG_INOUT));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKLogCUI::GetLogDetails(const uint64_t* pu64LogIDs, uint32_t u32Count, void* pDetails,
                                   uint32_t* pu32BufferLen)
{
    try {
        // The ids' bytes must fit a packet's 32-bit size; the service refuses more than its limit.
        if (!pu64LogIDs || !pu32BufferLen || u32Count == 0 || u32Count > 0xFFFFFFFFu / 8) {
            return HVK_RAISE_CODE(LOGCUI_E_DETAILS_ARGS);
        }
        // The first id is passed by reference as the start of the array and the size spans the
        // rest: 2 ids send 16 bytes. A null pDetails is accepted with size 0.
        return Target().Call(
            u"GetLogDetails", CCmdArg(u"pu64LogIDs", *pu64LogIDs, CMD_FLAG_IN, u32Count * 8),
            CCmdArg(u"u32Count", u32Count, CMD_FLAG_IN),
            CCmdArg::Bytes(u"pDetails", pDetails, CMD_FLAG_OUT, pDetails ? *pu32BufferLen : 0),
            CCmdArg(u"pu32BufferLen", *pu32BufferLen, CMD_FLAG_INOUT));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

extern "C" __attribute__((visibility("default"))) void* GetImp(void* centreArg)
{
    // C linkage keeps the exported name plain, so a loader can find it by the string "GetImp".
    return CCmdProxy<IHVKLog>::GetImp<CHVKLogCUI>(centreArg, LOGCUI_E_NO_CENTRE);
}
