// The usage module's exports. Each catches everything: nothing crosses the boundary.
// Counters always count (the services' usage counts rely on them); reports and named
// actions are written only while the user takes part (UsageReports.h).
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "CounterStore.h"
#include "IUxMeter.h"
#include "KstString.h"
#include "UsageReports.h"

#define UXMETER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Collects values and texts by id until Send turns them into one report. The mutex guards both
// maps, and a later set with the same id overwrites the earlier one. The methods answer 0 for
// success and 1 for failure.
class CSmartSpy : public ISmartSpy {
public:
    int32_t Send() override
    {
        try {
            nlohmann::json report;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Without the user's consent what was collected is dropped, not kept for later.
                if (!usagereports::UserTakesPart()) {
                    m_values.clear();
                    m_texts.clear();
                    return 0;
                }
                report["kind"] = "report";
                report["values"] = nlohmann::json::object();
                report["texts"] = nlohmann::json::object();
                for (const auto& [id, value] : m_values) {
                    // JSON object keys are strings, so the id 12 becomes the key "12".
                    report["values"][std::to_string(id)] = value;
                }
                for (const auto& [id, text] : m_texts) {
                    report["texts"][std::to_string(id)] = Utf16ToUtf8(text);
                }
                // Emptied before the append, so the next report starts afresh whether or not this
                // one gets written. The lock ends here too, and setters do not wait for the file.
                m_values.clear();
                m_texts.clear();
            }
            return usagereports::AppendReport("uxmeter", report) ? 0 : 1;
        } catch (...) {
            return 1;
        }
    }

    int32_t SetValue(int32_t id, uint32_t low, uint32_t high) override
    {
        try {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The cast comes first because shifting a 32-bit value by 32 is undefined. With high 1
            // and low 2 the stored value is 4294967298.
            m_values[id] = (static_cast<uint64_t>(high) << 32) | low;
            return 0;
        } catch (...) {
            return 1;
        }
    }

    int32_t SetText(int32_t id, const char16_t* text) override
    {
        try {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Keeps a copy, so the caller's buffer need not outlive the call; null is stored as an
            // empty text.
            m_texts[id] = text ? std::u16string(text) : std::u16string();
            return 0;
        } catch (...) {
            return 1;
        }
    }

private:
    std::mutex m_mutex;
    std::map<int32_t, uint64_t> m_values;
    std::map<int32_t, std::u16string> m_texts;
};

std::atomic<uint64_t> g_nextAction{1};

}  // namespace

// Returns the new count, or 0 on failure, so a 0 alone does not tell whether the counter was
// written.
UXMETER_EXPORT int32_t SpyIncrement(uint32_t counterId, int32_t amount)
{
    try {
        return uxmeter::Increment(counterId, amount);
    } catch (...) {
        return 0;
    }
}

UXMETER_EXPORT int32_t SpySetValueEx(uint32_t counterId, int64_t value, int64_t extra)
{
    try {
        return uxmeter::SetValue(counterId, value, extra) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

UXMETER_EXPORT ISmartSpy* GetSmartSpy()
{
    // One reporter per process, kept for the life of the process.
    static CSmartSpy* spy = new CSmartSpy;
    return spy;
}

// Hands out 1, 2, 3 and so on, unique across threads; the numbering starts again at 1 when the
// module is loaded anew.
UXMETER_EXPORT uint64_t _BeginAction()
{
    return g_nextAction.fetch_add(1);
}

// Writes one record at once instead of collecting it for Send. The action number is recorded as
// given, so several calls with the same number add several lines.
UXMETER_EXPORT int32_t _SetActionData(uint64_t action, const char16_t* name, uint32_t number,
                                      uint64_t value)
{
    try {
        // Not taking part counts as success: the caller gets 0 and nothing is written.
        if (!usagereports::UserTakesPart()) {
            return 0;
        }
        nlohmann::json record;
        record["kind"] = "action";
        record["action"] = action;
        record["name"] = name ? Utf16ToUtf8(name) : std::string();
        record["number"] = number;
        record["value"] = value;
        return usagereports::AppendReport("uxmeter", record) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}
