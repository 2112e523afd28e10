// The navigation, the group window in both modes and the network browser as an
// administrator meets them. Under Xvfb each is kept as a screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QStandardItemModel>
#include <QTextDocumentFragment>
#include <QTreeWidgetItem>
#include <QtTest/QTest>

#include "ConsoleConfig.h"
#include "GroupAddWnd.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "LocalEnumTree.h"
#include "LocalEnumWnd.h"
#include "MsgBox.h"
#include "NavButtons.h"
#include "BoundFakes.h"
#include "EnglishCatalogue.h"
#include "TextBuffers.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

using uifakes::BoundFakes;
using uifakes::Group;
using uifakes::NetHost;

namespace {

// The English catalogue, as the console loads it, so that keys show their texts.
class NavigationScreenshots : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no screenshot is taken with
    // bare keys in place of texts.
    void SetUp() override { ASSERT_TRUE(m_english.Loaded()); }

private:
    uifakes::EnglishCatalogue m_english;
};

}  // namespace

TEST_F(NavigationScreenshots, NavigationWithGroupsAndTasks)
{
    BoundFakes fakes;
    // One group of each kind, with a name long enough to try the width of the panel and a default
    // group without a name of its own.
    fakes.nodeMgr.groups = {{0, Group(0, GROUP_TYPE_DEFAULT, "", 4, 6)},
                            {1, Group(1, GROUP_TYPE_STATIC, "Accounting", 2, 2)},
                            {2, Group(2, GROUP_TYPE_RULE_IP, "Branch office, second floor", 0, 3)},
                            {3, Group(3, GROUP_TYPE_RULE_OS, "Windows 10 desktops", 1, 1)}};
    fakes.task.SetTasks({{"T1", "Nightly disk backup"}, {"T2", "Weekly documents"}, {"T3", "Mail archive"}});
    // The window settings as the console copies them at its start.
    ASSERT_TRUE(Util::copyConfig(Util::getResFullPath(QStringLiteral("../res/multi/en/uiconfig"))));
    // Created without a parent, so the test owns the panel and releases it at the end.
    auto* left = new CLeftContent(nullptr);
    left->resize(280, 760);
    left->setStyleSheet(QStringLiteral("CLeftContent { background: white; }"));
    left->show();
    left->RefreshGroupList(true, false);
    left->RefreshTaskList(true, true);
    left->GroupList()->topLevelItem(1)->setSelected(true);
    left->GroupList()->SetActive(true);
    // Layout requests and repaints are posted events; the positions below are only settled once
    // they have been handled.
    hvktest::ProcessPosted();

    EXPECT_EQ(left->GroupList()->topLevelItemCount(), 4);
    EXPECT_EQ(left->TaskList()->topLevelItemCount(), 3);
    EXPECT_FALSE(left->TaskList()->isHidden());
    // Four groups at 38 pixels make 152, plus the list's top and bottom margins. The 38 comes from
    // the settings copied above.
    EXPECT_EQ(left->GroupList()->maximumHeight(), 4 * 38 + left->GroupList()->contentsMargins().top() +
                                                      left->GroupList()->contentsMargins().bottom())
        << "the shipped row height";
    // The sections stack top to bottom, each list right under its button.
    EXPECT_LT(left->SectionButton(0)->geometry().bottom(), left->GroupList()->geometry().top());
    // Strict comparisons of the last row of one widget with the first row of the next: they fail
    // on an overlap but allow a gap of any size.
    EXPECT_LT(left->NewGroupButton()->geometry().bottom(), left->SectionButton(1)->geometry().top());
    EXPECT_LT(left->TaskList()->geometry().bottom(), left->NewTaskButton()->geometry().top());
    EXPECT_LT(left->NewTaskButton()->geometry().bottom(), left->SectionButton(2)->geometry().top());
    // Only the picture depends on the kind of run; the checks above hold without a screenshot run
    // too.
    if (hvktest::ScreenshotRun()) {
        EXPECT_TRUE(hvktest::SaveScreenshot(left, "navigation_left_panel"));
    }
    // The cast selects the base class whose Release is meant. The panel must not be used after it.
    static_cast<IOVObject*>(left)->Release();
}

