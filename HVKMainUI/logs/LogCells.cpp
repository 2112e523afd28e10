#include "LogCells.h"

#include <QCoreApplication>

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("CLogDetail", text); }

}  // namespace

QStringList LogColumnTitles()
{
    return {Tr("Name"),       Tr("Operation Source"), Tr("Task Name"), Tr("Zaruvo Mode"),
            Tr("Start Time"), Tr("End Time"),         Tr("Result")};
}

QStringList LogHeaderLabels() { return LogColumnTitles() << Tr("Detailed Information"); }

QString LogOperateText(uint32_t operate)
{
    static const char* const kTexts[] = {"Create task",
                                         "Update task",
                                         "Deploy task",
                                         "Zaruvo task",
                                         "Add computer",
                                         "Delete computer",
                                         "Add group",
                                         "Modify group",
                                         "Delete group",
                                         "Add computer to group",
                                         "Delete computer from group",
                                         "Delete task",
                                         "Undeploy task"};
    return operate < sizeof kTexts / sizeof kTexts[0] ? Tr(kTexts[operate]) : Tr("Unknown");
}

QString LogFieldText(const char16_t* field, size_t units)
{
    size_t n = 0;
    while (n < units && field[n] != 0) {
        ++n;
    }
    return QString::fromUtf16(field, static_cast<int>(n));
}

QString LogSourceText(const _tagHVK_LOG_ITEM& entry)
{
    switch (entry.u32Source) {
    case LOG_SOURCE_CONSOLE:
        return Tr("Control console");
    case LOG_SOURCE_COMPUTER:
        return LogFieldText(entry.szComputerName, sizeof entry.szComputerName / sizeof(char16_t));
    case LOG_SOURCE_SERVER:
        return Tr("Server");
    default:
        return Tr("Unknown");
    }
}

QString LogTaskNameText(const _tagHVK_LOG_ITEM& entry)
{
    const QString name = LogFieldText(entry.szTaskName, sizeof entry.szTaskName / sizeof(char16_t));
    return name.isEmpty() ? QStringLiteral("-") : name;
}

QString LogZaruvoModeText(uint32_t mode)
{
    switch (mode) {
    case 0:
        return Tr("Full");
    case 1:
        return Tr("Increment");
    case 2:
        return Tr("Different");
    default:
        return QStringLiteral("-");
    }
}

QString LogResultText(uint32_t result)
{
    switch (result) {
    case 0:
    case 1:
        return Tr("Successful");
    case LOG_RESULT_WARNING:
        return Tr("Warning");
    case LOG_RESULT_FAILED:
        return Tr("Failed");
    default:
        return QString();
    }
}

QStringList LogRowCells(const _tagHVK_LOG_ITEM& entry, const LogTextServices& services)
{
    const auto time = [&](uint64_t value) { return services.formatTime ? services.formatTime(value) : QString(); };
    return {LogOperateText(entry.u32Operate),  LogSourceText(entry),          LogTaskNameText(entry),
            LogZaruvoModeText(entry.u32BackupMode), time(entry.u64StartTime), time(entry.u64EndTime),
            LogResultText(entry.u32Result)};
}
