// A log service of the tests: pages over a list of entries, details and removals as the
// test scripts them, and every call it received.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "IHVKLog.h"

class ScriptedLog : public IHVKLog {
public:
    std::vector<_tagHVK_LOG_ITEM> entries;
    // Calls in order: "first 100", "next 100", "end", "detail 7 64", "remove 7".
    std::vector<std::string> calls;

    RESULT64 firstResult = 0;
    int failingNext = -1;             // the GetNextLogs call (0 = the first) that fails
    uint32_t firstAnswerCount = 0;    // not 0: the first page answers this count
    std::map<uint64_t, std::u16string> details;  // detail texts by id (terminator added)
    uint32_t detailLengthAnswer = 0;  // not 0: the length GetLogDetail answers
    RESULT64 detailResult = 0;
    std::set<uint64_t> failingRemovals;  // the others leave the entries, as at the service
    std::vector<_tagHVK_LOG_FILTER> removalFilters;
    bool firstFilterAllZero = false;
    // Runs in GetLogDetail, on the caller's thread, before the answer (details are read on
    // several threads at once).
    std::function<void(uint64_t)> onDetail;
    // With servesDetails: the texts of details (length 0 for an id without one) as the log
    // service lays them out; the call is "details <count> <room>". Without: not served.
    bool servesDetails = false;
    RESULT64 detailsResult = 0;  // not 0: every GetLogDetails answers it
    RESULT64 GetLogDetails(const uint64_t* ids, uint32_t count, void* out, uint32_t* length) override;

    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t*, uint32_t, char16_t*, uint32_t*) override
    {
        return 0;
    }
    RESULT64 RecordLog(const void*, uint32_t) override { return 0; }
    RESULT64 GetFirstLogs(uint64_t* handle, _tagHVK_LOG_ITEM* logs, uint32_t* counts,
                          const _tagHVK_LOG_FILTER* filter) override;
    RESULT64 GetNextLogs(uint64_t handle, _tagHVK_LOG_ITEM* logs, uint32_t* counts) override;
    RESULT64 EndGet(uint64_t handle) override;
    RESULT64 GetLogDetail(uint64_t id, void* buffer, uint32_t* length) override;
    RESULT64 RemoveLogs(const _tagHVK_LOG_FILTER* filter) override;
    // With servesQuery: the entries the query selects, highest id first, as the log service
    // selects them (no time is looked up); the call is "query <below> <text>|<text>...",
    // "oldest" in place of "query" for a page from the oldest end and "<below>>N" for a page
    // above id N. Without: not served, as an older service. Without servesFarEnd the
    // bound above and the oldest end are not known (every page newest first, as the service
    // of the first paged consoles).
    bool servesQuery = false;
    int failingQuery = -1;  // the QueryLogs call (0 = the first) that fails
    // Runs in QueryLogs before the answer, with the call's number.
    std::function<void(int)> onQuery;
    bool servesFarEnd = true;
    RESULT64 QueryLogs(const void* query, uint32_t bytes, _tagHVK_LOG_ITEM* logs, uint32_t* counts) override;

private:
    // Details are asked for on several threads at once.
    void Record(std::string call);
    std::mutex m_callsLock;
    uint32_t Page(_tagHVK_LOG_ITEM* logs, uint32_t room);
    size_t m_next = 0;
    int m_nextCalls = 0;
    int m_queryCalls = 0;
};

// An entry: id, operation, source, result, task and computer names, backup mode, times.
_tagHVK_LOG_ITEM MakeEntry(uint64_t id, uint32_t operate = LOG_OP_ADD_COMPUTER, uint32_t source = LOG_SOURCE_CONSOLE,
                           uint32_t result = 0, const std::u16string& task = u"",
                           const std::u16string& computer = u"", uint32_t mode = LOG_BACKUP_MODE_NONE,
                           uint64_t start = 0, uint64_t end = 0);
