// The schedule entry document: one trigger of a task's schedule, a JSON object inside the
// task's SchemeDoc. Entries are written whole (WriteScheduleEntry empties the entry first,
// so no member of an earlier type survives) and read without being changed.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>
#include <cstdint>

#include "JBuilder.h"

enum ScheduleType : int32_t {
    kScheduleOneTime = 1,
    kScheduleDaily = 2,
    kScheduleWeekly = 3,
    kScheduleMonthly = 4,
    kScheduleUponEvent = 5,
    kScheduleNone = 6,  // the placeholder of a scheme without a schedule
};

constexpr uint64_t kLastDayOfMonthBit = 0x80000000ull;

// The times of day of the repeating types: one fixed time, or an interval window.
struct ScheduleTimesOfDay {
    bool fixed = true;
    int32_t at = 0;        // minutes since midnight
    int32_t interval = 1;  // 1-999 units
    int32_t unit = 0;      // 0 minutes, 1 hours
    int32_t from = 0;
    int32_t to = 1439;
};

// Everything one entry can hold, as the schedule editor's pages show it. Only the members
// of `type` are written.
struct ScheduleEntryValues {
    int32_t type = 0;
    int32_t backupMode = 0;  // 0 full, 1 incremental, 2 differential
    QString onceDate;        // "yyyy/MM/dd" (type 1)
    int32_t onceMinute = 0;  // type 1
    int32_t period = 1;      // days (2) or weeks (3)
    uint32_t weekDays = 0;   // type 3, Sunday = bit 0
    uint32_t months = 0;     // type 4, January = bit 0
    bool dayMode = true;     // type 4: monthDays, else weekNumbers and monthWeekDays
    uint64_t monthDays = 0;  // bit n-1 day n, bit 31 the last day
    uint32_t weekNumbers = 0;    // bits: first ... fifth, last
    uint32_t monthWeekDays = 0;  // Sunday = bit 0
    int32_t event = 1;       // type 5: 1, 2, 4, 8 or 32
    QString startDate;       // types 2-5
    bool expires = false;
    QString expireDate;
    ScheduleTimesOfDay times;  // types 2-4
};

// Empties the entry, then writes the members of values.type (1-5) and nothing else.
void WriteScheduleEntry(CJBuilder& entry, const ScheduleEntryValues& values);

// Reads an entry by the readers' rules: a missing or non-integer member is 0, a monthly
// entry is in day mode when "monthlyday" is present and not null, the times are fixed when
// "dailytimes" is present and not null, the entry expires only when "timeexpire" is present.
// Members of other types are read too and are simply not used.
ScheduleEntryValues ReadScheduleEntry(const JsonValue& entry);

// ---- Reading single members (the entry is never changed). ------------------------------
// Present and not null.
bool EntryHas(const JsonValue& entry, const char* key);
// A JSON integer's low 32 bits / all 64 bits; 0 for anything else.
int32_t EntryInt(const JsonValue& entry, const char* key);
int64_t EntryInt64(const JsonValue& entry, const char* key);
// A string of at most 259 characters; the empty text for anything else.
QString EntryText(const JsonValue& entry, const char* key);

// ---- Values of the editor's fields. ---------------------------------------------------
QString ScheduleDateText(const QDate& date);        // "yyyy/MM/dd"
QDate ScheduleDateOf(const QString& text);          // invalid when it does not parse
int32_t ScheduleMinutesOf(const QTime& time);       // seconds dropped
QTime ScheduleTimeOf(int32_t minutes);              // minutes after midnight

// The bit of the i-th name for each selected name (exact, case-sensitive).
uint32_t ScheduleBitsOf(const QStringList& names, const QStringList& selection);
// The names of the set bits, in list order; bits beyond the list are ignored.
QStringList ScheduleNamesOf(const QStringList& names, uint64_t bits);
// Day texts "1" ... "31" and the last-day text to bits, and back.
uint64_t ScheduleDayBitsOf(const QStringList& selection, const QString& lastDay);
QStringList ScheduleDayTextsOf(uint64_t bits, const QString& lastDay);

// The order in which the weekdays are shown, as Sunday-first indices, for the first day of
// the week d (0 Monday ... 6 Sunday); Sunday first for any other value.
QVector<int> ScheduleWeekdayOrder(int firstDayOfWeek);
