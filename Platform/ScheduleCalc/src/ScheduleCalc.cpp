// The export of ScheduleCalc.so. It checks the text it is given, reads the clock and the
// time zone, and leaves the calculation to the core.
#include <ctime>

#include "IScheduleCalc.h"
#include "NextRun.h"

namespace {

// The text's length up to its terminator, or -1 when there is none within the bytes.
long TextLength(const char16_t* text, uint32_t bytes)
{
    const uint32_t units = bytes / 2;
    for (uint32_t i = 0; i < units; ++i) {
        if (text[i] == 0) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int GetTaskNextRunInfo(const char16_t* text, uint32_t bytes,
                                                                          int32_t* kind, HVK_SYSTEMTIME* time,
                                                                          int32_t* event)
{
    try {
        if (!text || !kind || !time || !event || bytes < 2 || bytes % 2 != 0) {
            return HVK_SCHEDULE_BAD_ARGUMENT;
        }
        const long length = TextLength(text, bytes);
        if (length < 0) {
            return HVK_SCHEDULE_BAD_ARGUMENT;
        }
        JsonValue document;
        if (!JsonParse(document, text, static_cast<size_t>(length))) {
            return HVK_SCHEDULE_BAD_DOCUMENT;
        }
        tzset();
        schedulecalc::NextRun run;
        if (!schedulecalc::ComputeNextRun(document, static_cast<int64_t>(std::time(nullptr)), run)) {
            return HVK_SCHEDULE_BAD_DOCUMENT;
        }
        *kind = run.kind;
        *time = run.time;
        *event = run.event;
        return HVK_SCHEDULE_OK;
    } catch (...) {
        return HVK_SCHEDULE_BAD_DOCUMENT;
    }
}
