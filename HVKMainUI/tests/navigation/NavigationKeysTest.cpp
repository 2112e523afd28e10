// The main window over fakes, driven by keys through the X server as a keyboard user drives
// it: the page always shows the group or task the navigation highlights, whichever keys moved
// the highlight, and the title's Delete Group deletes that group. Only under Xvfb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTextDocumentFragment>
#include <QTreeWidgetItem>
#include <algorithm>
#include <string>

#include "BoundFakes.h"
#include "ConsoleMain.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "MainWin.h"
#include "NavigationHooks.h"
#include "OpBtnId.h"
#include "PageList.h"
#include "PageServices.h"
#include "RightBase.h"
#include "RightContent.h"
#include "RightTitle.h"
#include "facelib/QFButtons.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

using uifakes::BoundFakes;
using uifakes::Group;

namespace {

constexpr int kMostTabs = 80;
constexpr int kWalkGroups = 4;

class NavigationKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hvktest::DesktopRun())
            GTEST_SKIP() << "driven through the X server under Xvfb";
        Util::writeIni(QStringLiteral("settings"), QStringLiteral("autoUpdate"), false, QStringLiteral("userconfig"));
        InstallConsolePages();
        saved = GetPageServices();
        GetPageServices().showMsgBox = [this](int, const QString& text, QWidget*, const QString&, int, const QString&) {
            questions << text;
            return 4;  // OK
        };
        // The default group, then "Walk Group", "Walk Group 2" ... "Walk Group 4" (ids 10 to 13).
        fakes.nodeMgr.groups = {{0, Group(0, GROUP_TYPE_DEFAULT, "", 1, 1)}};
        fakes.nodeMgr.hosts["H1"] = uifakes::Host("H1", "AGENT1", "127.0.131.11");
        fakes.nodeMgr.members[0] = QStringList{"H1"};
        for (uint32_t id = 10; id < 10 + kWalkGroups; ++id) {
            const QString name = id == 10 ? QStringLiteral("Walk Group") : QStringLiteral("Walk Group %1").arg(id - 9);
            fakes.nodeMgr.groups[id] = Group(id, GROUP_TYPE_STATIC, name, 1, 1);
            fakes.nodeMgr.members[id] = QStringList{"H1"};
        }
        fakes.task.SetTasks({{"T1", "Nightly"}, {"T2", "Weekly"}});
        GetNavigationHooks().resumePushInstall = [](QWidget*) {};
        window = new CMainWin(&loop);
        window->resize(1175, 832);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(hvktest::ProcessUntil(
            [&] { return Groups()->topLevelItemCount() == 1 + kWalkGroups && Tasks()->topLevelItemCount() == 2; },
            hvktest::kAnswerMs));
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return window->isActiveWindow(); }, hvktest::kAnswerMs));
    }
    void TearDown() override
    {
        delete window;
        GetNavigationHooks() = NavigationHooks();
        GetPageServices() = saved;
        Util::ResetExitExe();
    }

    CListView* Groups() const { return window->LeftContent()->GroupList(); }
    CListView* Tasks() const { return window->LeftContent()->TaskList(); }

    // The page shown and the id of its list ("" while it shows none).
    CRightBase* ShownPage() const
    {
        for (int kind : {PAGE_KIND_GROUPS, PAGE_KIND_TASKS, PAGE_KIND_LOGS}) {
            CRightBase* page = window->RightContent()->GetPage(kind);
            if (page && page->isVisible())
                return page;
        }
        return nullptr;
    }
    QString ShownItem() const
    {
        CRightBase* page = ShownPage();
        CPageList* list = page ? page->CurrentList() : nullptr;
        return list ? list->GetId() : QString();
    }
    // The highlighted row's id in the list, or "" with none or several.
    static QString Highlighted(CListView* list)
    {
        const QList<QTreeWidgetItem*> rows = list->selectedItems();
        return rows.size() == 1 ? rows.first()->data(0, Qt::UserRole).toString() : QString();
    }
    // The page shows the item the list highlights (waited for: the page fills on its own time).
    ::testing::AssertionResult PageFollows(CListView* list, int kind, const QString& id)
    {
        const bool same = hvktest::ProcessUntil(
            [&] {
                CRightBase* page = ShownPage();
                return Highlighted(list) == id && page && page->GetPageKind() == kind && ShownItem() == id;
            },
            hvktest::kAnswerMs);
        if (same)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the navigation highlights \"" << Highlighted(list).toStdString() << "\", the page shows kind "
               << (ShownPage() ? ShownPage()->GetPageKind() : -1) << " item \"" << ShownItem().toStdString()
               << "\"; wanted \"" << id.toStdString() << "\"";
    }
    // Tab through the window until the widget has the focus (the keys handed to the window as
    // the window system hands them; the keys under test go through the X server).
    bool TabTo(QWidget* widget, bool backwards = false)
    {
        for (int i = 0; i < kMostTabs && QApplication::focusWidget() != widget; ++i)
            hvktest::UserKey(window, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                             backwards ? Qt::ShiftModifier : Qt::NoModifier);
        return QApplication::focusWidget() == widget;
    }
    bool Keys(const QString& keys) { return hvktest::DesktopKeys(keys); }

    BoundFakes fakes;
    PageServices saved;
    QStringList questions;
    QEventLoop loop;
    CMainWin* window = nullptr;
};

}  // namespace

