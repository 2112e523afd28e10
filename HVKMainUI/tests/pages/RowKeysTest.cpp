// The pages' rows by keys as a person who uses no mouse works them: the row actions stay live
// while the row stays selected, whether the focus is on the list or on the title's buttons the
// keys reach from it; Enter on a Logs row opens its detail as a double click does; Shift+F10
// opens a row's menu as the Menu key does.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTreeView>
#include <functional>

#include "OpBtnId.h"
#include "PageList.h"
#include "PagesOverFakes.h"
#include "RightBase.h"
#include "RightContent.h"
#include "RightMenu.h"
#include "RightTitle.h"
#include "facelib/QFButtons.h"
#include "facelib/QFPopWnd.h"
#include "hvktest/GuiTest.h"

using namespace pagestest;

namespace {

constexpr int kMostKeys = 60;

class RowKeys : public PagesOverFakes {
protected:
    QAbstractItemView* View(int kind) { return List(kind)->View(); }

    // Tab from the title's first button into the list, as a person reaches the list.
    bool TabIntoTheList(int kind)
    {
        QAbstractItemView* view = View(kind);
        for (CQFToolButton* button : Page(kind)->GetTitleBar()->GetVisibleToolBtns()) {
            if (button->isVisible() && button->isEnabled()) {
                button->setFocus(Qt::TabFocusReason);
                break;
            }
        }
        if (!QApplication::focusWidget())
            view->window()->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < kMostKeys && !view->hasFocus(); ++i)
            hvktest::UserKey(view, Qt::Key_Tab);
        return view->hasFocus();
    }

    // The enabled buttons of the bits, as a mask.
    static int Enabled(CRightTitle* title, int bits)
    {
        int enabled = 0;
        for (const auto& [bit, place] : ButtonPlaces(title))
            enabled |= (bits & bit) && place.enabled ? bit : 0;
        return enabled;
    }

    // The texts of a window's labels.
    static QString Labels(QWidget* window)
    {
        QString texts;
        for (QLabel* label : window->findChildren<QLabel*>())
            texts += label->text() + QLatin1Char('\n');
        return texts;
    }

    // The row menu that keys (or a click) open, read while it shows and closed by Escape:
    // its entries' bits and where it stands.
    struct MenuSeen {
        QList<int> entries;
        QPoint at;
        bool shown = false;
    };
    MenuSeen WhileMenuShows(const std::function<void()>& open)
    {
        MenuSeen seen;
        QObject context;
        hvktest::WhenTrue(
            &context,
            [] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->isVisible();
            },
            [&] {
                QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                seen.shown = true;
                seen.at = menu->pos();
                for (QAction* action : menu->actions()) {
                    int op = 0;
                    QString text;
                    CRightMenu::ChoiceOf(action->menu() && !action->menu()->actions().isEmpty()
                                             ? action->menu()->actions().first()
                                             : action,
                                         &op, &text);
                    seen.entries << op;
                }
                hvktest::UserKey(menu, Qt::Key_Escape);
            });
        open();
        hvktest::ProcessUntil([&] { return seen.shown && !QApplication::activePopupWidget(); }, hvktest::kAnswerMs);
        return seen;
    }
};

}  // namespace

// A row chosen by keys, one of its actions pressed by keys from the title, the keys back in the
// list: the row's actions stay enabled (as the row's state now allows them) and in their places
// the whole time; they were greyed once the focus left the list.
TEST_F(RowKeys, RowActionsStayLiveWhileTheKeysGoToTheTitleAndBack)
{
    struct Case {
        const char* name;
        int kind;
        QString item;
        int pressed;     // the action pressed by keys
        int live;        // the actions that stay enabled for the row before and after
        int liveAfter;   // and those enabled after it
    } cases[] = {
        {"Tasks", PAGE_KIND_TASKS, kTask, OPBTN_DISABLE, OPBTN_EXECUTE_NOW | OPBTN_UNDEPLOY_TASK | OPBTN_DISABLE,
         OPBTN_EXECUTE_NOW | OPBTN_UNDEPLOY_TASK | OPBTN_ENABLE},
        {"Logs", PAGE_KIND_LOGS, "Logs", OPBTN_LOG_DETAIL, OPBTN_LOG_DETAIL | OPBTN_DELETE_LOGS | OPBTN_EXPORT_LOGS,
         OPBTN_LOG_DETAIL | OPBTN_DELETE_LOGS | OPBTN_EXPORT_LOGS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Show(c.kind, c.item, 3);
        CRightTitle* title = Page(c.kind)->GetTitleBar();
        QAbstractItemView* view = View(c.kind);
        ASSERT_TRUE(TabIntoTheList(c.kind));
        hvktest::UserKey(view, Qt::Key_Down);
        ASSERT_TRUE(SettledPlaces(title));
        const QModelIndex row = view->currentIndex().sibling(view->currentIndex().row(), 0);
        ASSERT_TRUE(view->selectionModel()->isSelected(row));
        const std::map<int, ButtonPlace> before = ButtonPlaces(title);
        EXPECT_EQ(Enabled(title, c.live), c.live) << "with the row chosen by keys";

        // Shift+Tab to the action, Space.
        CQFToolButton* button = title->GetToolBtn(c.pressed);
        for (int i = 0; i < kMostKeys && QApplication::focusWidget() != button; ++i)
            hvktest::UserKey(view, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), button);
        EXPECT_EQ(Enabled(title, c.live), c.live) << "with the focus on the title";
        bool detail = false;
        if (c.pressed == OPBTN_LOG_DETAIL) {
            hvktest::OnNextModal([&](CQFPopWnd* window) {
                detail = true;
                window->SetResult(CQFPopWnd::BTN_CANCEL);
                window->UnRun();
            });
        }
        hvktest::UserKey(button, Qt::Key_Space);
        ASSERT_TRUE(SettledPlaces(title));
        if (c.pressed == OPBTN_DISABLE)
            EXPECT_EQ(TaskCalls("DisableTask ").size(), 1);
        else
            EXPECT_TRUE(detail);
        EXPECT_EQ(Enabled(title, c.liveAfter), c.liveAfter) << "after the action";
        hvktest::SaveScreenshot(content, QStringLiteral("row-keys-after-action-%1").arg(c.kind));

        // Tab back into the list: the row is still selected, its actions still live.
        for (int i = 0; i < kMostKeys && !view->hasFocus(); ++i)
            hvktest::UserKey(view, Qt::Key_Tab);
        ASSERT_TRUE(view->hasFocus());
        ASSERT_TRUE(SettledPlaces(title));
        EXPECT_TRUE(view->selectionModel()->isSelected(row));
        EXPECT_EQ(Enabled(title, c.liveAfter), c.liveAfter) << "with the keys back in the list";
        for (const auto& [bit, place] : ButtonPlaces(title))
            EXPECT_EQ(place.place, before.at(bit).place) << "0x" << std::hex << bit << " moved";
    }
}

