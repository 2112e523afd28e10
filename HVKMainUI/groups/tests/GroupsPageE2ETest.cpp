// The Groups page against real processes on loopback: hvk-service and three agents, this
// process the console with the real chain of plug-ins, logged in. Through the page's own
// windows the console adds one computer by address and two from a text file in the
// multiple-add window (one with a wrong account, which ends in the exported failed list),
// creates a static group and adds two computers to it through the picker, opens a
// computer's details, removes one computer from the group and deletes another. Each step
// shows in the page after its refresh and in the service's database.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QStandardItemModel>
#include <QtTest/QTest>

#include "ComputerAddWnd.h"
#include "ComputerListDetail.h"
#include "EnumGroupMachine.h"
#include "GroupAddWnd.h"
#include "GroupItem.h"
#include "Groups.h"
#include "LocalEnumTree.h"
#include "MachineDetail.h"
#include "MsgBox.h"
#include "MultiComputerAddWnd.h"
#include "OpBtnId.h"
#include "PageServices.h"
#include "RightContent.h"
#include "TxtImportWnd.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFMenu.h"
#include "facelib/QFSyncObj.h"
#include "facelib/QFWidgets.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/DatabaseCount.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace {

// Bound for the steps that wait on the real service and agents. The multiple-add step passes twice
// this to its modal handler, since the wait for both computers inside that handler may already use
// up one whole kLongWait.
constexpr int kLongWait = 120000;

QString Text16(const std::u16string& text) { return QString::fromStdU16String(text); }

// The first-column texts of the top-level rows, sorted so that comparisons do not depend on the
// order in which the view holds them. A null list gives an empty result.
QStringList RowNames(CPageList* list)
{
    QStringList names;
    for (int i = 0; list && i < list->TopLevelRowCount(); ++i) {
        names << list->View()->model()->index(i, 0).data().toString();
    }
    names.sort();
    return names;
}

// The first top-level row whose first-column text is exactly the name. A null list or a missing
// name gives an invalid index, so callers check isValid() before they click. The index is not
// persistent: look it up again after the list may have changed.
QModelIndex RowOf(CPageList* list, const QString& name)
{
    for (int i = 0; list && i < list->TopLevelRowCount(); ++i) {
        const QModelIndex row = list->View()->model()->index(i, 0);
        if (row.data().toString() == name) {
            return row;
        }
    }
    return QModelIndex();
}

}  // namespace

