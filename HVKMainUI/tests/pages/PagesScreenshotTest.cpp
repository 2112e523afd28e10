// A Groups page as the administrator meets it: the title bar with its buttons over the list
// of a group's computers, one of them selected. Under Xvfb the page is kept as a screenshot.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLayout>

#include "ListDetail.h"
#include "OpBtnId.h"
#include "PageFakes.h"
#include "RightTitle.h"
#include "facelib/QFButtons.h"
#include "hvktest/GuiTest.h"

using namespace pagetest;

namespace {

// Drives the list by hand rather than by the page's timer: fetch, merge, sort, select, and only
// then hand the resulting operations to the title bar, whose geometry and buttons are checked.
TEST(PagesScreenshotTest, GroupsPageWithTitleBarAndList)
{
    ServicesScope services;
    services.groupTypes = {{0, GROUP_TYPE_DEFAULT}};
    const QList<_HOST_INFO_DATA> computers = {
        HostRecord("A", "ACCOUNTING-01", HOST_STATE_NORMAL), HostRecord("B", "ACCOUNTING-02", HOST_STATE_LOGON_FAILED),
        HostRecord("C", "RECEPTION", HOST_STATE_NO_PROGRAM), HostRecord("D", "WAREHOUSE-PC", HOST_STATE_NOT_CONNECTED),
        HostRecord("E", "DIRECTOR", HOST_STATE_NORMAL)};
    for (const _HOST_INFO_DATA& computer : computers)
        services.nodeMgr.hosts.insert(QString::fromUtf16(computer.HOSTID), computer);

    CQFSyncObj wait;
    auto* page = new TestPage(PAGE_KIND_GROUPS, &wait);
    // The column count and the items are set before Initialize, since that is where the page makes
    // its lists.
    page->listColumns = 4;
    page->SetItems({"0"});
    page->Initialize();
    TestList* list = page->ListAt(0);
    ASSERT_NE(list, nullptr);
    list->title = "Default Group";
    list->description = "5 computers";
    list->SetHeaderLabels({"Computer", "Tasks", "IP Address", "State"});
    list->setColumnWidth(0, 260);
    list->setColumnWidth(1, 200);
    list->setColumnWidth(2, 200);
    list->fill = [](QTreeWidgetItem* row) {
        const int state = row->data(0, LIST_ROLE_NETSTATE).toInt();
        const int tasks = row->text(0).size() % 3;
        row->setText(1, tasks ? QString("%1 task(s)").arg(tasks) : QString("No task"));
        row->setData(1, Qt::UserRole, tasks);
        row->setText(2, QString("127.0.8.%1").arg(10 + row->text(0).size()));
        row->setText(3, state == 0 ? "Online" : state == 1 ? "Logon failed" : state == 2 ? "No backup program"
                                                                                         : "Offline");
    };
    list->SetRows(computers);

    page->resize(1000, 430);
    page->ShowItem("0");
    page->show();
    // The fetch has to end before its rows can be merged; the merge then reports true because rows
    // were added.
    list->WaitFetchIdle();
    ASSERT_TRUE(list->RefreshChanged(false));
    ASSERT_EQ(list->topLevelItemCount(), 5);
    // Sorting makes row 0 ACCOUNTING-01, a computer in the normal state. The expected mask below
    // depends on that selection.
    list->sortItems(0, Qt::AscendingOrder);
    list->setFocus();
    list->topLevelItem(0)->setSelected(true);

    CRightTitle* title = page->GetTitleBar();
    ASSERT_NE(title, nullptr);
    title->SetOperationMask(list->GetOperationMask(PAGE_KIND_GROUPS, false));
    page->RefreshTab();
    // Lets the posted layout work finish, as the positions read below would otherwise be out of
    // date.
    hvktest::ProcessPosted();

    // The title bar sits above the list, 70 pixels high, with the selection's buttons.
    EXPECT_EQ(title->geometry().top(), 0);
    EXPECT_EQ(title->height(), 70);
    EXPECT_GE(list->mapTo(page, QPoint(0, 0)).y(), 70);
    EXPECT_EQ(title->GetOperationMask(), 0x401039c);
    // Fails only if the button is hidden and also absent from the overflow, so a narrow bar may
    // move it there.
    EXPECT_FALSE(title->GetToolBtn(OPBTN_NEW_SINGLE_TASK)->isHidden() &&
                 title->OverflowButtons().indexOf(title->GetToolBtn(OPBTN_NEW_SINGLE_TASK)) < 0);

    if (hvktest::ScreenshotRun()) {
        EXPECT_TRUE(hvktest::SaveScreenshot(page, "pages_groups_page"));
    }
    page->hide();
    // Gives up the test's reference; the page is reference counted and is not deleted directly.
    page->Release();
}

}  // namespace
