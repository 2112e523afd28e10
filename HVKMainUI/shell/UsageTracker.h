// Usage reporting of the console: one CUsageTracker per single event or per operation,
// made on the thread that ran the operation. It reports through UsageGather's ITrackDeploy
// and, when that module is missing, through uxmeter's reporter; both are optional and keep
// their reports on this computer (only while the user takes part). Nothing here fails an
// operation, shows anything or logs.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "Locks.h"
#include "OVObject.h"

class ITrackDeploy;

// Single events (CUsageTracker::SendEvent).
enum UsageEventId : int32_t {
    USAGE_EVENT_MAIN_WINDOW_SHOWN = 0x2004,  // first show of the main window in a run
    USAGE_EVENT_HELP_OPENED = 0x2005,
};

// Keys of an operation record.
enum UsageRecordKey : int32_t {
    USAGE_KEY_OPERATION = 0x3000,     // value: UsageOperation
    USAGE_KEY_OUTCOME = 0x3001,       // value: 1 succeeded, 2 partly, 3 failed
    USAGE_KEY_MODE = 0x3002,          // text: how it was started / what it made
    USAGE_KEY_DETAIL = 0x3003,        // text or value
    USAGE_KEY_DURATION = 0x3004,      // value: milliseconds
    USAGE_KEY_BROWSE_TIME = 0x3005,   // value: milliseconds in the network browser before
    USAGE_KEY_ELAPSED = 0x3006,       // value: milliseconds of the operation's call
    USAGE_KEY_RESULT = 0x3007,        // value: the operation's RESULT64
    USAGE_KEY_TASK_TEXT = 0x3008,     // text: task wizard
    USAGE_KEY_SCHEDULE_TYPE = 0x3009, // value: task wizard
    USAGE_KEY_SCHEDULE_TEXT = 0x3010, // text: task wizard
};

// Operation kinds (value of USAGE_KEY_OPERATION).
enum UsageOperation : uint32_t {
    USAGE_OP_ADD_COMPUTER = 1,
    USAGE_OP_ADD_COMPUTERS = 2,
    USAGE_OP_REMOVE_COMPUTER = 3,
    USAGE_OP_CREATE_GROUP = 4,
    USAGE_OP_EDIT_GROUP = 5,
    USAGE_OP_CREATE_TASK = 6,
    USAGE_OP_EDIT_TASK = 7,
    USAGE_OP_DELETE_TASK = 8,
    USAGE_OP_DEPLOY_TASK = 9,
    USAGE_OP_UNDEPLOY_TASK = 10,
    USAGE_OP_REMOTE_INSTALL = 12,
};

// The outcome of an operation's result code: 1 when its kind is 0, else 3.
uint64_t UsageOutcome(RESULT64 code);

// Every duration of a usage record: milliseconds on a monotonic clock since construction
// (times of day would go back across midnight or a clock change).
class CUsageStopwatch {
public:
    CUsageStopwatch() : m_start(std::chrono::steady_clock::now()) {}
    uint64_t ElapsedMs() const;

private:
    std::chrono::steady_clock::time_point m_start;
};

class CUsageTracker {
public:
    // Reads the usage server ("uxmeter.ini" [UserExperience] "OPSERVER" beside the program)
    // and binds UsageGather ("GetUIImp"), giving it the console's message centre.
    CUsageTracker();
    // Values and texts not committed are dropped.
    ~CUsageTracker();
    CUsageTracker(const CUsageTracker&) = delete;
    CUsageTracker& operator=(const CUsageTracker&) = delete;

    // A later call with the same id replaces the earlier one. Both return 0.
    int SetValue(int32_t id, uint64_t value);
    int SetText(int32_t id, const QString& text);
    // At once through UsageGather; nothing without it.
    void SendEvent(int32_t id);
    // Sends what was recorded (values by id, texts by id, the server, the end) and clears
    // it; returns 0.
    int Commit();

private:
    CCriticalSection m_lock;
    std::map<int32_t, uint64_t> m_values;
    std::map<int32_t, std::u16string> m_texts;
    std::u16string m_server;
    COvAutoPtr<ITrackDeploy> m_tracker;
};

// uxmeter's named actions (the schedule editor): a new action id, all bits set when the
// module or the export is missing; and one named value of it (the export's result, 0
// when it is missing).
uint64_t UxBeginAction();
int UxSetActionData(uint64_t action, const char16_t* name, uint32_t number, uint64_t value);
