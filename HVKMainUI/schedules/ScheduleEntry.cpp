/*
 * Turns the schedule editor's values into a JSON entry and back, and converts between field
 * contents and the stored numbers. Writing empties the entry, then sets the type, the members of
 * that type and the backup mode. Reading goes through small getters that all look a member up with
 * Member, and numbers and texts fall back to 0 or empty when the member is absent or of another
 * kind. In the bit conversions, item i of a list is bit i, so bits and texts lead back to each
 * other.
 */
#include "ScheduleEntry.h"

namespace {

// The pointer leads into the entry itself, so it holds only while the entry lives unchanged. An
// entry that is not an object gives null, just as a missing key does.
const JsonValue* Member(const JsonValue& entry, const char* key)
{
    if (!entry.is_object()) {
        return nullptr;
    }
    const auto it = entry.find(key);
    return it == entry.end() ? nullptr : &*it;
}

std::u16string Wide(const QString& text) { return text.toStdU16String(); }

void WriteDates(CJBuilder& entry, const ScheduleEntryValues& values)
{
    JsonSetString(entry[u"timestart"], Wide(values.startDate));
    if (values.expires) {
        JsonSetString(entry[u"timeexpire"], Wide(values.expireDate));
    } else {
        // Null reads back as "does not expire", because EntryHas treats it like an absent member.
        JsonSetNull(entry[u"timeexpire"]);
    }
}

void WriteTimesOfDay(CJBuilder& entry, const ScheduleTimesOfDay& times)
{
    if (times.fixed) {
        JsonSetInt(entry[u"dailytimes"], times.at);
        // The interval members can be left out here because WriteScheduleEntry has already emptied
        // the entry.
        return;
    }
    JsonSetNull(entry[u"dailytimes"]);
    JsonSetInt(entry[u"dailyinterval"], times.interval);
    JsonSetInt(entry[u"dailyintervalunit"], times.unit);
    JsonSetInt(entry[u"dailystart"], times.from);
    JsonSetInt(entry[u"dailyend"], times.to);
}

}  // namespace

void WriteScheduleEntry(CJBuilder& entry, const ScheduleEntryValues& values)
{
    JsonSetNull(entry.Root());
    JsonSetInt(entry[u"scheduletype"], values.type);
    switch (values.type) {
    case kScheduleOneTime:
        JsonSetString(entry[u"oncetime"], Wide(values.onceDate));
        JsonSetInt(entry[u"dailytime"], values.onceMinute);
        break;
    case kScheduleDaily:
        JsonSetInt(entry[u"dailyperiod"], values.period);
        break;
    case kScheduleWeekly:
        JsonSetInt(entry[u"weeklyperiod"], values.period);
        JsonSetUInt(entry[u"weeklyday"], values.weekDays);
        break;
    case kScheduleMonthly:
        // The key must match the one in ReadScheduleEntry to the letter, capitals and trailing
        // space included, or the months read back as 0.
        JsonSetUInt(entry[u"monthlyMONTHS "], values.months);
        if (values.dayMode) {
            // With the last day chosen the value is at least 2147483648, too large for a signed
            // 32-bit integer, hence the 64-bit setter.
            JsonSetInt64(entry[u"monthlyday"], static_cast<int64_t>(values.monthDays & 0xFFFFFFFFull));
        } else {
            // This null is what makes ReadScheduleEntry report week mode.
            JsonSetNull(entry[u"monthlyday"]);
            JsonSetUInt(entry[u"monthlyweeknumber"], values.weekNumbers);
            JsonSetUInt(entry[u"monthlyweekday"], values.monthWeekDays);
        }
        break;
    case kScheduleUponEvent:
        JsonSetInt(entry[u"eventtype"], values.event);
        break;
    default:
        break;
    }
    // Both range checks rely on the numeric order of ScheduleType: 2 to 5 carry dates, 2 to 4 also
    // times of day.
    if (values.type >= kScheduleDaily && values.type <= kScheduleUponEvent) {
        WriteDates(entry, values);
    }
    if (values.type >= kScheduleDaily && values.type <= kScheduleMonthly) {
        WriteTimesOfDay(entry, values.times);
    }
    JsonSetInt(entry[u"backupmode"], values.backupMode);
}

