#include "ScheduleServices.h"

#include <QCoreApplication>
#include <QLocale>

#include "IUxMeter.h"
#include "ModuleBinding.h"
#include "MsgBox.h"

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
    box.Exec(CMsgBox::MSGBOX_WARNING, text.toHtmlEscaped(), QString(), CQFPopWnd::BTN_OK);
}

QString ScheduleDisplayText(const char* context, const char* source)
{
    const QString translated = QCoreApplication::translate(context, source);
    const QString original = QString::fromUtf8(source);
    if (translated != original || !original.startsWith(QLatin1Char('{'))) {
        return translated;
    }
    const int end = original.indexOf(QLatin1Char('}'));
    return end < 0 ? original : original.mid(end + 1);
}
