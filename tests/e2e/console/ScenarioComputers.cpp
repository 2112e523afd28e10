// Step two: computers added through the add-computer window (typed, and picked in its
// network browser), all ready, one's details.
#include "ConsoleScenario.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QStandardItemModel>
#include <QTreeWidgetItem>
#include <memory>
#include <string>
#include "ComputerAddWnd.h"
#include "ComputerListDetail.h"
#include "ConsoleMain.h"
#include "Groups.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "LiveObjects.h"
#include "LocalEnumTree.h"
#include "LocalEnumWnd.h"
#include "MachineDetail.h"
#include "MainWin.h"
#include "NavigationHooks.h"
#include "OpBtnId.h"
#include "ConsoleConfig.h"
#include "RightContent.h"
#include "StartUp.h"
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
#include "hvktest/NetGroups.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace scenario {

namespace {

// Adds three computers through the add-computer window, two typed and one picked in its network
// browser, then compares the page, the database, the navigation and the hosts command. Each window
// is driven by a callback that is registered before the click that opens it, and the browser's
// callback is nested inside the add window's. What the callbacks read goes into local variables
// that are checked after the windows have closed. The helpers here look up, list and click the
// browser tree's rows.
QStandardItem* ChildNamed(QStandardItem* parent, const QString& text)
{
    // The parent is tested in the loop condition, so a null parent ends in nullptr just as an
    // unmatched name does.
    for (int row = 0; parent && row < parent->rowCount(); ++row) {
        if (parent->child(row)->text() == text) {
            return parent->child(row);
        }
    }
    return nullptr;
}

QStringList ChildNames(QStandardItem* parent)
{
    QStringList names;
    for (int row = 0; parent && row < parent->rowCount(); ++row) {
        names << parent->child(row)->text();
    }
    return names;
}

bool BrowserIdle(CLocalEnumWnd* browser)
{
    // Returns as soon as nothing is loading, even if loading has not begun, so callers first
    // trigger a load or wait for a row. False means it was still loading after 60 seconds.
    return hvktest::ProcessUntil([browser] { return !browser->Tree()->Delegate()->IsLoading(); }, 60000);
}

// A click on a row of the browser's tree: on its expand arrow, or on its name.
void ClickRow(CLocalEnumWnd* browser, QStandardItem* item, bool arrow)
{
    // visualRect gives viewport coordinates, which is why the click below goes to the viewport and
    // not to the tree itself.
    const QRect row = browser->Tree()->visualRect(item->index());
    const QPoint at = arrow ? browser->Tree()->Delegate()->ArrowArea(row, item->index()).center()
                            : QPoint(row.left() + 120, row.center().y());
    hvktest::UserClick(browser->Tree()->viewport(), at);
}


}  // namespace