// The defaults of ScheduleEntryValues do not survive reading: a missing period becomes 0, not 1,
// and a daily entry gets dayMode false because it has no "monthlyday".
ScheduleEntryValues ReadScheduleEntry(const JsonValue& entry)
{
    ScheduleEntryValues values;
    values.type = EntryInt(entry, "scheduletype");
    values.backupMode = EntryInt(entry, "backupmode");
    values.onceDate = EntryText(entry, "oncetime");
    values.onceMinute = EntryInt(entry, "dailytime");
    values.period = EntryInt(entry, values.type == kScheduleWeekly ? "weeklyperiod" : "dailyperiod");
    values.weekDays = static_cast<uint32_t>(EntryInt(entry, "weeklyday"));
    values.months = static_cast<uint32_t>(EntryInt(entry, "monthlyMONTHS "));
    values.dayMode = EntryHas(entry, "monthlyday");
    values.monthDays = static_cast<uint64_t>(EntryInt64(entry, "monthlyday"));
    values.weekNumbers = static_cast<uint32_t>(EntryInt(entry, "monthlyweeknumber"));
    values.monthWeekDays = static_cast<uint32_t>(EntryInt(entry, "monthlyweekday"));
    values.event = EntryInt(entry, "eventtype");
    values.startDate = EntryText(entry, "timestart");
    values.expires = EntryHas(entry, "timeexpire");
    values.expireDate = EntryText(entry, "timeexpire");
    values.times.fixed = EntryHas(entry, "dailytimes");
    values.times.at = EntryInt(entry, "dailytimes");
    values.times.interval = EntryInt(entry, "dailyinterval");
    values.times.unit = EntryInt(entry, "dailyintervalunit");
    values.times.from = EntryInt(entry, "dailystart");
    values.times.to = EntryInt(entry, "dailyend");
    return values;
}

bool EntryHas(const JsonValue& entry, const char* key)
{
    const JsonValue* member = Member(entry, key);
    return member && !member->is_null();
}

int32_t EntryInt(const JsonValue& entry, const char* key) { return static_cast<int32_t>(EntryInt64(entry, key)); }

int64_t EntryInt64(const JsonValue& entry, const char* key)
{
    const JsonValue* member = Member(entry, key);
    if (!member) {
        return 0;
    }
    if (member->is_number_unsigned()) {
        return static_cast<int64_t>(member->get<uint64_t>());
    }
    if (member->is_number_integer()) {
        return member->get<int64_t>();
    }
    return 0;
}

QString EntryText(const JsonValue& entry, const char* key)
{
    const JsonValue* member = Member(entry, key);
    if (!member || !member->is_string()) {
        return QString();
    }
    // The limit counts UTF-16 units, and a longer text is dropped whole rather than cut.
    const std::u16string text = JsonToWide(*member);
    return text.size() < 260 ? QString::fromStdU16String(text) : QString();
}

QString ScheduleDateText(const QDate& date) { return date.toString(QStringLiteral("yyyy/MM/dd")); }

QDate ScheduleDateOf(const QString& text) { return QDate::fromString(text, QStringLiteral("yyyy/MM/dd")); }

// Integer division drops the seconds: 14:35:50 is 52550000 ms and gives 875. An invalid time
// counts as midnight.
int32_t ScheduleMinutesOf(const QTime& time) { return time.isValid() ? time.msecsSinceStartOfDay() / 60000 : 0; }

// QTime wraps at midnight, so 1439 gives 23:59 and 1440 gives 00:00 again.
QTime ScheduleTimeOf(int32_t minutes) { return QTime(0, 0).addMSecs(minutes * 60000); }

uint32_t ScheduleBitsOf(const QStringList& names, const QStringList& selection)
{
    uint32_t bits = 0;
    // Walking the names rather than the selection makes duplicates harmless. The bound of 32 keeps
    // the shift within the width of the result.
    for (int i = 0; i < names.size() && i < 32; ++i) {
        if (selection.contains(names[i], Qt::CaseSensitive)) {
            bits |= 1u << i;
        }
    }
    return bits;
}

QStringList ScheduleNamesOf(const QStringList& names, uint64_t bits)
{
    QStringList out;
    for (int i = 0; i < names.size() && i < 64; ++i) {
        if (bits & (1ull << i)) {
            out << names[i];
        }
    }
    return out;
}

uint64_t ScheduleDayBitsOf(const QStringList& selection, const QString& lastDay)
{
    uint64_t bits = 0;
    for (const QString& text : selection) {
        if (text == lastDay) {
            bits |= kLastDayOfMonthBit;
            continue;
        }
        bool number = false;
        const int day = text.toInt(&number, 10);
        // Day n goes to bit n - 1. A day 32 would land on bit 31, which means the last day, hence
        // the upper limit. "5", "31" and the last-day text together give 0xC0000010; any other
        // text is skipped.
        if (number && day >= 1 && day <= 31) {
            bits |= 1ull << (day - 1);
        }
    }
    return bits;
}

QStringList ScheduleDayTextsOf(uint64_t bits, const QString& lastDay)
{
    QStringList out;
    // Stops at bit 30 (day 31), as bit 31 is the last day and is handled below.
    for (int i = 0; i < 31; ++i) {
        if (bits & (1ull << i)) {
            out << QString::number(i + 1);
        }
    }
    if (bits & kLastDayOfMonthBit) {
        out << lastDay;
    }
    return out;
}

QVector<int> ScheduleWeekdayOrder(int firstDayOfWeek)
{
    // Shifts from Monday-first to Sunday-first numbering: 0 (Monday) becomes 1 and gives 1, 2, 3,
    // 4, 5, 6, 0, while 6 (Sunday) wraps to 0.
    const int first = firstDayOfWeek >= 0 && firstDayOfWeek <= 6 ? (firstDayOfWeek + 1) % 7 : 0;
    QVector<int> order;
    for (int i = 0; i < 7; ++i) {
        order << (first + i) % 7;
    }
    return order;
}
