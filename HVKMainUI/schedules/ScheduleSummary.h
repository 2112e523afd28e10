// The one-line summary of a schedule entry ("Every 2 days At 21:00, From 2024/05/01"), as
// the schedule rows show it. Fragments are translated in the context "QObject"; times use
// the short time format of the default QLocale without seconds; dates are shown as stored.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include "Json.h"

// The months or days chosen of a set of setSize, as the summary and the editor's selectors
// show them: "All months" / "All days" when every one of the set is chosen, otherwise the
// chosen names joined by ", ".
QString ScheduleMonthsText(const QStringList& chosen, int setSize);
QString ScheduleDaysText(const QStringList& chosen, int setSize);

// The empty text for a "scheduletype" outside 1-5.
QString ScheduleText(const JsonValue& entry);

// The locale's short time format without its seconds (schedules keep whole minutes; some
// locales, C among them, show seconds in their short format).
QString ScheduleTimeFormat(const QLocale& locale = QLocale());