// Every button of the navigation shows where the keyboard is: each section header and each
// "+ NEW ..." button, reached by Tab, paints differently with the focus than without it.
TEST_F(NavigationScreenshots, EveryNavigationButtonShowsTheKeyboardFocus)
{
    BoundFakes fakes;
    fakes.nodeMgr.groups = {{0, Group(0, GROUP_TYPE_DEFAULT, "", 4, 6)},
                            {1, Group(1, GROUP_TYPE_STATIC, "Accounting", 2, 2)}};
    fakes.task.SetTasks({{"T1", "Nightly disk backup"}});
    ASSERT_TRUE(Util::copyConfig(Util::getResFullPath(QStringLiteral("../res/multi/en/uiconfig"))));
    auto* left = new CLeftContent(nullptr);
    left->resize(280, 760);
    left->setStyleSheet(QStringLiteral("CLeftContent { background: white; }"));
    left->show();
    left->RefreshGroupList(true, false);
    left->RefreshTaskList(true, true);
    // A widget only gets the keyboard focus in an active window, and activation is answered by the
    // window system later, hence the wait.
    left->activateWindow();
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return left->isActiveWindow(); }, hvktest::kAnswerMs))
        << "the panel never took the keyboard";
    struct Stop {
        const char* name;
        QWidget* button;
    };
    // The sections are numbered from the top: 0 groups, 1 tasks, 2 logs, 3 remote installation.
    // Only the first two have a button for a new entry.
    const Stop stops[] = {
        {"GROUPS", left->SectionButton(0)},   {"+ NEW GROUP", left->NewGroupButton()},
        {"TASKS", left->SectionButton(1)},    {"+ NEW TASK", left->NewTaskButton()},
        {"LOGS", left->SectionButton(2)},     {"REMOTE INSTALLATION", left->SectionButton(3)},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        ASSERT_NE(stop.button, nullptr);
        // Onto the button by the keyboard: Tab away from it and Shift+Tab back.
        stop.button->setFocus(Qt::OtherFocusReason);
        // setFocus alone would not prove that the button can be reached by keyboard. One step
        // forward and one back ends on it only if it is a stop in the Tab order, and it arrives
        // there by a key.
        hvktest::UserKey(left, Qt::Key_Tab);
        hvktest::UserKey(left, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), stop.button) << "a stop of Tab";
        // The focused picture comes first and the one without focus after clearFocus, with nothing
        // else changed in between, so a difference can only come from the focus.
        const QImage focused = hvktest::Grab(stop.button);
        if (hvktest::ScreenshotRun() && stop.button == left->SectionButton(0)) {
            EXPECT_TRUE(hvktest::SaveScreenshot(left, "navigation_focus_on_groups"));
        }
        if (hvktest::ScreenshotRun() && stop.button == left->NewTaskButton()) {
            EXPECT_TRUE(hvktest::SaveScreenshot(left, "navigation_focus_on_new_task"));
        }
        stop.button->clearFocus();
        EXPECT_NE(hvktest::Grab(stop.button), focused) << "looks the same with the focus";
    }
    static_cast<IOVObject*>(left)->Release();
}

