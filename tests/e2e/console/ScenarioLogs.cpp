// The Logs page over what the scenario did (the file task's records among them): list,
// detail, search, both exports, a deletion and "View Logs" from the Groups and Tasks pages.
#include "ConsoleScenario.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTreeWidgetItem>
#include <QtTest/QTest>
#include <memory>
#include <string>
#include "ComputerListDetail.h"
#include "ConsoleMain.h"
#include "LogDetail.h"
#include "LogExport.h"
#include "Logs.h"
#include "Groups.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "LiveObjects.h"
#include "MainWin.h"
#include "NavigationHooks.h"
#include "OpBtnId.h"
#include "ConsoleConfig.h"
#include "RightContent.h"
#include "StartUp.h"
#include "TaskComputerList.h"
#include "Tasks.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFPopWnd.h"
#include "facelib/QFInputs.h"
#include "facelib/Util.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/DatabaseCount.h"
#include "hvktest/Environment.h"
#include "hvktest/GuiTest.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace scenario {

// Checks the Logs page against the service's log table, whose row counts are read first and serve
// as the reference for the list. The page fills on its own time, so the list's row count is polled
// until it agrees. The parts build on each other: a search is lifted before the full count is used
// again, and the deletion lowers that count by one but spares the task's record, which the last
// part needs. Earlier steps must have added the computers and groups and set fileTaskId. The
// scenario is left on the Groups page with no search active.
void ConsoleScenario::ReadTheLogs()
{
    const std::string database = system->ServiceDatabase();
    // Read once and compared exactly from here on, so the total must stay the same until the
    // deletion below.
    const long long stored = hvktest::DatabaseCount(database, "select count(*) from log");
    ASSERT_GE(stored, 6) << "three computers added, three groups made, two members added";
    // Starts with a space and ends after the condition, so that a select can go in front and
    // further conditions behind.
    const std::string ofTheTask = " from log where task_id = '" + fileTaskId.toStdString() + "'";
    const long long taskRecords = hvktest::DatabaseCount(database, "select count(*)" + ofTheTask);
    // The service records the task's making with its deployment to both members in one record
    // (a run is the computers' to report).
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*)" + ofTheTask + " and operate = 0 and detail like "
                                               "'%E2EPC11%' and detail like '%E2EPC12%'"),
              1);
    // Together with the check above, this means that the one record naming both members is the
    // task's only record.
    EXPECT_EQ(taskRecords, 1);
    window->onSwitchRightContent(PAGE_KIND_LOGS, QStringLiteral("Logs"));
    auto* page = qobject_cast<CLogs*>(window->RightContent()->GetPage(PAGE_KIND_LOGS));
    ASSERT_NE(page, nullptr);
    // Asks the page for its list on every call, so it follows a change of list. With no list it
    // gives -1, which no row count can equal.
    auto shown = [&] { return page->CurrentLogList() ? page->CurrentLogList()->topLevelItemCount() : -1; };
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return shown() == stored; }, 60000)) << shown() << " of " << stored;
    ExpectMainWindowProbes(window, QStringLiteral("console_scenario_logs"));
    CLogDetail* list = page->CurrentLogList();
    QStringList operations;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        operations << list->topLevelItem(i)->text(0);
    }
    for (const char* operation : {"Add computer", "Add group", "Add computer to group"}) {
        // The list may show the operation translated or in English, so either form is accepted.
        EXPECT_TRUE(operations.contains(QCoreApplication::translate("LogConsoleTexts", operation)) ||
                    operations.filter(operation).size() > 0)
            << operation << " in " << operations.join(", ").toStdString();
    }
    // The task's records, named by it.
    QStringList taskOperations;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        // Column 2 names what the record is about, column 0 the operation.
        if (list->topLevelItem(i)->text(2) == QString::fromUtf8(kTaskName)) {
            taskOperations << list->topLevelItem(i)->text(0);
        }
    }
    EXPECT_EQ(taskOperations.size(), taskRecords) << taskOperations.join(", ").toStdString();
    EXPECT_TRUE(taskOperations.contains(QCoreApplication::translate("CLogDetail", "Create task")))
        << taskOperations.join(", ").toStdString();

    // The detail window of one entry shows the detail the list holds.
    QTreeWidgetItem* first = list->topLevelItem(0);
    list->setCurrentItem(first);
    const QString detail = list->GetDetailText(CLogDetail::RowLogId(first));
    // The detail must not be empty, since the search in the window below would match any widget
    // without text.
    EXPECT_FALSE(detail.isEmpty());
    bool detailShown = false;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        for (QWidget* child : popup->findChildren<QWidget*>()) {
            // Widgets lacking a plainText property yield an empty string, so all children can be
            // asked without knowing which one shows the detail.
            detailShown = detailShown || child->property("plainText").toString() == detail;
        }
        hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_OK));
    });
    page->OnOperation(OPBTN_LOG_DETAIL, QString());
    // The handler ran inside OnOperation, while the window was open, so the flag is settled here.
    EXPECT_TRUE(detailShown);

    // A search, and back to every entry.
    page->ApplySearchTerms({"group"});
    // At least one row but fewer than all: this excludes an empty result, a missing list (-1) and
    // a search that filtered nothing.
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return shown() >= 1 && shown() < stored; }, 60000)) << shown();
    for (int i = 0; page->CurrentLogList() && i < page->CurrentLogList()->topLevelItemCount(); ++i) {
        EXPECT_TRUE(page->CurrentLogList()->topLevelItem(i)->text(0).contains("group", Qt::CaseInsensitive));
    }
    // An empty term lifts the filter, and the full count has to come back before the export, which
    // is measured against stored.
    page->ApplySearchTerms({""});
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return shown() == stored; }, 60000)) << shown();

    // Both export forms: a heading and a line per entry.
    for (bool sheet : {false, true}) {
        const QString path = QString::fromStdString(files.File(sheet ? "logs.xls" : "logs.csv"));
        // The answer is queued first because the export asks for its file inside OnOperation; the
        // filter given with the path selects the form.
        hvktest::QueueFileDialogAnswer(path, sheet ? LogExportSheetFilter() : LogExportCsvFilter());
        page->OnOperation(OPBTN_EXPORT_LOGS, QString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        // The sheet form is read as UTF-16, two bytes to a unit, hence half the byte count; the
        // other form is UTF-8.
        const QString text = sheet ? QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                                        bytes.size() / 2)
                                   : QString::fromUtf8(bytes);
        EXPECT_EQ(text.count(QStringLiteral("E2EPC11")) >= 1, true) << path.toStdString();
        // With 8 entries at least 9 line ends are needed, one of them for the heading; more are
        // accepted.
        EXPECT_GE(text.count('\n'), stored + 1) << path.toStdString();
    }

    // One entry deleted: gone from the service's table and the list.
    QApplication::setActiveWindow(window);
    list->setFocus();
    hvktest::ProcessUntil([&] { return list->hasFocus(); }, 5000);
    // A row left selected by the detail step would otherwise be deleted along with the chosen one.
    list->clearSelection();
    // One of the scenario's earlier records: the task's is looked for from the Tasks page below.
    QTreeWidgetItem* doomed = nullptr;
    // Stops at the first record that is not the task's.
    for (int i = 0; i < list->topLevelItemCount() && !doomed; ++i) {
        if (list->topLevelItem(i)->text(2) != QString::fromUtf8(kTaskName)) {
            doomed = list->topLevelItem(i);
        }
    }
    ASSERT_NE(doomed, nullptr);
    doomed->setSelected(true);
    // The deletion asks for confirmation, so the OK click is registered before it starts.
    hvktest::OnNextModal([](CQFPopWnd* box) { hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK)); });
    page->OnOperation(OPBTN_DELETE_LOGS, QString());
    // The table is checked before the list: with 8 records stored, both have to come down to 7.
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return hvktest::DatabaseCount(database, "select count(*) from log") == stored - 1; },
                                      60000));
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return shown() == stored - 1; }, 60000)) << shown();
    list->clearFocus();

    // "View Logs" from the Groups page: the Logs page comes up for the chosen computer.
    CGroups* groups = GroupsPage();
    ASSERT_NE(groups, nullptr);
    // The row has to be there before it can be picked, as the page may still be loading its list.
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return groups->CurrentList() && PageRowOf(groups->CurrentList(), "E2EPC11").isValid(); },
                                      60000));
    ASSERT_TRUE(UserPickRow(groups->CurrentList(), PageRowOf(groups->CurrentList(), "E2EPC11")));
    groups->OnOperation(OPBTN_VIEW_LOGS, QString());
    // Page kinds double as indexes of the right-hand pages.
    EXPECT_EQ(window->RightContent()->currentIndex(), PAGE_KIND_LOGS);

    // "View Logs" from the Tasks page: the Logs page comes up with the chosen task's records.
    window->onSwitchRightContent(PAGE_KIND_TASKS, fileTaskId);
    auto* tasks = qobject_cast<CTasks*>(window->RightContent()->GetPage(PAGE_KIND_TASKS));
    ASSERT_NE(tasks, nullptr);
    tasks->ShowItem(fileTaskId);
    auto* computers = dynamic_cast<CTaskComputerList*>(tasks->CurrentList());
    ASSERT_NE(computers, nullptr);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return RowOf(computers, "E2EPC11") != nullptr; }, 60000));
    computers->clearSelection();
    RowOf(computers, "E2EPC11")->setSelected(true);
    // setSelected does not emit itemPressed, so the signal is sent by hand, as a mouse press on
    // the row would do.
    emit computers->itemPressed(RowOf(computers, "E2EPC11"), 0);
    tasks->OnOperation(OPBTN_VIEW_LOGS, QString());
    EXPECT_EQ(window->RightContent()->currentIndex(), PAGE_KIND_LOGS);
    // The same Logs page now has to show only the task's records, one row here instead of the
    // whole table.
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return shown() == taskRecords; }, 60000))
        << shown() << " of " << taskRecords;
    for (int i = 0; page->CurrentLogList() && i < page->CurrentLogList()->topLevelItemCount(); ++i) {
        EXPECT_EQ(page->CurrentLogList()->topLevelItem(i)->text(2), QString::fromUtf8(kTaskName));
    }
    // Lifts the filter that "View Logs" set, so the Logs page is not left narrowed to the task.
    page->ApplySearchTerms({""});
    window->onSwitchRightContent(PAGE_KIND_GROUPS, QStringLiteral("0"));
}

}  // namespace scenario
