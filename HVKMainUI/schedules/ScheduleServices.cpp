/*
 * Sends each request of the schedule windows to a replaceable function, or to a built-in default
 * when none is set. The functions sit in one shared object and are looked up at each call, so one
 * set later takes effect from the next call on. ScheduleDisplayText stands apart and uses the
 * translation catalogue alone.
 */
#include "ScheduleServices.h"

#include <QCoreApplication>
#include <QLocale>
#include <ctime>

#include "IUxMeter.h"
#include "ModuleBinding.h"
#include "MsgBox.h"
#include "NextRun.h"

ScheduleServices& GetScheduleServices()
{
    static ScheduleServices services;
    return services;
}

int ScheduleFirstDayOfWeek()
{
    if (GetScheduleServices().firstDayOfWeek) {
        return GetScheduleServices().firstDayOfWeek();
    }
    // Monday turns from 1 into 0 and Sunday from 7 into 6.
    return static_cast<int>(QLocale().firstDayOfWeek()) - 1;  // Qt counts Monday as 1
}

void ScheduleRecordAction(const char16_t* name, uint32_t number, int64_t value)
{
    if (GetScheduleServices().recordAction) {
        GetScheduleServices().recordAction(name, number, value);
        return;
    }
    auto begin = reinterpret_cast<BeginActionProc>(GetUsageProc("_BeginAction"));
    auto setData = reinterpret_cast<SetActionDataProc>(GetUsageProc("_SetActionData"));
    // Without a begin function the data is still sent, with all bits set as the action.
    const uint64_t action = begin ? begin() : ~0ull;
    if (setData) {
        setData(action, name, number, static_cast<uint64_t>(value));
    }
}

void ScheduleShowWarning(QWidget* parent, const QString& text)
{
    if (GetScheduleServices().showWarning) {
        GetScheduleServices().showWarning(parent, text);
        return;
    }
    CMsgBox box(parent);
    // Escaping keeps characters such as "<" and "&" in a path from being read as markup.
    box.Exec(CMsgBox::MSGBOX_WARNING, text.toHtmlEscaped(), QString(), CQFPopWnd::BTN_OK);
}

bool ScheduleNeverRuns(const JsonValue& entry)
{
    JsonValue scheme = JsonValue::object();
    // The calculator takes a whole scheme, so the entry is wrapped as its only element.
    scheme["scheme"] = JsonValue::array({entry});
    if (GetScheduleServices().nextRunKind) {
        return GetScheduleServices().nextRunKind(JsonDump(scheme)) == HVK_NEXTRUN_NONE;
    }
    // From the start of the current minute: the editor offers the current minute, which
    // still counts as to come.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    schedulecalc::NextRun run;
    // A time of 125 seconds is cut to 120. When the calculation fails the answer is false, so the
    // entry is not reported as never running.
    return schedulecalc::ComputeNextRun(scheme, now - now % 60, run) && run.kind == HVK_NEXTRUN_NONE;
}

QString ScheduleDisplayText(const char* context, const char* source)
{
    const QString translated = QCoreApplication::translate(context, source);
    const QString original = QString::fromUtf8(source);
    if (translated != original || !original.startsWith(QLatin1Char('{'))) {
        return translated;
    }
    const int end = original.indexOf(QLatin1Char('}'));
    // In "{week}On:" the closing brace is at index 5, so the text from index 6, "On:", is
    // returned. Without a closing brace the source stays whole.
    return end < 0 ? original : original.mid(end + 1);
}