// The last group pressed; the keys move the highlight to the group above it: the page shows
// that group, and Delete Group, reached by Tab and pressed with Space, deletes that group (by
// Up, Ctrl+Up and Space, Ctrl+Up and Enter). Afterwards the navigation and the page agree again.
TEST_F(NavigationKeys, TheHighlightedGroupIsThePageAndDeleteGroupDeletesIt)
{
    struct Way {
        const char* name;
        const char* keys;
    } ways[] = {
        {"Up", "Up"},
        {"Ctrl+Up, Space", "ctrl+Up space"},
        {"Ctrl+Up, Enter", "ctrl+Up Return"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const int rows = Groups()->topLevelItemCount();
        QTreeWidgetItem* last = Groups()->topLevelItem(rows - 1);
        const QString pressed = last->data(0, Qt::UserRole).toString();
        const QString above = Groups()->topLevelItem(rows - 2)->data(0, Qt::UserRole).toString();
        const QString aboveName = Groups()->topLevelItem(rows - 2)->text(0);
        ASSERT_TRUE(hvktest::DesktopClick(Groups()->viewport(), Groups()->visualItemRect(last).center()));
        ASSERT_TRUE(PageFollows(Groups(), PAGE_KIND_GROUPS, pressed));
        ASSERT_TRUE(Groups()->hasFocus());

        ASSERT_TRUE(Keys(way.keys));
        // Delete Group is pressed below whatever the page shows: it must delete that group.
        EXPECT_TRUE(PageFollows(Groups(), PAGE_KIND_GROUPS, above));
        CRightTitle* title = ShownPage()->GetTitleBar();
        EXPECT_EQ(QTextDocumentFragment::fromHtml(title->CaptionLabel()->text()).toPlainText(), aboveName);
        hvktest::SaveScreenshot(window, QStringLiteral("navigation-keys-%1").arg(&way - ways));

        CQFToolButton* remove = title->GetToolBtn(OPBTN_DELETE_GROUP);
        ASSERT_NE(remove, nullptr);
        ASSERT_TRUE(TabTo(remove)) << "Delete Group is no stop of Tab";
        questions.clear();
        fakes.nodeMgr.ClearCalls();
        ASSERT_TRUE(Keys("space"));
        std::vector<std::string> deleted;
        ASSERT_TRUE(hvktest::ProcessUntil(
            [&] {
                deleted.clear();
                for (const std::string& call : fakes.nodeMgr.Calls()) {
                    if (call.rfind("DeleteGroup ", 0) == 0)
                        deleted.push_back(call);
                }
                return !deleted.empty();
            },
            hvktest::kAnswerMs))
            << "no group deleted";
        EXPECT_EQ(deleted, std::vector<std::string>{"DeleteGroup " + above.toStdString()})
            << "not the group the navigation highlights (" << pressed.toStdString() << " was pressed)";
        EXPECT_EQ(questions.size(), 1) << "one confirmation";
        // The navigation lists the groups left, and the page shows the one it highlights.
        ASSERT_TRUE(
            hvktest::ProcessUntil([&] { return Groups()->topLevelItemCount() == rows - 1; }, hvktest::kAnswerMs));
        const QString highlighted = Highlighted(Groups());
        EXPECT_FALSE(highlighted.isEmpty());
        EXPECT_TRUE(PageFollows(Groups(), PAGE_KIND_GROUPS, highlighted));
    }
}

// No press at all: Tab from the group list into the task list, then Enter opens the first
// task's page, Down the next one's, and Ctrl+Up with Space the first one's again; Shift+Tab
// back into the group list and Down opens a group's page again.
TEST_F(NavigationKeys, TheKeysAloneOpenEveryTaskAndGroup)
{
    // The window's first focus: the group list, where Tab from the window's start arrives.
    Groups()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(PageFollows(Groups(), PAGE_KIND_GROUPS, "0")) << "the first refresh shows the default group";
    ASSERT_TRUE(TabTo(Tasks())) << "the task list is no stop of Tab";
    struct Step {
        const char* keys;
        const char* task;
    } steps[] = {{"Return", "T1"}, {"Down", "T2"}, {"ctrl+Up space", "T1"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys);
        ASSERT_TRUE(Keys(step.keys));
        EXPECT_TRUE(PageFollows(Tasks(), PAGE_KIND_TASKS, step.task));
        EXPECT_TRUE(Highlighted(Groups()).isEmpty()) << "one list highlights a row";
    }
    hvktest::SaveScreenshot(window, QStringLiteral("navigation-keys-task"));
    ASSERT_TRUE(TabTo(Groups(), true));
    ASSERT_TRUE(Keys("Down"));
    EXPECT_TRUE(PageFollows(Groups(), PAGE_KIND_GROUPS, "10"));
    EXPECT_TRUE(Highlighted(Tasks()).isEmpty());
}

// A switch that does not come from the navigation (a new task or group shown by its page)
// marks its row, and the keys go on from there: Down after "Walk Group 2" was shown so opens
// the group below it, not the one below the row the keys or a press had left current.
TEST_F(NavigationKeys, TheKeysGoOnFromARowAPageShowed)
{
    Groups()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(PageFollows(Groups(), PAGE_KIND_GROUPS, "0")) << "the first refresh shows the default group";
    ASSERT_TRUE(TabTo(Tasks()));
    CRightBase* groups = window->RightContent()->GetPage(PAGE_KIND_GROUPS);
    ASSERT_NE(groups, nullptr);
    emit groups->OnSigSwitchswitchContent(PAGE_KIND_GROUPS, QStringLiteral("11"));
    ASSERT_TRUE(PageFollows(Groups(), PAGE_KIND_GROUPS, "11"));
    ASSERT_TRUE(TabTo(Groups(), true));
    ASSERT_TRUE(Keys("Down"));
    EXPECT_TRUE(PageFollows(Groups(), PAGE_KIND_GROUPS, "12")) << "Down went on from another row than the one shown";
}