void ConsoleScenario::AddTheComputers()
{
    CGroups* page = GroupsPage();
    ASSERT_NE(page, nullptr);
    const std::string database = system->ServiceDatabase();
    const QString account = Text16(system->AgentAccount());
    auto rows = [&](int count) {
        // The current list is fetched anew on each poll, and a page without a list counts as not
        // ready yet.
        return hvktest::ProcessUntil(
            [&] { return page->CurrentList() && page->CurrentList()->TopLevelRowCount() == count; }, 60000);
    };
    // The add-computer window as typed: by address, by name.
    const std::vector<std::pair<QString, size_t>> typed = {{"127.0.22.11", 0}, {"E2EPC12", 1}};
    // The index picks the agent's password and also gives the rows expected afterwards: index 0
    // waits for 1 row, index 1 for 2.
    for (const auto& [computer, agent] : typed) {
        // The computer and index are copied by name in the capture, since structured bindings
        // cannot be captured by reference in C++17.
        hvktest::OnNextModal(
            [&, computer = computer, agent = agent](CQFPopWnd* popup) {
                // The cast is unchecked: it relies on the next modal window being the one that the
                // title button opens.
                auto* w = static_cast<CComputerAddWnd*>(popup);
                w->NameField()->setEditText(computer);
                w->UserField()->setText(account);
                w->PasswordField()->setText(Text16(system->AgentPassword(agent)));
                hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM));
            },
            kLongWait);
        ClickTitleButton(page, OPBTN_ADD_COMPUTER);
        ASSERT_TRUE(rows(static_cast<int>(agent) + 1)) << computer.toStdString() << ": " << system->ServiceLog();
    }

    // The third from the add window's network browser, in the service's view of the LAN: the
    // agents answer the service's announcement with their workgroup.
    {
        COvAutoPtr<IUINodeMgr> nodeMgr(session->Shared()->GetNodeMgr());
        ASSERT_TRUE(nodeMgr);
        // The service must know the workgroup before the browser is opened, or the tree could be
        // read without E2EWG.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return hvktest::ServiceWorkgroups(nodeMgr.Get()).contains("E2EWG"); },
                                          kLongWait))
            << hvktest::ServiceWorkgroups(nodeMgr.Get()).join(",").toStdString();
    }
    // These stay empty if a callback never runs, and the checks below then fail.
    QStringList workgroups, computers;
    QString browsed;
    hvktest::OnNextModal(
        [&](CQFPopWnd* popup) {
            auto* w = static_cast<CComputerAddWnd*>(popup);
            // Registered while the add window is up and before Browse is clicked, because that
            // click opens the browser on top of it.
            hvktest::OnNextModal(
                [&](CQFPopWnd* browserPopup) {
                    auto* browser = static_cast<CLocalEnumWnd*>(browserPopup);
                    // A first row is awaited before the idle check, since a tree that has not
                    // started loading also looks idle.
                    EXPECT_TRUE(hvktest::ProcessUntil([&] { return browser->Root()->rowCount() > 0; }, 60000));
                    EXPECT_TRUE(BrowserIdle(browser));
                    workgroups = ChildNames(browser->Root());
                    QStandardItem* workgroup = ChildNamed(browser->Root(), "E2EWG");
                    // Without the workgroup the browser is still confirmed below, so it does not
                    // stay open; the empty computer list then fails its check.
                    if (workgroup) {
                        // Expanding the row loads its computers, so their names are read only once
                        // the tree is idle again.
                        ClickRow(browser, workgroup, true);
                        EXPECT_TRUE(BrowserIdle(browser));
                        computers = ChildNames(workgroup);
                        if (QStandardItem* thirteen = ChildNamed(workgroup, "E2EPC13")) {
                            ClickRow(browser, thirteen, false);
                        }
                    }
                    ExpectProbes(browser, QStringLiteral("console_scenario_network_browser"),
                                 {{{200, 20}, QColor("#4baeb2")}, {{225, 400}, QColor("#ffffff")}});
                    hvktest::UserClick(browser->GetBtn(CQFPopWnd::BTN_CONFIRM));
                },
                kLongWait);
            hvktest::UserClick(w->BrowseButton());
            // Read once the browser has been confirmed, so this is the name it handed back to the
            // field.
            browsed = w->NameField()->currentText();
            w->UserField()->setText(account);
            w->PasswordField()->setText(Text16(system->AgentPassword(2)));
            hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM));
            // A window still visible after the confirm did not accept the computer. It is
            // cancelled so that the test can go on to its checks.
            if (w->isVisible()) {
                ADD_FAILURE() << "the browsed computer was not added: " << w->ErrorText()->text().toStdString();
                hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
            }
        },
        kLongWait);
    ClickTitleButton(page, OPBTN_ADD_COMPUTER);
    EXPECT_TRUE(workgroups.contains("E2EWG")) << workgroups.join(",").toStdString();
    // The entry for all computers must come last. The empty case is handled apart because last()
    // needs a non-empty list.
    EXPECT_EQ(workgroups.isEmpty() ? QString() : workgroups.last(), QString::fromUtf16(NET_ALL_COMPUTERS));
    EXPECT_EQ(computers, QStringList({"E2EPC11", "E2EPC12", "E2EPC13"}));
    EXPECT_EQ(browsed, QStringLiteral("E2EPC13"));
    ASSERT_TRUE(rows(3)) << system->ServiceLog();
    EXPECT_EQ(PageRowNames(page->CurrentList()), QStringList({"E2EPC11", "E2EPC12", "E2EPC13"}));
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from Station"), 3);
    // The count is accepted from the row's second column or from NavigationCount, whichever shows
    // "3/3" first.
    EXPECT_TRUE(hvktest::ProcessUntil(
        [&] { return window->LeftContent()->GroupList()->topLevelItem(0)->text(1) == "3/3" ||
                     NavigationCount(window->LeftContent()->GroupList()->topLevelItem(0)->text(0)) == "3/3"; },
        kLongWait))
        << "all three ready in the navigation";
    const std::string hosts = Cli({"hosts"}, password);
    for (const char* name : {"E2EPC11", "E2EPC12", "E2EPC13"}) {
        EXPECT_NE(hosts.find(std::string(name) + "  127.0.22."), std::string::npos) << hosts;
    }
    size_t ready = 0;
    // Each search resumes one character past the last match, so every occurrence counts once and
    // three ready hosts give 3.
    for (size_t at = hosts.find("state=ready"); at != std::string::npos; at = hosts.find("state=ready", at + 1)) {
        ++ready;
    }
    EXPECT_EQ(ready, 3u) << hosts;

    // One computer's details.
    const QModelIndex eleven = PageRowOf(page->CurrentList(), "E2EPC11");
    ASSERT_TRUE(eleven.isValid());
    // The details button acts on the picked row, so the pick has to succeed before the button is
    // clicked.
    ASSERT_TRUE(UserPickRow(page->CurrentList(), eleven));
    QString hardware;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        // The label is copied before Cancel closes the window. If the window never opens, the text
        // stays empty and the memory check fails.
        hardware = static_cast<CMachineDetail*>(popup)->HardwareLabel()->text();
        hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL));
    }, kLongWait);
    ClickTitleButton(page, OPBTN_COMPUTER_INFO);
    EXPECT_TRUE(hardware.contains(QCoreApplication::translate("CMachineDetail", "Memory: "))) << hardware.toStdString();
    ExpectMainWindowProbes(window, QStringLiteral("console_scenario_groups"));
}

}  // namespace scenario