TEST_F(NavigationScreenshots, GroupWindowInBothModes)
{
    BoundFakes fakes;
    // Two rule bits in one type, so that in edit mode the window has both the address range and
    // the operating system to show.
    _Group_Data branch = Group(2, GROUP_TYPE_RULE_IP | GROUP_TYPE_RULE_OS, "Branch office", 0, 3);
    CopyToField(branch.Describe, QStringLiteral("Computers of the branch office on the second floor."));
    CopyToField(branch.StartIP, QStringLiteral("127.0.12.91"));
    CopyToField(branch.EndIP, QStringLiteral("127.0.12.93"));
    branch.OSType = 11;
    fakes.nodeMgr.groups[2] = branch;
    for (bool edit : {false, true}) {
        // Without an id the window creates a group; with one it edits that group, here the record
        // stored under 2.
        CGroupAddWnd* window = edit ? new CGroupAddWnd(2) : new CGroupAddWnd();
        // Set before Run, because Run blocks until the window closes. The handler has to close it,
        // which it does with Cancel, so the group is left as it was.
        hvktest::OnNextModal([edit](CQFPopWnd* popup) {
            auto* w = static_cast<CGroupAddWnd*>(popup);
            EXPECT_EQ(w->size(), QSize(652, 564));
            if (hvktest::ScreenshotRun()) {
                EXPECT_TRUE(hvktest::SaveScreenshot(w, edit ? "navigation_group_window_edit"
                                                            : "navigation_group_window_create"));
            }
            hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
        });
        EXPECT_EQ(window->Run(), CQFPopWnd::BTN_CANCEL);
        delete window;
    }
}

// The group window's main path through the X server with xdotool: a name typed, the OS rule
// ticked and an OS chosen from its drop-down, Create.
TEST_F(NavigationScreenshots, GroupWindowThroughTheDesktop)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    BoundFakes fakes;
    CGroupAddWnd window;
    // Run below blocks, so all the typing and clicking happens in this handler while the window is
    // open.
    hvktest::OnNextModal([&](CQFPopWnd*) {
        // The field offers a name: the administrator types over it.
        ASSERT_TRUE(hvktest::DesktopClick(window.NameField()));
        // Selects the offered name, so that the typing replaces it instead of adding to it.
        ASSERT_TRUE(hvktest::DesktopKeys(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(hvktest::DesktopType(QStringLiteral("Laboratory")));
        // Clicked 6 pixels from the left, on the box itself, at half the height, and not in the
        // middle of the widget.
        ASSERT_TRUE(hvktest::DesktopClick(window.OsCheck(), QPoint(6, window.OsCheck()->height() / 2)));
        // The click travels through the X server and arrives as an event later, so the drop-down
        // is polled until it is enabled.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return window.OsCombo()->isEnabled(); }, hvktest::kAnswerMs));
        // Entry 2 is chosen next, which needs at least three entries. The same number is expected
        // as OSType in the created record.
        ASSERT_GT(window.OsCombo()->count(), 2);
        EXPECT_TRUE(hvktest::DesktopChoose(window.OsCombo(), 2));
        EXPECT_TRUE(hvktest::SaveScreenshot(&window, "navigation_group_window_desktop"));
        ASSERT_TRUE(window.OkButton()->isEnabled());
        ASSERT_TRUE(hvktest::DesktopClick(window.OkButton()));
    });
    EXPECT_EQ(window.Run(), CQFPopWnd::BTN_OK);
    // Exactly one: a click on Create that was handled twice would show here.
    ASSERT_EQ(fakes.nodeMgr.created.size(), 1u);
    const _Group_Data& made = fakes.nodeMgr.created[0];
    EXPECT_EQ(QString::fromUtf16(made.Name), QStringLiteral("Laboratory"));
    EXPECT_EQ(made.type, GROUP_TYPE_RULE_OS);
    EXPECT_EQ(made.OSType, 2u);
}

// A group renamed through the X server to the name another group carries: the service's
// store refuses the clash, and the box says the name is taken; the window stays with the
// name typed.
TEST_F(NavigationScreenshots, RenameToATakenNameThroughTheDesktop)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    BoundFakes fakes;
    fakes.nodeMgr.groups[3] = Group(3, GROUP_TYPE_STATIC, "Lab");
    fakes.nodeMgr.groups[4] = Group(4, GROUP_TYPE_STATIC, "Office");
    // The refusal is set in advance and does not depend on the names. Group 4 is there so that the
    // name typed really belongs to another group.
    fakes.nodeMgr.modifyResult = MakeResult(0x68, 0x0c);  // the store's failed statement
    CGroupAddWnd window(3);
    QString said;
    bool stayed = false;
    hvktest::OnNextModal([&](CQFPopWnd*) {
        ASSERT_TRUE(hvktest::DesktopRetype(window.NameField(), QStringLiteral("Office")));
        // Registered before the OK click, since the box is the next modal window and opens as a
        // result of it.
        hvktest::OnNextModal([&](CQFPopWnd* box) {
            // The label holds rich text. Turning it into plain text lets the comparison below
            // ignore markup and escaped quotes.
            said = QTextDocumentFragment::fromHtml(static_cast<CMsgBox*>(box)->TextLabel()->text()).toPlainText();
            EXPECT_TRUE(hvktest::SaveScreenshot(box, "navigation_group_rename_taken_name"));
            EXPECT_TRUE(hvktest::DesktopClick(box->GetBtn(CQFPopWnd::BTN_OK)));
        });
        ASSERT_TRUE(hvktest::DesktopClick(window.OkButton()));
        // Once the box is gone, the group window has to be the active modal one again; if OK had
        // closed it, this would time out.
        stayed = hvktest::ProcessUntil([&] { return QApplication::activeModalWidget() == &window; },
                                       hvktest::kAnswerMs);
        EXPECT_TRUE(hvktest::SaveScreenshot(&window, "navigation_group_rename_taken_name_window"));
        ASSERT_TRUE(hvktest::DesktopClick(window.GetBtn(CQFPopWnd::BTN_CANCEL)));
    });
    // Cancel as the result confirms that the refused OK did not end the window.
    EXPECT_EQ(window.Run(), CQFPopWnd::BTN_CANCEL);
    EXPECT_TRUE(stayed) << "the window stays open with the name typed";
    EXPECT_EQ(said.toStdString(),
              CGroupAddWnd::tr("A group named \"%1\" already exists. Please choose another name.")
                  .arg(QStringLiteral("Office"))
                  .toStdString());
    // One attempt only, the refused one: neither the message box nor Cancel sent another change.
    ASSERT_EQ(fakes.nodeMgr.modified.size(), 1u);
    EXPECT_EQ(FieldText(fakes.nodeMgr.modified[0].first.Name), QStringLiteral("Office"));
}

