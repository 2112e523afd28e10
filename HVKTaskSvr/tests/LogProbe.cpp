// A log module for the tests: "GetImp" hands out an IHVKLog that keeps every record it is
// given; the test reads them back through the plain exports below.
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "interfaces/IHVKLog.h"

namespace {

// Guards the list below; RecordLog and the Probe exports each hold it while they touch the
// records.
std::mutex g_lock;
std::vector<std::u16string>& Records()
{
    // Allocated once and never deleted, so the list stays valid even for calls made while static
    // objects are being destroyed.
    static auto* records = new std::vector<std::u16string>();
    return *records;
}

class CLogProbe : public IHVKLog {
public:
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t*, uint32_t, char16_t*, uint32_t*) override { return 3; }
    RESULT64 RecordLog(const void* pLog, uint32_t bytes) override
    {
        // The length comes in bytes: 9 bytes make 4 units, and the odd last byte is dropped.
        std::u16string text(bytes / 2, u'\0');
        std::memcpy(&text[0], pLog, text.size() * 2);
        // Trailing zero units go, so a record reads the same with or without its terminator; one
        // of zeros only is kept as an empty text.
        while (!text.empty() && text.back() == u'\0') {
            text.pop_back();
        }
        std::lock_guard<std::mutex> guard(g_lock);
        Records().push_back(text);
        return 0;
    }
    RESULT64 GetFirstLogs(uint64_t*, _tagHVK_LOG_ITEM*, uint32_t*, const _tagHVK_LOG_FILTER*) override { return 1; }
    RESULT64 GetNextLogs(uint64_t, _tagHVK_LOG_ITEM*, uint32_t*) override { return 1; }
    RESULT64 EndGet(uint64_t) override { return 0; }
    RESULT64 GetLogDetail(uint64_t, void*, uint32_t*) override { return 1; }
    RESULT64 RemoveLogs(const _tagHVK_LOG_FILTER*) override { return 1; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* GetImp(void*)
{
    // Each call makes a new object, but all of them write to the one shared list. When allocation
    // fails the result is null.
    auto* probe = new (std::nothrow) CLogProbe();
    return static_cast<void*>(static_cast<IHVKLog*>(probe));
}

extern "C" __attribute__((visibility("default"))) uint32_t ProbeCount()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return static_cast<uint32_t>(Records().size());
}

// Copies record i with its terminator; the needed units when out is too small.
extern "C" __attribute__((visibility("default"))) uint32_t ProbeRecord(uint32_t i, char16_t* out, uint32_t units)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Zero can only mean "no such record", as even an empty text returns 1 for its terminator.
    if (i >= Records().size()) {
        return 0;
    }
    const std::u16string& text = Records()[i];
    // For "abc" with units 3, this returns 4 and writes nothing; a full copy returns 4 too, so the
    // caller must compare the result with its units.
    if (!out || units < text.size() + 1) {
        return static_cast<uint32_t>(text.size() + 1);
    }
    std::memcpy(out, text.c_str(), (text.size() + 1) * 2);
    return static_cast<uint32_t>(text.size() + 1);
}

extern "C" __attribute__((visibility("default"))) void ProbeClear()
{
    std::lock_guard<std::mutex> guard(g_lock);
    Records().clear();
}
