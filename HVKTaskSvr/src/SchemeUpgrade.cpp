/*
 * Converts a flat schedule in place: the public entry point runs one checked conversion, turns any
 * exception into "not changed", and then serializes the document. The conversion writes the fields
 * common to all schedule kinds into entry 0, then hands over to one helper per schedule type.
 * Helpers return false when a needed value cannot be read, and nothing written before that is
 * rolled back. The flat values are read but not removed, so they stay beside the new array.
 */
#include "SchemeUpgrade.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr uint32_t kAllOnes32 = 0xFFFFFFFFu;
constexpr uint32_t kLastMinute = 1439;
constexpr uint32_t kEveryMonth = 0xFFF;
constexpr const char16_t* kNoStart = u"2000/01/01";

// Rounds down and caps: 3599 gives 59, 86399 gives 1439, and 90000 (1500 minutes) is also held to
// 1439.
uint32_t SecondsToMinutes(uint32_t seconds)
{
    const uint32_t minutes = seconds / 60;
    return minutes > kLastMinute ? kLastMinute : minutes;
}

bool ReadUInt(const CJsonRef& ref, uint32_t& out) { return JsonGetUInt(ref, out); }

bool ReadTime(const CJsonRef& ref, int64_t& out) { return JsonGetInt64(ref, out); }

// Every entry needs these three fields, so the daily list calls this again for each entry it adds.
// The start date is a placeholder that an event with its own day overwrites.
void StartEntry(const CJsonRef& entry, uint32_t backupmode, uint32_t scheduletype)
{
    JsonSetString(entry[u"timestart"], kNoStart);
    JsonSetUInt(entry[u"backupmode"], backupmode);
    JsonSetUInt(entry[u"scheduletype"], scheduletype);
}

bool UpgradeOnce(CJsonRef scheme, CJsonRef entry)
{
    int64_t once = 0;
    uint32_t daily = 0;
    if (!ReadTime(scheme[u"oncetime"], once) || !ReadUInt(scheme[u"dailytime"], daily)) {
        return false;
    }
    // Only the calendar day is taken from this timestamp; the time of day comes from the separate
    // daily value.
    const std::u16string date = TimeToLocalDate(once);
    if (date.empty()) {
        return false;
    }
    JsonSetString(entry[u"oncetime"], date);
    JsonSetUInt(entry[u"dailytime"], SecondsToMinutes(daily));
    return true;
}

// A non-empty list of times takes precedence and yields one entry per usable time; otherwise the
// interval form fills entry 0 alone.
bool UpgradeDaily(CJsonRef scheme, CJsonRef entries, uint32_t backupmode)
{
    const bool listMode = JsonHasMember(scheme, u"dailytimes") && JsonSize(scheme[u"dailytimes"]) > 0;
    if (listMode) {
        const JsonValue* times = scheme[u"dailytimes"].Get();
        int next = 0;
        // The limit covers positions examined, not times accepted, so a skipped item still uses up
        // one of the five.
        for (size_t i = 0; i < 5 && times && times->is_array() && i < times->size(); ++i) {
            const JsonValue& item = (*times)[i];
            if (!item.is_number()) {
                continue;
            }
            CJsonRef probe(const_cast<JsonValue*>(&item));
            uint32_t value = 0;
            if (!JsonGetUInt(probe, value) || value == kAllOnes32) {
                continue;
            }
            // The index advances only for accepted times, leaving no gaps: 3600, 4294967295, 7200
            // become entry 0 at minute 60 and entry 1 at minute 120.
            CJsonRef entry = entries[next++];
            StartEntry(entry, backupmode, 2);
            JsonSetUInt(entry[u"dailyperiod"], 1);
            JsonSetUInt(entry[u"dailytimes"], SecondsToMinutes(value));
        }
        return true;
    }
    uint32_t interval = 0, start = 0, end = 0;
    if (!ReadUInt(scheme[u"dailyinterval"], interval) || !ReadUInt(scheme[u"dailystart"], start) ||
        !ReadUInt(scheme[u"dailyend"], end)) {
        return false;
    }
    CJsonRef entry = entries[0];
    JsonSetUInt(entry[u"dailyperiod"], 1);
    uint32_t minutes = interval / 60;
    // An interval under a minute would otherwise become 0, which the next test would take for a
    // whole number of hours.
    if (minutes == 0) {
        minutes = 1;
    }
    // 7200 seconds is 120 minutes, stored as 2 with unit 1; 5400 seconds is 90 minutes, stored as
    // 90 with unit 0.
    if (minutes % 60 == 0) {
        JsonSetUInt(entry[u"dailyintervalunit"], 1);
        JsonSetUInt(entry[u"dailyinterval"], minutes / 60);
    } else {
        JsonSetUInt(entry[u"dailyintervalunit"], 0);
        JsonSetUInt(entry[u"dailyinterval"], minutes);
    }
    // A window that ends before it starts is widened to the whole day, so 79200 to 21600 becomes 0
    // to 1439.
    if (start > end) {
        JsonSetUInt(entry[u"dailystart"], 0);
        JsonSetUInt(entry[u"dailyend"], kLastMinute);
    } else {
        JsonSetUInt(entry[u"dailystart"], SecondsToMinutes(start));
        JsonSetUInt(entry[u"dailyend"], SecondsToMinutes(end));
    }
    return true;
}

