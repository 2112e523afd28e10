// The backup scheme (SchemeDoc: the schedules and three power switches) and the clean-up
// rule (PreserveDoc) of a task, as the schedule manager reads and writes them. The scheme is
// edited in place (only "scheme" and the switches are written; every other member stays);
// the clean-up rule is rebuilt whole.
#pragma once

#include <cstdint>
#include <vector>

#include "JBuilder.h"

enum CleanupUnit : int32_t {
    kCleanupNone = 0,
    kCleanupDays = 1,
    kCleanupCount = 2,  // the only rule by number of images
    kCleanupWeeks = 3,
    kCleanupMonths = 4,
    kCleanupYears = 5,
};

struct CleanupRule {
    int32_t unit = kCleanupNone;
    int32_t number = 1;      // 1-999
    bool keepFirst = true;   // "preservefirst"
    bool merging = false;    // "imagemerging"
};

struct PowerSwitches {
    bool wake = true;          // "wakepcforbackup"
    bool preventSleep = true;  // "prevent2sleeporhibernate"
    bool runMissed = true;     // "runmissedbackup " (with its blank)
};

// What the schedule manager shows of the two documents.
struct SchemeState {
    std::vector<CJBuilder> entries;  // in the order of "scheme"
    PowerSwitches switches;
    CleanupRule cleanup;
};

// The elements of "scheme" that are objects of "scheduletype" 1-5, copied whole; nothing
// when "scheme" is not an array.
std::vector<CJBuilder> ReadScheduleEntries(const JsonValue& scheme);
// Each switch the document holds (a JSON boolean; any other value reads as off); absent
// switches keep their value in switches.
void ReadPowerSwitches(const JsonValue& scheme, PowerSwitches& switches);
// No clean-up for "preserveunittype" 0, absent, not an integer or outside 1-5 (the rule's
// controls then keep their defaults); otherwise the number within 1-999 and the two flags
// (JSON booleans; anything else is off).
CleanupRule ReadCleanupRule(const JsonValue& preserve);

// Replaces the schedule list and the switches of state by the documents' (switches absent
// from scheme stay as they are).
void LoadSchemeState(const JsonValue& scheme, const JsonValue& preserve, SchemeState& state);

// "scheme" rebuilt from the entries (absent when there is none), the three switches, the
// clean-up rule rebuilt whole.
void SaveSchemeState(CJBuilder& scheme, CJBuilder& preserve, const SchemeState& state);
void WriteCleanupRule(CJBuilder& preserve, const CleanupRule& rule);
