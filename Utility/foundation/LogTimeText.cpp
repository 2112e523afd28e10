#include "LogTimeText.h"

namespace {

constexpr char16_t kForm[] = u"dddd-dd-dd dd:dd:dd";
constexpr size_t kFormLength = sizeof kForm / sizeof kForm[0] - 1;

int64_t DaysInMonth(int64_t year, int64_t month)
{
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int64_t days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return days[month - 1];
}

}  // namespace

int64_t LogDaysFromCivil(int64_t year, int64_t month, int64_t day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool LogTimeTextSpan(const std::u16string& text, LogClockSpan& span)
{
    // Four digits in a row occur only as the year, and a separator pins the text to the
    // form's start: so only these texts are read as a time's beginning.
    if (text.size() < 4 || text.size() > kFormLength) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= u'0' && text[i] <= u'9';
        if (kForm[i] == u'd' ? !digit : text[i] != kForm[i]) {
            return false;
        }
    }
    // Each field: its value and how many of its digits the text gives.
    struct Field {
        size_t at, width;
        int64_t value = 0;
        size_t given = 0;
    };
    Field fields[] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}};
    for (Field& f : fields) {
        for (size_t i = f.at; i < f.at + f.width && i < text.size(); ++i) {
            f.value = f.value * 10 + (text[i] - u'0');
            ++f.given;
        }
    }
    const int64_t year = fields[0].value;
    if (year < 1601) {
        return false;
    }
    span = LogClockSpan{};
    // The lowest and highest value each field may take; a field the text does not reach
    // takes all of its values, and so does every field after it.
    int64_t low[6] = {year, 1, 1, 0, 0, 0}, high[6] = {year, 12, 0, 23, 59, 59};
    for (int f = 1; f < 6; ++f) {
        const int64_t first = f == 2 ? 1 : (f == 1 ? 1 : 0);
        const int64_t last = f == 1 ? 12 : (f == 2 ? DaysInMonth(year, low[1]) : (f == 3 ? 23 : 59));
        if (fields[f].given == 2) {
            low[f] = high[f] = fields[f].value;
        } else if (fields[f].given == 1) {
            low[f] = fields[f].value * 10;
            high[f] = low[f] + 9;
        } else {
            low[f] = first;
            high[f] = last;
        }
        low[f] = low[f] < first ? first : low[f];
        high[f] = high[f] > last ? last : high[f];
        if (low[f] > high[f]) {
            return true;  // no time shows it: an empty span
        }
        if (fields[f].given < 2) {
            // The fields after this one are free: whole months, days, hours... of the range.
            for (int g = f + 1; g < 6; ++g) {
                low[g] = g <= 2 ? 1 : 0;
            }
            const int64_t lowDay = f >= 2 ? low[2] : 1;
            int64_t lowSeconds = LogDaysFromCivil(year, low[1], lowDay) * 86400 + low[3] * 3600 + low[4] * 60 + low[5];
            int64_t highSeconds = 0;
            switch (f) {
            case 1:  // months low..high: up to the first day after the last month
                highSeconds = (LogDaysFromCivil(year, high[1], 1) + DaysInMonth(year, high[1])) * 86400;
                break;
            case 2:
                highSeconds = (LogDaysFromCivil(year, low[1], high[2]) + 1) * 86400;
                break;
            default: {
                const int64_t dayStart = LogDaysFromCivil(year, low[1], low[2]) * 86400;
                const int64_t unit = f == 3 ? 3600 : (f == 4 ? 60 : 1);
                const int64_t above = f == 3 ? high[3] * 3600 : (f == 4 ? low[3] * 3600 + high[4] * 60
                                                                         : low[3] * 3600 + low[4] * 60 + high[5]);
                highSeconds = dayStart + above + unit;
                break;
            }
            }
            span.from = lowSeconds;
            span.to = highSeconds;
            return true;
        }
    }
    // Every field whole: one second.
    span.from = LogDaysFromCivil(year, low[1], low[2]) * 86400 + low[3] * 3600 + low[4] * 60 + low[5];
    span.to = span.from + 1;
    return true;
}
