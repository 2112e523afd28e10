/*
 * Runs the Logs page in a real container while the services around it are replaced by members of
 * the fixture. SetUp installs lambdas that hand out the fake log and collect message boxes and
 * errors, then creates the container. ShowLogs brings the page up, after which the helpers read
 * the rows straight from its list. TearDown releases the container before it resets the services,
 * since the lambdas refer to the fixture.
 */
#include "LogsPageFixture.h"

#include <QApplication>

#include "LogDetail.h"
#include "Logs.h"
#include "OpBtnId.h"
#include "PageServices.h"
#include "RightContent.h"
#include "hvktest/GuiTest.h"
#include "hvkos/FileTime.h"

namespace logstest {

uint64_t At(int minutes)
{
    // A minute is 600,000,000 units of 100 ns, so At(1) lies that far after At(0).
    const uint64_t unixSeconds = 1714557600ULL + static_cast<uint64_t>(minutes) * 60;  // 2024-05-01 10:00 UTC
    return unixSeconds * 10000000ULL + hvkos::kFileTimeUnixEpoch;
}

// Ids and start times rise together. The entries mix three sources and three results, and two have
// no task name; only entry 4 lasts any time, from minute 3 to minute 9.
std::vector<_tagHVK_LOG_ITEM> FiveEntries()
{
    return {MakeEntry(1, LOG_OP_ADD_COMPUTER, LOG_SOURCE_CONSOLE, 0, u"", u"", LOG_BACKUP_MODE_NONE, At(0), At(0)),
            MakeEntry(2, LOG_OP_CREATE_TASK, LOG_SOURCE_SERVER, 0, u"T1", u"", LOG_BACKUP_MODE_NONE, At(1), At(1)),
            MakeEntry(3, LOG_OP_DEPLOY_TASK, LOG_SOURCE_COMPUTER, LOG_RESULT_FAILED, u"T1", u"PC1",
                      LOG_BACKUP_MODE_NONE, At(2), At(2)),
            MakeEntry(4, LOG_OP_BACKUP_TASK, LOG_SOURCE_COMPUTER, LOG_RESULT_WARNING, u"T2", u"PC2", 1, At(3), At(9)),
            MakeEntry(5, LOG_OP_DELETE_GROUP, LOG_SOURCE_CONSOLE, 0, u"", u"", LOG_BACKUP_MODE_NONE, At(4), At(4))};
}

void LogsPageTest::SetUp()
{
    PageServices& services = GetPageServices();
    // logBound is read at each call, so a test can take the service away or bring it back at any
    // point. The caller receives a reference of its own, hence the AddRef.
    services.getLogImp = [this]() -> IHVKLog* {
        if (!logBound)
            return nullptr;
        log.AddRef();
        return &log;
    };
    services.getOsName = [](int32_t osType) { return QStringLiteral("OS %1").arg(osType); };
    services.getProductName = [] { return QStringLiteral("HVK Console"); };
    // No window opens: the request is recorded and boxAnswer, as it stands at that moment, is
    // returned as the user's choice.
    services.showMsgBox = [this](int type, const QString& text, QWidget*, const QString& detail, int buttons,
                                 const QString& caption) {
        boxes.push_back({type, text, detail, buttons, caption});
        return boxAnswer;
    };
    services.showError = [this](RESULT64 code, QWidget*) { errors.push_back(code); };
    InstallLogsPage();
    content = new CRightContent(&wait);
    content->resize(1100, 700);
}

void LogsPageTest::TearDown()
{
    content->hide();
    content->Release();
    content = nullptr;
    SetRightPageFactory(PAGE_KIND_LOGS, nullptr);
    GetPageServices() = PageServices();
}

void LogsPageTest::ShowLogs()
{
    content->show();
    QApplication::setActiveWindow(content);
    content->SwitchContent(PAGE_KIND_LOGS, QStringLiteral("Logs"));
}

CLogs* LogsPageTest::Page() const { return qobject_cast<CLogs*>(content->GetPage(PAGE_KIND_LOGS)); }

CLogDetail* LogsPageTest::List() const { return Page() ? Page()->CurrentLogList() : nullptr; }

int LogsPageTest::Fetches() const
{
    int count = 0;
    // Counts the calls that begin with "first "; searching at position 0 only makes rfind a prefix
    // test, and each match adds one.
    for (const std::string& call : log.calls)
        count += call.rfind("first ", 0) == 0;
    return count;
}

QStringList LogsPageTest::Column(int column) const
{
    QStringList texts;
    for (int i = 0; i < List()->topLevelItemCount(); ++i)
        texts << List()->topLevelItem(i)->text(column);
    return texts;
}

std::vector<uint64_t> LogsPageTest::RowIds() const
{
    std::vector<uint64_t> ids;
    for (int i = 0; i < List()->topLevelItemCount(); ++i)
        ids.push_back(CLogDetail::RowLogId(List()->topLevelItem(i)));
    return ids;
}

void LogsPageTest::SelectFocused(const std::vector<uint64_t>& ids)
{
    // As a user's click: the focus first, then the selection (whose change refreshes the title).
    CLogDetail* list = List();
    // A window of its own (an export's progress) may have shown and closed since: a person's
    // desktop hands the activation back to the console, and with no window manager on the
    // test's display the console asks for it as that would.
    list->activateWindow();
    list->setFocus();
    // A failure here leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(hvktest::ProcessUntil([list] { return list->hasFocus(); }, hvktest::kAnswerMs));
    list->clearSelection();
    // Rows are visited in list order, so the lowest matching row ends up current, whatever the
    // order of ids. An id that is not listed is passed over.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        // Each row selected as a Ctrl+click selects it: it becomes the current row too.
        for (uint64_t id : ids)
            if (CLogDetail::RowLogId(row) == id)
                list->setCurrentItem(row, 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

}  // namespace logstest
