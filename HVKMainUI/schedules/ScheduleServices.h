// What the schedule windows use of the console's shared services, in one place. The
// console's shell puts its own in (the first day of the week of CUIPublic, its usage
// records, its message box); until it does, and in tests, the defaults serve: the first day
// of the week of the default QLocale, the uxmeter module's action records, and the console's
// message box (CMsgBox) as a warning with the OK button.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "Json.h"

class QWidget;

struct ScheduleServices {
    // 0 Monday ... 6 Sunday; -1 when unknown.
    std::function<int()> firstDayOfWeek;
    // One usage action: UxBeginAction, then UxSetActionData(action, name, number, value).
    std::function<void(const char16_t* name, uint32_t number, int64_t value)> recordAction;
    // A warning with the OK button alone over parent.
    std::function<void(QWidget* parent, const QString& text)> showWarning;
    // The next-run calculator's kind (HVK_NEXTRUN_*) for a scheme document (UTF-16 JSON).
    std::function<int(const std::u16string& scheme)> nextRunKind;
};

// The services in use; a member left empty falls back to its default.
ScheduleServices& GetScheduleServices();

int ScheduleFirstDayOfWeek();
void ScheduleRecordAction(const char16_t* name, uint32_t number, int64_t value);
void ScheduleShowWarning(QWidget* parent, const QString& text);
// True when the next-run calculator finds that the entry, alone in a scheme, never runs from
// the current minute on: a one-time run in the past, or no chosen day between start and
// expiry.
bool ScheduleNeverRuns(const JsonValue& entry);

// The display text of a source text that carries a prefix in braces ("{week}On:"): the
// catalogue's translation, or the text without its prefix when the catalogue has none.
QString ScheduleDisplayText(const char* context, const char* source);
