// Step three: a static group filled through the picker, a rule group by address range and
// one by the computers' system, with their counts in the navigation.
#include "ConsoleScenario.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QStandardItem>
#include <QTreeWidgetItem>
#include <memory>
#include <string>
#include "ComputerListDetail.h"
#include "ConsoleMain.h"
#include "EnumGroupMachine.h"
#include "GroupAddWnd.h"
#include "Groups.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "LiveObjects.h"
#include "LocalEnumTree.h"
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
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace scenario {

// Makes one static and two rule groups through the add-group window and checks them against the
// page's lists, the navigation, the service's database and the command line answers. The newGroup
// helper drives the window and finds the new group's id by comparing the id lists from before and
// after. Code that acts inside a modal window is registered before the action that opens it. The
// static group has to get its two members before the counts at the end are read.
void ConsoleScenario::MakeTheGroups()
{
    CGroups* page = GroupsPage();
    ASSERT_NE(page, nullptr);
    const std::string database = system->ServiceDatabase();
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    auto newGroup = [&](const std::function<void(CGroupAddWnd*)>& fill) {
        const QStringList before = shared->GetGroupIds(true, true);
        // Registered before OnOperation opens the window; fill sets the fields that differ per
        // group, then OK is clicked here for each kind.
        hvktest::OnNextModal([&](CQFPopWnd* popup) {
            auto* w = static_cast<CGroupAddWnd*>(popup);
            fill(w);
            hvktest::UserClick(w->OkButton());
        }, kLongWait);
        page->OnOperation(OPBTN_NEW_GROUP, QString());
        // The new group is the first id missing from the earlier list, so the ids have to be read
        // before the window opens.
        for (const QString& id : shared->GetGroupIds(true, true)) {
            if (!before.contains(id)) {
                return id;
            }
        }
        // An empty id means that no group was added; the callers test for it.
        return QString();
    };

    // A static group with agents 1 and 2, picked in the picker.
    staticGroupId = newGroup([](CGroupAddWnd* w) { w->NameField()->setText("Scenario Static"); });
    ASSERT_FALSE(staticGroupId.isEmpty());
    // Opened from its row in the navigation, as a user does.
    window->LeftContent()->RefreshGroupList(false, false);
    QTreeWidgetItem* staticRow = RowOf(window->LeftContent()->GroupList(), "Scenario Static");
    ASSERT_NE(staticRow, nullptr);
    hvktest::UserClickRow(window->LeftContent()->GroupList(), staticRow);
    // newGroup holds page by reference, so the rule groups made further down go through the
    // pointer assigned here.
    page = qobject_cast<CGroups*>(window->RightContent()->GetPage(PAGE_KIND_GROUPS));
    // The add button below is pressed only once the page shows the new group's list, not the one
    // shown before.
    ASSERT_TRUE(hvktest::ProcessUntil(
        [&] { return page->CurrentList() && page->CurrentList()->GetListId() == staticGroupId; }, 60000))
        << (page->CurrentList() ? page->CurrentList()->GetListId().toStdString() : std::string("no list"));
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* picker = static_cast<CEnumGroupMachine*>(popup);
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return picker->Root()->rowCount() > 0 && !picker->IsLoading(); },
                                          kLongWait));
        // The default group opened on its arrow, the two computers ticked on their boxes.
        const auto clickRow = [picker](QStandardItem* item, bool arrow) {
            // visualRect gives viewport coordinates, so the click goes to the viewport and not to
            // the tree. An item under a closed parent has no valid rectangle, which is why the
            // group is opened before its computers are ticked.
            const QRect row = picker->Tree()->visualRect(item->index());
            EXPECT_TRUE(row.isValid()) << item->text().toStdString() << " is not shown";
            CLocalEnumDelegate* delegate = picker->Tree()->Delegate();
            hvktest::UserClick(picker->Tree()->viewport(), arrow ? delegate->ArrowArea(row, item->index()).center()
                                                                 : delegate->CheckArea(row, item->index()).center());
        };
        QStandardItem* defaults = picker->Root()->child(0);
        clickRow(defaults, true);
        // The three computers have to be listed and loading finished before the loop walks the
        // rows.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return defaults->rowCount() == 3 && !picker->IsLoading(); },
                                          kLongWait));
        for (int i = 0; i < defaults->rowCount(); ++i) {
            QStandardItem* computer = defaults->child(i);
            // The third computer stays unticked, which is why two members are expected below
            // rather than three.
            if (computer->text().startsWith("E2EPC11") || computer->text().startsWith("E2EPC12")) {
                clickRow(computer, false);
                EXPECT_EQ(CLocalEnumTree::GetItemData(computer).checkState, ENUM_CHECK_CHECKED)
                    << computer->text().toStdString();
            }
        }
        hvktest::UserClick(picker->GetBtn(CQFPopWnd::BTN_OK));
    }, kLongWait);
    ClickTitleButton(page, OPBTN_ADD_TO_GROUP);
    EXPECT_TRUE(hvktest::ProcessUntil(
        [&] { return page->CurrentList() && page->CurrentList()->TopLevelRowCount() == 2; }, 60000));
    // The comparison includes the order: E2EPC11 has to come before E2EPC12.
    EXPECT_EQ(PageRowNames(page->CurrentList()), QStringList({"E2EPC11", "E2EPC12"}));
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from GroupMember where GroupID = " + staticGroupId.toStdString()), 2);

    // A rule group by address range and one by the computers' system.
    const QString range = newGroup([](CGroupAddWnd* w) {
        w->NameField()->setText("Scenario Range");
        hvktest::UserTick(w->IpCheck());
        // The range covers just two addresses, so the 2/2 expected below needs both ends to count
        // as inside.
        w->StartAddress()->setIP("127.0.22.11");
        w->EndAddress()->setIP("127.0.22.12");
    });
    EXPECT_FALSE(range.isEmpty());
    const std::string hosts = Cli({"hosts"}, password);
    const size_t os = hosts.find("os=");
    ASSERT_NE(os, std::string::npos) << hosts;
    // Skips the three characters of "os=" and reads the digits that follow; "os=4 " would give 4.
    // Only the first host's value is taken, and the 3/3 expected below needs all three computers
    // to share it.
    const int osType = std::atoi(hosts.c_str() + os + 3);
    const QString bySystem = newGroup([&](CGroupAddWnd* w) {
        w->NameField()->setText("Scenario System");
        hvktest::UserTick(w->OsCheck());
        // The system's number serves as the combo's index, so the entries have to stand in the
        // order of those numbers.
        w->OsCombo()->setCurrentIndex(osType);
    });
    EXPECT_FALSE(bySystem.isEmpty());

    // Their counts in the navigation, as the service counts them.
    const struct {
        const char* name;
        const char* count;
    } expected[] = {{"Scenario Static", "2/2"}, {"Scenario Range", "2/2"}, {"Scenario System", "3/3"}};
    const std::string groups = Cli({"groups"}, password);
    for (const auto& group : expected) {
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return NavigationCount(group.name) == group.count; }, 60000))
            << group.name << ": " << NavigationCount(group.name).toStdString();
        const std::string count(group.count);
        // Cuts the count by position, ready first and total last, so both have to be single
        // digits: "2/2" gives "Scenario Static  computers=2  ready=2".
        const std::string line = std::string(group.name) + "  computers=" + count.substr(2) +
                                 "  ready=" + count.substr(0, 1);
        EXPECT_NE(groups.find(line), std::string::npos) << line << " in " << groups;
    }
    // Three rows with the common prefix show that each group was stored once.
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from SGroup where Name like 'Scenario %'"), 3);
}

}  // namespace scenario