// Enter on a Logs row opens that row's detail, as a double click on it does; on a current row
// that nothing selected yet (the list just reached by Tab) it selects that row and opens it.
TEST_F(RowKeys, EnterOnALogsRowOpensItsDetailAsADoubleClick)
{
    Show(PAGE_KIND_LOGS, "Logs", 3);
    QAbstractItemView* view = View(PAGE_KIND_LOGS);
    auto detailOf = [&](const std::function<void()>& input) {
        QString texts;
        hvktest::OnNextModal([&](CQFPopWnd* window) {
            texts = Labels(window);
            window->SetResult(CQFPopWnd::BTN_CANCEL);
            window->UnRun();
        });
        input();
        hvktest::ProcessPosted();
        return texts;
    };
    const QModelIndex second = view->model()->index(1, 0);
    const QString clicked = detailOf([&] { hvktest::UserDoubleClick(view->viewport(), RowPoint(view, second)); });
    ASSERT_TRUE(clicked.contains("Task-B")) << clicked.toStdString();

    // The keys alone: Tab into the list (the first row current, nothing selected), Enter.
    TearDown();
    SetUp();
    Show(PAGE_KIND_LOGS, "Logs", 3);
    view = View(PAGE_KIND_LOGS);
    ASSERT_TRUE(TabIntoTheList(PAGE_KIND_LOGS));
    const QString first = detailOf([&] { hvktest::UserKey(view, Qt::Key_Return); });
    EXPECT_TRUE(first.contains("Task-C")) << "the first row is the newest entry: " << first.toStdString();
    EXPECT_TRUE(view->selectionModel()->isSelected(view->model()->index(0, 0)));
    hvktest::UserKey(view, Qt::Key_Down);
    EXPECT_EQ(detailOf([&] { hvktest::UserKey(view, Qt::Key_Return); }), clicked) << "the same detail as the click's";
    EXPECT_EQ(hvktest::PendingModalScripts(), 0);
}

// On every page's list with a row chosen by keys: Shift+F10 opens the row menu the Menu key
// opens (the same entries, at the same place); through the X server where there is one.
TEST_F(RowKeys, ShiftF10OpensTheRowMenuAsTheMenuKeyDoes)
{
    struct Case {
        const char* name;
        int kind;
        QString item;
    } cases[] = {
        {"Groups", PAGE_KIND_GROUPS, "0"},
        {"Tasks", PAGE_KIND_TASKS, kTask},
        {"Logs", PAGE_KIND_LOGS, "Logs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Show(c.kind, c.item, 3);
        QAbstractItemView* view = View(c.kind);
        ASSERT_TRUE(TabIntoTheList(c.kind));
        hvktest::UserKey(view, Qt::Key_Down);
        hvktest::ProcessPosted();
        const MenuSeen shiftF10 = WhileMenuShows([&] {
            if (hvktest::DesktopRun())
                EXPECT_TRUE(hvktest::DesktopKeys(QStringLiteral("shift+F10")));
            else
                hvktest::UserKey(view, Qt::Key_F10, Qt::ShiftModifier);
        });
        ASSERT_TRUE(shiftF10.shown) << "Shift+F10 opens no menu";
        EXPECT_FALSE(shiftF10.entries.isEmpty());
        // The menu stands at the current row.
        const QRect row = view->visualRect(view->currentIndex());
        EXPECT_TRUE(QRect(view->viewport()->mapToGlobal(row.topLeft()), row.size()).contains(shiftF10.at))
            << shiftF10.at.x() << "," << shiftF10.at.y();
        if (!hvktest::DesktopRun())
            continue;
        const MenuSeen menuKey = WhileMenuShows([] { EXPECT_TRUE(hvktest::DesktopKeys(QStringLiteral("Menu"))); });
        ASSERT_TRUE(menuKey.shown) << "the Menu key opens no menu";
        EXPECT_EQ(shiftF10.entries, menuKey.entries);
        EXPECT_EQ(shiftF10.at, menuKey.at);
    }
}