bool UpgradeWeekly(CJsonRef scheme, CJsonRef entry)
{
    uint32_t day = 0, time = 0;
    if (!ReadUInt(scheme[u"weeklyday"], day) || !ReadUInt(scheme[u"weeklydayoncetime"], time)) {
        return false;
    }
    JsonSetUInt(entry[u"weeklyperiod"], 1);
    JsonSetUInt(entry[u"weeklyday"], day);
    JsonSetUInt(entry[u"dailytimes"], SecondsToMinutes(time));
    return true;
}

bool UpgradeMonthly(CJsonRef scheme, CJsonRef entry)
{
    JsonSetUInt(entry[u"monthlyMONTHS "], kEveryMonth);
    uint32_t time = 0;
    if (!ReadUInt(scheme[u"monthlydayoncetime"], time) || !JsonHasMember(scheme, u"monthlyday")) {
        return false;
    }
    uint32_t day = 0;
    // A non-zero day of the month decides the form and the week fields are ignored. Zero or an
    // unreadable day falls through to the week number and weekday.
    if (JsonGetUInt(scheme[u"monthlyday"], day) && day != 0) {
        JsonSetUInt(entry[u"monthlyday"], day);
        JsonSetUInt(entry[u"dailytimes"], SecondsToMinutes(time));
        return true;
    }
    uint32_t weekNumber = 0, weekDay = 0;
    if (!ReadUInt(scheme[u"monthlyweeknumber"], weekNumber) || !ReadUInt(scheme[u"monthlyweekday"], weekDay)) {
        return false;
    }
    // Bit 0x10 moves to 0x20 while the other bits stay, so 0x10 becomes 0x20 and 0x12 becomes
    // 0x22.
    if (weekNumber & 0x10) {
        weekNumber = (weekNumber & ~0x10u) | 0x20u;
    }
    JsonSetUInt(entry[u"monthlyweeknumber"], weekNumber);
    JsonSetUInt(entry[u"monthlyweekday"], weekDay);
    JsonSetUInt(entry[u"dailytimes"], SecondsToMinutes(time));
    return true;
}

bool UpgradeEvent(CJsonRef scheme, CJsonRef entry)
{
    uint32_t type = 0;
    if (!ReadUInt(scheme[u"eventtype"], type)) {
        return false;
    }
    JsonSetUInt(entry[u"eventtype"], type);
    // The member must exist even when it holds zero; zero means no particular day and keeps the
    // placeholder start date.
    if (!JsonHasMember(scheme, u"eventspecialday")) {
        return false;
    }
    int64_t day = 0;
    if (JsonGetInt64(scheme[u"eventspecialday"], day) && day != 0) {
        const std::u16string date = TimeToLocalDate(day);
        if (date.empty()) {
            return false;
        }
        // Start and expiry get the same date, confining the schedule to that one day.
        JsonSetString(entry[u"timestart"], date);
        JsonSetString(entry[u"timeexpire"], date);
    }
    return true;
}

bool Upgrade(CJBuilder& document)
{
    if (!document.Value().is_object() || !JsonMemberIsObject(document.Value(), u"scheme")) {
        return false;
    }
    CJsonRef scheme = document[u"scheme"];
    // An inner array marks a document already converted. This test must precede the first write
    // below, which creates that member.
    if (JsonHasMember(scheme, u"scheme")) {
        return false;
    }
    uint32_t backupmode = 0;
    // A missing mode counts as 0, but one that is present and unreadable stops the conversion.
    if (JsonHasMember(scheme, u"backupmode") && !JsonGetUInt(scheme[u"backupmode"], backupmode)) {
        return false;
    }
    uint32_t scheduletype = 0, backuptype = 0;
    if (!ReadUInt(scheme[u"scheduletype"], scheduletype)) {
        return false;
    }
    if (!JsonMemberIsObject(document.Value(), u"source") ||
        !ReadUInt(document[u"source"][u"backuptype"], backuptype)) {
        return false;
    }
    JsonSetUInt(scheme[u"backuptype"], backuptype);
    CJsonRef entries = scheme[u"scheme"];
    StartEntry(entries[0], backupmode, scheduletype);
    switch (scheduletype) {
    case 1:
        return UpgradeOnce(scheme, entries[0]);
    case 2:
        return UpgradeDaily(scheme, entries, backupmode);
    case 3:
        return UpgradeWeekly(scheme, entries[0]);
    case 4:
        return UpgradeMonthly(scheme, entries[0]);
    case 5:
        return UpgradeEvent(scheme, entries[0]);
    // Other schedule types count as converted with just the common fields in entry 0.
    default:
        return true;
    }
}

}  // namespace

std::u16string TimeToLocalDate(int64_t seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    // A null result means the time cannot be expressed as a calendar date; callers see the empty
    // string and give up.
    if (!localtime_r(&t, &local)) {
        return std::u16string();
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    std::u16string out;
    for (const char* p = text; *p; ++p) {
        out.push_back(static_cast<char16_t>(*p));
    }
    return out;
}

void UpgradeTaskScheme(CJBuilder& document, bool* changed)
{
    bool done = false;
    try {
        done = Upgrade(document);
    } catch (...) {
        done = false;
    }
    // The caller may pass null when it does not need the outcome.
    if (changed) {
        *changed = done;
    }
    document.Serialize();
}
