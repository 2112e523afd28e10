// A log module for the tests: "GetImp"(centre) gives an IHVKLog that keeps every record.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "IHVKLog.h"
#include "KstString.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Record {
    std::u16string text;   // up to the first terminator
    uint32_t bytes = 0;    // as given to RecordLog
};

std::mutex g_mutex;
std::vector<Record> g_records;
void* g_lastCentre = nullptr;

class ProbeLog : public IHVKLog {
public:
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t*, uint32_t, char16_t*,
                    uint32_t*) override
    {
        return MakeResult(1, KIND_BAD_ARGUMENT);
    }
    RESULT64 RecordLog(const void* pLog, uint32_t bytes) override
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Record r;
        r.bytes = bytes;
        if (pLog)
            r.text = static_cast<const char16_t*>(pLog);
        g_records.push_back(std::move(r));
        return 0;
    }
    RESULT64 GetFirstLogs(uint64_t*, _tagHVK_LOG_ITEM*, uint32_t*, const _tagHVK_LOG_FILTER*) override
    {
        return MakeResult(2, KIND_FAILED);
    }
    RESULT64 GetNextLogs(uint64_t, _tagHVK_LOG_ITEM*, uint32_t*) override { return MakeResult(3, KIND_FAILED); }
    RESULT64 EndGet(uint64_t) override { return MakeResult(4, KIND_FAILED); }
    RESULT64 GetLogDetail(uint64_t, void*, uint32_t*) override { return MakeResult(5, KIND_FAILED); }
    RESULT64 RemoveLogs(const _tagHVK_LOG_FILTER*) override { return MakeResult(6, KIND_FAILED); }
};

}  // namespace

PROBE_EXPORT void* GetImp(void* centre)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lastCentre = centre;
    }
    return static_cast<IHVKLog*>(new ProbeLog());
}

PROBE_EXPORT uint32_t ProbeRecordCount()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return static_cast<uint32_t>(g_records.size());
}

// Copies record index (with terminator) when it fits; returns the byte count it was sent
// with, 0 when there is no such record or it does not fit.
PROBE_EXPORT uint32_t ProbeRecord(uint32_t index, char16_t* buffer, uint32_t capacityChars)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (index >= g_records.size() || g_records[index].text.size() >= capacityChars)
        return 0;
    const Record& r = g_records[index];
    std::memcpy(buffer, r.text.c_str(), (r.text.size() + 1) * sizeof(char16_t));
    return r.bytes;
}

PROBE_EXPORT void* ProbeLastCentre()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lastCentre;
}