TEST_F(NavigationScreenshots, BrowserTree)
{
    BoundFakes fakes;
    fakes.nodeMgr.netGroups = QStringList{"OFFICE", "LABORATORY"};
    fakes.nodeMgr.netHosts["OFFICE"] = {NetHost("ACCOUNTING-01", "127.0.12.11"), NetHost("RECEPTION", "127.0.12.12"),
                                        NetHost("DIRECTOR-LAPTOP", "127.0.12.13")};
    fakes.nodeMgr.netHosts["LABORATORY"] = {NetHost("LAB-BENCH-1", "127.0.12.14")};
    auto* w = new CLocalEnumWnd(true, false, nullptr);
    // Run does not destroy the window. The guarded pointer turns null when it is deleted, which is
    // how the end of the test can see it happen.
    QPointer<CLocalEnumWnd> alive(w);
    hvktest::OnNextModal([&](CQFPopWnd*) {
        // Three rows for two workgroups: the tree has one more entry than the LAN lists.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return w->Root()->rowCount() == 3; }, 10000));
        // Waited for separately, because the rows can be there while the tree is still loading.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return !w->Tree()->Delegate()->IsLoading(); }, 10000));
        QStandardItem* office = w->Root()->child(0);
        CLocalEnumDelegate* delegate = w->Tree()->Delegate();
        // Arrow and tick box are areas painted by the delegate, not widgets. They are worked out
        // from the row's rectangle and clicked in the coordinates of the viewport.
        const auto click = [&](QStandardItem* item, bool arrow) {
            const QRect row = w->Tree()->visualRect(item->index());
            const QRect area = arrow ? delegate->ArrowArea(row, item->index()) : delegate->CheckArea(row, item->index());
            hvktest::UserClick(w->Tree()->viewport(), area.center());
        };
        click(office, true);
        click(office->child(0), false);
        click(office->child(2), false);
        // Computers 0 and 2 of three are ticked, so the workgroup above them is neither checked
        // nor unchecked.
        EXPECT_EQ(CLocalEnumTree::GetItemData(office).checkState, ENUM_CHECK_PARTLY);
        if (hvktest::ScreenshotRun()) {
            EXPECT_TRUE(hvktest::SaveScreenshot(w, "navigation_browser_tree"));
        }
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    EXPECT_EQ(w->Run(), CQFPopWnd::BTN_CANCEL);
    w->StartCloseTimer();
    // Waits for the deletion here, so that the window is gone before the fakes it was listing from
    // are taken down.
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return alive.isNull(); }, 10000));
}

