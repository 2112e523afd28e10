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
        fakes.nodeMgr.groups = {{0, Group(0, GROUP_TYPE_DEFAULT, "", 1, 1)},
                                {10, Group(10, GROUP_TYPE_STATIC, "Walk Group", 1, 1)},
                                {11, Group(11, GROUP_TYPE_STATIC, "Walk Group 2", 1, 1)}};
        fakes.nodeMgr.hosts["H1"] = uifakes::Host("H1", "AGENT1", "127.0.131.11");
        fakes.nodeMgr.members[0] = QStringList{"H1"};
        fakes.nodeMgr.members[10] = QStringList{"H1"};
        fakes.nodeMgr.members[11] = QStringList{"H1"};
        fakes.task.SetTasks({{"T1", "Nightly"}, {"T2", "Weekly"}});
        GetNavigationHooks().resumePushInstall = [](QWidget*) {};
        window = new CMainWin(&loop);
        window->resize(1175, 832);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(hvktest::ProcessUntil(
            [&] { return Groups()->topLevelItemCount() == 3 && Tasks()->topLevelItemCount() == 2; },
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
    // Tab through the window until the widget has the focus.
    bool TabTo(QWidget* widget)
    {
        for (int i = 0; i < kMostTabs && QApplication::focusWidget() != widget; ++i) {
            if (!hvktest::DesktopKeys(QStringLiteral("Tab")))
                return false;
        }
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

// Walk Group 2 pressed; the keys move the highlight to Walk Group: the page shows Walk Group,
// and Delete Group, reached by Tab and pressed with Space, deletes Walk Group. Afterwards the
// navigation and the page agree again.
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
    bool first = true;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        // The page on Walk Group 2, by a press on its row.
        QTreeWidgetItem* second = Groups()->topLevelItem(2);
        ASSERT_EQ(second->data(0, Qt::UserRole).toString(), QStringLiteral("11"));
        ASSERT_TRUE(hvktest::DesktopClick(Groups()->viewport(), Groups()->visualItemRect(second).center()));
        ASSERT_TRUE(PageFollows(Groups(), PAGE_KIND_GROUPS, "11"));
        ASSERT_TRUE(Groups()->hasFocus());

        ASSERT_TRUE(Keys(way.keys));
        ASSERT_TRUE(PageFollows(Groups(), PAGE_KIND_GROUPS, "10"));
        CRightTitle* title = ShownPage()->GetTitleBar();
        EXPECT_EQ(QTextDocumentFragment::fromHtml(title->CaptionLabel()->text()).toPlainText(),
                  QStringLiteral("Walk Group"));
        hvktest::SaveScreenshot(window, QStringLiteral("navigation-keys-walk-group"));

        CQFToolButton* remove = title->GetToolBtn(OPBTN_DELETE_GROUP);
        ASSERT_NE(remove, nullptr);
        ASSERT_TRUE(TabTo(remove)) << "Delete Group is no stop of Tab";
        questions.clear();
        ASSERT_TRUE(Keys("space"));
        ASSERT_TRUE(fakes.nodeMgr.WaitForCall("DeleteGroup 10", hvktest::kAnswerMs))
            << "calls: " << ::testing::PrintToString(fakes.nodeMgr.Calls());
        const std::vector<std::string> calls = fakes.nodeMgr.Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "DeleteGroup 11"), 0) << "Walk Group 2 was deleted";
        EXPECT_EQ(questions.size(), 1) << "one confirmation";
        // The navigation lists the groups left, and the page shows the one it highlights.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return Groups()->topLevelItemCount() == 2; }, hvktest::kAnswerMs));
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
    for (int i = 0; i < kMostTabs && QApplication::focusWidget() != Groups(); ++i)
        ASSERT_TRUE(Keys("shift+Tab"));
    ASSERT_EQ(QApplication::focusWidget(), Groups());
    ASSERT_TRUE(Keys("Down"));
    EXPECT_TRUE(PageFollows(Groups(), PAGE_KIND_GROUPS, "10"));
    EXPECT_TRUE(Highlighted(Tasks()).isEmpty());
}