// The steps build on each other, so their order is fixed. The Station count goes 1, 2, 2, 1 and
// the group's member count 2, 1, 0; a step moved or left out changes the numbers expected by those
// after it.
TEST(GroupsPageEndToEnd, ComputersAndGroupsThroughThePage)
{
    hvktest::ConsoleSystemOptions options;
    options.tag = "groups-e2e";
    options.serviceAddress = "127.0.17.1";
    options.consoleAddress = "127.0.17.2";
    options.firstPort = 53700;
    options.agents = {{"GRPPC11", "127.0.17.11", true, "GRPWG", false},
                      {"GRPPC12", "127.0.17.12", true, "GRPWG", false},
                      {"GRPPC13", "127.0.17.13", true, "GRPWG", false}};
    hvktest::ConsoleSystem system(options);
    std::string why;
    ASSERT_TRUE(system.Start(why)) << why;
    hvktest::ConsoleSession session(system);
    ASSERT_TRUE(session.Open(why)) << why;
    CUIPublic* shared = session.Shared();
    const std::string database = system.ServiceDatabase();
    const QString account = Text16(system.AgentAccount());

    CQFSyncObj wait;
    InstallGroupsPage();
    auto* content = new CRightContent(&wait);
    // Cleans up on an early return from a failed ASSERT too. The container is given back with
    // Release() instead of delete, and since the holder is declared after the session, the system
    // and the wait object, it runs before any of them is destroyed.
    std::unique_ptr<CRightContent, void (*)(CRightContent*)> holder(content, [](CRightContent* c) {
        c->hide();
        c->Release();
        SetRightPageFactory(PAGE_KIND_GROUPS, nullptr);
    });
    content->resize(1100, 700);
    content->show();
    QApplication::setActiveWindow(content);
    content->SwitchContent(PAGE_KIND_GROUPS, "0");
    auto* page = qobject_cast<CGroups*>(content->GetPage(PAGE_KIND_GROUPS));
    ASSERT_NE(page, nullptr);
    // Asked for anew each time, because SwitchContent changes which list is current; a pointer
    // kept from an earlier step would be another group's list.
    auto list = [&] { return page->CurrentList(); };
    // Runs the event loop until the current list has exactly this many rows. A missing list counts
    // as not there yet, not as zero rows.
    auto rows = [&](int count) {
        return hvktest::ProcessUntil([&] { return list() && list()->TopLevelRowCount() == count; }, 60000);
    };

    // One computer by its address in the add-computer window.
    hvktest::OnNextModal(
        [&](CQFPopWnd* popup) {
            auto* w = static_cast<CComputerAddWnd*>(popup);
            w->NameField()->setEditText("127.0.17.11");
            w->UserField()->setText(account);
            w->PasswordField()->setText(Text16(system.AgentPassword(0)));
            hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM));
        },
        kLongWait);
    // Returns only when the window has closed, so the handler that fills and confirms it had to be
    // registered before this call.
    page->OnOperation(OPBTN_ADD_COMPUTER, QString());
    ASSERT_TRUE(rows(1)) << system.ServiceLog();
    // The row shows the computer's name although only its address was typed into the window.
    EXPECT_EQ(RowNames(list()), QStringList({"GRPPC11"}));
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from Station"), 1);

    // Two more from a text file; one with a wrong account.
    hvktest::TempFolder files("hvk-groups-e2e-");
    const std::string listFile = files.File("computers.txt");
    ASSERT_TRUE(hvktest::WriteTextFile(listFile, "127.0.17.12\n\n127.0.17.13\n127.0.17.12\n"));
    const QString failedFile = QString::fromStdString(files.File("failed.txt"));
    QString progress;
    QString exportBox;
    hvktest::OnNextModal(
        [&](CQFPopWnd* popup) {
            auto* w = static_cast<CMultiComputerAddWnd*>(popup);
            // Registered from inside the outer handler, because the import window opens on top of
            // the multiple-add window while that one is still in its own modal loop.
            hvktest::OnNextModal([&](CQFPopWnd* import) {
                auto* txt = static_cast<CTxtImportWnd*>(import);
                // Queued before the click on the browse button, which is what asks for the file.
                hvktest::QueueFileDialogAnswer(QString::fromStdString(listFile));
                hvktest::UserClick(txt->BrowseButton());
                hvktest::UserClick(txt->GetBtn(CQFPopWnd::BTN_OK));
            });
            // The import window opens and closes within this call, so the table can be read on the
            // next line.
            w->AddMenu()->actions().at(CMultiComputerAddWnd::SOURCE_FILE)->trigger();
            ASSERT_EQ(w->Table()->rowCount(), 2);
            // Rows are found by address, so the test does not depend on the order in which the
            // import fills the table.
            const int good = w->RowOf("127.0.17.12");
            const int bad = w->RowOf("127.0.17.13");
            ASSERT_TRUE(good >= 0 && bad >= 0);
            w->Table()->item(good, CMultiComputerAddWnd::COL_USER)->setText(account);
            w->Table()->item(good, CMultiComputerAddWnd::COL_PASSWORD)->setText(Text16(system.AgentPassword(1)));
            w->Table()->item(bad, CMultiComputerAddWnd::COL_USER)->setText(account);
            // The account in this row is the right one; the password alone is wrong, so this row
            // fails while the other succeeds.
            w->Table()->item(bad, CMultiComputerAddWnd::COL_PASSWORD)->setText("not the password");
            hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM));
            // Built from the translated text, so that it matches in whatever language is loaded;
            // untranslated it reads "Success", a tab and "1 of 2".
            const QString done = QCoreApplication::translate("CMultiComputerAddWnd", "Success\t%1 of %2").arg(1).arg(2);
            // The result of the wait is not tested here. The label's text is copied next, while
            // the window still exists, and compared after the window has closed, so a timeout
            // shows up there as a wrong text.
            hvktest::ProcessUntil([&] { return w->IsDone() && w->ProgressLabel()->text() == done; }, kLongWait);
            progress = w->ProgressLabel()->text();
            // The file name and the handler for the message box are both in place before the
            // buttons are clicked, so neither dialog is left waiting for a user.
            hvktest::QueueFileDialogAnswer(failedFile);
            hvktest::OnNextModal([&](CQFPopWnd* box) {
                exportBox = static_cast<CMsgBox*>(box)->TextLabel()->text();
                hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
            });
            hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
            hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM));
        },
        kLongWait * 2);
    page->OnOperation(OPBTN_ADD_MULTI_COMPUTER, QString());
    EXPECT_EQ(progress, QCoreApplication::translate("CMultiComputerAddWnd", "Success\t%1 of %2").arg(1).arg(2));
    EXPECT_FALSE(exportBox.isEmpty());
    QFile failed(failedFile);
    ASSERT_TRUE(failed.open(QIODevice::ReadOnly));
    // Only the address that failed is exported, and with a CR LF ending although the imported file
    // used plain line feeds.
    EXPECT_EQ(failed.readAll(), QByteArray("127.0.17.13\r\n"));
    ASSERT_TRUE(rows(2));
    EXPECT_EQ(RowNames(list()), QStringList({"GRPPC11", "GRPPC12"}));
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from Station"), 2);

    // A static group, made in the group window.
    const QStringList idsBefore = shared->GetGroupIds(true, true);
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<CGroupAddWnd*>(popup);
        w->NameField()->setText("E2E Static");
        hvktest::UserClick(w->OkButton());
    }, kLongWait);
    page->OnOperation(OPBTN_NEW_GROUP, QString());
    QString groupId;
    for (const QString& id : shared->GetGroupIds(true, true)) {
        if (!idsBefore.contains(id)) {
            groupId = id;
        }
    }
    ASSERT_FALSE(groupId.isEmpty());
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from SGroup where Name = 'E2E Static' and type = 2"), 1);

    // Two computers into it through the picker.
    content->SwitchContent(PAGE_KIND_GROUPS, groupId);
    ASSERT_EQ(list()->GetListId(), groupId);
    QStringList pickerGroups;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* picker = static_cast<CEnumGroupMachine*>(popup);
        // The picker goes on loading after it has opened; reading its tree earlier could miss
        // groups.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return picker->Root()->rowCount() > 0 && !picker->IsLoading(); },
                                          kLongWait));
        for (int i = 0; i < picker->Root()->rowCount(); ++i) {
            pickerGroups << picker->Root()->child(i)->text();
        }
        // The first entry is the default group, which holds both computers. Its children are there
        // only after it is expanded, so the signal is emitted by hand and the two rows are checked
        // before anything is ticked.
        QStandardItem* defaults = picker->Root()->child(0);
        emit picker->Tree()->sigExpanded(defaults->index());
        ASSERT_EQ(defaults->rowCount(), 2);
        CLocalEnumTree::SetItemData(defaults, 1, ENUM_KIND_GROUP, ENUM_CHECK_CHECKED);
        // Passes the tick on the group down to its two computers, so that confirming the picker
        // adds both.
        picker->Tree()->Delegate()->PropagateCheckState(defaults);
        hvktest::UserClick(picker->GetBtn(CQFPopWnd::BTN_OK));
    }, kLongWait);
    page->OnOperation(OPBTN_ADD_TO_GROUP, QString());
    EXPECT_FALSE(pickerGroups.contains("E2E Static")) << "the page's own group is not offered";
    ASSERT_TRUE(rows(2));
    EXPECT_EQ(RowNames(list()), QStringList({"GRPPC11", "GRPPC12"}));
    // Used again after the removal and after the deletion. The id goes into the query as a bare
    // number.
    const std::string members = "select count(*) from GroupMember where GroupID = " + groupId.toStdString();
    EXPECT_EQ(hvktest::DatabaseCount(database, members), 2);

    // The details of one computer: its hardware and its groups.
    const QModelIndex eleven = RowOf(list(), "GRPPC11");
    ASSERT_TRUE(eleven.isValid());
    // A real click in the middle of the row, so the selection that the operation works on comes
    // from the mouse as it would for a user.
    hvktest::UserClick(list()->View()->viewport(), list()->View()->visualRect(eleven).center());
    QString hardware;
    QStringList detailGroups;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* detail = static_cast<CMachineDetail*>(popup);
        // Copied while the window is open; the checks follow after it has closed.
        hardware = detail->HardwareLabel()->text();
        for (const _Group_Data& group : detail->Groups()) {
            detailGroups << QString::fromUtf16(group.Name);
        }
        hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL));
    }, kLongWait);
    page->OnOperation(OPBTN_COMPUTER_INFO, QString());
    // Only the label is compared, since the amount of memory depends on the machine that runs the
    // test.
    EXPECT_TRUE(hardware.contains(QCoreApplication::translate("CMachineDetail", "Memory: ")))
        << hardware.toStdString();
    // The default group also holds this computer but is not among the groups listed.
    EXPECT_EQ(detailGroups, QStringList({"E2E Static"}));

    // One computer out of the group.
    const QModelIndex pick11 = RowOf(list(), "GRPPC11");
    ASSERT_TRUE(pick11.isValid());
    hvktest::UserClick(list()->View()->viewport(), list()->View()->visualRect(pick11).center());
    hvktest::OnNextModal([&](CQFPopWnd* box) {
        hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_YES));
    }, kLongWait);
    page->OnOperation(OPBTN_REMOVE_COMPUTER, QString());
    ASSERT_TRUE(rows(1));
    EXPECT_EQ(RowNames(list()), QStringList({"GRPPC12"}));
    EXPECT_EQ(hvktest::DatabaseCount(database, members), 1);
    // Removing from a group drops the membership row alone; the computer's own record stays, so
    // the count is still 2.
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from Station"), 2) << "still managed";

    // Another deleted from the console.
    content->SwitchContent(PAGE_KIND_GROUPS, "0");
    ASSERT_TRUE(rows(2));
    const QModelIndex pick12 = RowOf(list(), "GRPPC12");
    ASSERT_TRUE(pick12.isValid());
    hvktest::UserClick(list()->View()->viewport(), list()->View()->visualRect(pick12).center());
    hvktest::OnNextModal([&](CQFPopWnd* box) {
        hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_YES));
    }, kLongWait);
    page->OnOperation(OPBTN_DELETE_COMPUTER, QString());
    ASSERT_TRUE(rows(1)) << system.ServiceLog();
    EXPECT_EQ(RowNames(list()), QStringList({"GRPPC11"}));
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from Station"), 1);
    // The count of 1 alone would also hold if the wrong computer had been deleted.
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from Station where ComputerName = 'GRPPC12'"), 0);
    EXPECT_EQ(hvktest::DatabaseCount(database, members), 0) << "its membership went with it";
}