// The network browser's main path through the X server with xdotool: a workgroup opened at
// its arrow, two of its computers ticked, OK; the browser hands back those two.
TEST_F(NavigationScreenshots, BrowserThroughTheDesktop)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    BoundFakes fakes;
    fakes.nodeMgr.netGroups = QStringList{"OFFICE", "LABORATORY"};
    fakes.nodeMgr.netHosts["OFFICE"] = {NetHost("ACCOUNTING-01", "127.0.12.11"), NetHost("RECEPTION", "127.0.12.12"),
                                        NetHost("DIRECTOR-LAPTOP", "127.0.12.13")};
    auto* w = new CLocalEnumWnd(true, false, nullptr);
    QPointer<CLocalEnumWnd> alive(w);
    hvktest::OnNextModal([&](CQFPopWnd*) {
        CLocalEnumDelegate* delegate = w->Tree()->Delegate();
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return w->Root()->rowCount() == 3 && !delegate->IsLoading(); }, hvktest::kAnswerMs));
        QStandardItem* office = w->Root()->child(0);
        // The rows are addressed by position, so this makes sure that the first one is the
        // workgroup with the computers.
        ASSERT_EQ(office->text(), QStringLiteral("OFFICE"));
        // Returns whether the click could be sent. Its effect comes later through the X server, so
        // what follows is polled.
        const auto click = [&](QStandardItem* item, bool arrow) {
            const QRect row = w->Tree()->visualRect(item->index());
            const QRect area = arrow ? delegate->ArrowArea(row, item->index()) : delegate->CheckArea(row, item->index());
            return hvktest::DesktopClick(w->Tree()->viewport(), area.center());
        };
        ASSERT_TRUE(click(office, true));
        // The children are used by index right after this, so all three must have arrived and the
        // loading must have ended.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return office->rowCount() == 3 && !delegate->IsLoading(); }, hvktest::kAnswerMs))
            << "the arrow lists the workgroup's computers";
        ASSERT_TRUE(w->Tree()->isExpanded(office->index()));
        ASSERT_TRUE(click(office->child(0), false));
        ASSERT_TRUE(click(office->child(2), false));
        // Both ticks have to be taken in before OK is pressed. Already the first of them gives the
        // partly checked state.
        EXPECT_TRUE(hvktest::ProcessUntil(
            [&] { return CLocalEnumTree::GetItemData(office).checkState == ENUM_CHECK_PARTLY; }, hvktest::kAnswerMs));
        EXPECT_TRUE(hvktest::SaveScreenshot(w, "navigation_browser_desktop"));
        ASSERT_TRUE(hvktest::DesktopClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM)));
    });
    // Fatal, because the checked computers mean nothing unless the window was confirmed.
    ASSERT_EQ(w->Run(), CQFPopWnd::BTN_CONFIRM);
    QStringList picked;
    // Read after Run but before the close timer is started, while the window still exists.
    for (const _Host_Net_Info& host : w->GetCheckedHosts()) {
        picked << FieldText(host.Name);
    }
    // Compared as a whole list, so an unticked RECEPTION slipping in or a changed order fails as
    // well.
    EXPECT_EQ(picked, QStringList({"ACCOUNTING-01", "DIRECTOR-LAPTOP"}));
    w->StartCloseTimer();
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return alive.isNull(); }, hvktest::kAnswerMs));
}
