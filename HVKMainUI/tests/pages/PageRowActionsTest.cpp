// Every action on "the row" acts on the row in hand, whether the mouse or the keys chose it. A
// table over the pages' row actions, as each page's title offers them for a row: one row
// pressed with the mouse and another reached with the arrow keys, or no press at all (the list
// reached by Tab, the row by the arrows); then the action's button reached by Shift+Tab and
// pressed with Space. What the action acts on is read from what it leaves: the window it
// opens, the calls it makes, the search it asks for. And the same table with the current row
// moved off the selection (a press, then Ctrl+Down): every action the title and the row menu
// offer refuses, or every one acts on the same row.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTreeView>
#include <QPointer>
#include <functional>
#include <map>
#include <set>

#include "EnumGroupMachine.h"
#include "MachineDetail.h"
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
#include "hvktest/TempFolder.h"

using namespace pagestest;

namespace {

constexpr int kMostKeys = 60;

// Which rows the test moves between: the first row is pressed, the second one is reached
// with the arrow keys and acted on.
struct Rows {
    QModelIndex pressed;
    QModelIndex target;
};

struct RowCase {
    const char* name;
    int kind;
    QString item;
    int rows;
    bool taskRows;   // Groups page: the task rows under the computers
    // What each action names when it acts on the second row (or, for an action of the page's
    // own item, on that item). An action the title offers that is in neither list fails.
    std::map<int, QStringList> named;
    std::set<int> pageOwn;   // actions that act on no row (they open the page's own windows)
};

// The texts of every label of a window.
QString LabelTexts(QWidget* window)
{
    QString texts;
    for (QLabel* label : window->findChildren<QLabel*>())
        texts += label->text() + QLatin1Char('\n');
    return texts;
}

QStringList Shown(QWidget* window, const QStringList& candidates)
{
    const QString texts = LabelTexts(window);
    QStringList found;
    for (const QString& candidate : candidates) {
        if (texts.contains(candidate))
            found << candidate;
    }
    return found;
}

void CloseModal(CQFPopWnd* window)
{
    window->SetResult(CQFPopWnd::BTN_CANCEL);
    window->UnRun();
}

class PageRowActions : public PagesOverFakes {
protected:
    QAbstractItemView* View(int kind) { return List(kind)->View(); }

    Rows RowsOf(const RowCase& c)
    {
        QAbstractItemModel* model = View(c.kind)->model();
        if (c.taskRows) {
            const QModelIndex first = model->index(0, 0);
            const QModelIndex second = model->index(1, 0);
            return {model->index(0, 0, first), model->index(0, 0, second)};
        }
        return {model->index(0, 0), model->index(1, 0)};
    }

    // The keyboard focus to the view by Tab, as a person reaches the list without the mouse:
    // from the first button of the page's title, where Tab from the navigation arrives.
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
            return false;
        for (int i = 0; i < kMostKeys && !view->hasFocus(); ++i)
            hvktest::UserKey(view, Qt::Key_Tab);
        return view->hasFocus();
    }

    // Down until the target row is the current one.
    bool ArrowTo(QAbstractItemView* view, const QModelIndex& target)
    {
        for (int i = 0; i < kMostKeys && view->currentIndex().sibling(view->currentIndex().row(), 0) != target; ++i)
            hvktest::UserKey(view, Qt::Key_Down);
        return view->currentIndex().sibling(view->currentIndex().row(), 0) == target;
    }

    // Shows the case's page and makes its second row current: after a press on the first one,
    // or by the keys alone.
    void ReachTheRow(const RowCase& c, bool press)
    {
        Show(c.kind, c.item, c.rows);
        QAbstractItemView* view = View(c.kind);
        if (c.taskRows) {
            // Set-up, not the input under test: the computers' task rows shown.
            static_cast<QTreeView*>(view)->expandAll();
            hvktest::ProcessPosted();
        }
        const Rows rows = RowsOf(c);
        ASSERT_TRUE(rows.pressed.isValid() && rows.target.isValid());
        if (press) {
            hvktest::UserClick(view->viewport(), RowPoint(view, rows.pressed));
            ASSERT_EQ(view->currentIndex().sibling(view->currentIndex().row(), 0), rows.pressed);
        } else {
            ASSERT_TRUE(TabIntoTheList(c.kind));
        }
        ASSERT_TRUE(ArrowTo(view, rows.target));
        hvktest::ProcessPosted();
    }

    // The enabled buttons of the page's title, as the user sees them now.
    std::vector<int> OfferedActions(int kind)
    {
        std::vector<int> ops;
        for (CQFToolButton* button : Page(kind)->GetTitleBar()->GetVisibleToolBtns()) {
            if (button->isVisible() && button->isEnabled())
                ops.push_back(button->GetBtnID());
        }
        return ops;
    }

    // Shift+Tab from the list to the button, then Space.
    void PressByKeys(int kind, int op)
    {
        QAbstractItemView* view = View(kind);
        CQFToolButton* button = Page(kind)->GetTitleBar()->GetToolBtn(op);
        ASSERT_NE(button, nullptr);
        for (int i = 0; i < kMostKeys && QApplication::focusWidget() != button; ++i)
            hvktest::UserKey(view, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), button) << "the button is reached by Shift+Tab";
        hvktest::UserKey(button, Qt::Key_Space);
    }

    // In the drop-down the button opened: Down to the entry, then Enter.
    void ChooseByKeys(const QString& entry)
    {
        ASSERT_TRUE(hvktest::ProcessUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                                          hvktest::kAnswerMs));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        for (int i = 0; i < kMostKeys && (!menu->activeAction() || menu->activeAction()->text() != entry); ++i)
            hvktest::UserKey(menu, Qt::Key_Down);
        ASSERT_TRUE(menu->activeAction() && menu->activeAction()->text() == entry) << entry.toStdString();
        hvktest::UserKey(menu, Qt::Key_Return);
    }

    // The list's row menu opened by keys (Shift+F10, as the Menu key) at its current row; while
    // it shows, inMenu runs, then the menu is closed by Escape unless inMenu chose an entry.
    void WithRowMenuByKeys(int kind, const std::function<void(QMenu*)>& inMenu)
    {
        QAbstractItemView* view = View(kind);
        bool shown = false;
        QObject context;
        hvktest::WhenTrue(
            &context, [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
            [&] {
                QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                shown = menu != nullptr;
                if (menu)
                    inMenu(menu);
                if (menu && menu->isVisible())
                    hvktest::UserKey(menu, Qt::Key_Escape);
            });
        hvktest::UserKey(view, Qt::Key_F10, Qt::ShiftModifier);
        hvktest::ProcessPosted();
        // A list that offers nothing shows no menu: the wait ends with the context.
        (void)shown;
    }

    // The entries the row menu offers (enabled), by operation bit, as Shift+F10 opens it.
    std::set<int> MenuOffers(int kind)
    {
        std::set<int> ops;
        WithRowMenuByKeys(kind, [&](QMenu* menu) {
            for (QAction* action : menu->actions()) {
                const QList<QAction*> leaves = action->menu() ? action->menu()->actions() : QList<QAction*>{action};
                for (QAction* leaf : leaves) {
                    int op = 0;
                    QString text;
                    CRightMenu::ChoiceOf(leaf, &op, &text);
                    if (action->isEnabled() && leaf->isEnabled() && op != 0)
                        ops.insert(op);
                }
            }
        });
        return ops;
    }

    // In the row menu opened by keys: Down to the entry of op (into its sub-menu by Right, to
    // the sub-entry of that text), then Enter.
    void ChooseInRowMenuByKeys(int kind, int op, const QString& subEntry)
    {
        bool chosen = false;
        WithRowMenuByKeys(kind, [&](QMenu* menu) {
            QAction* target = nullptr;
            for (QAction* action : menu->actions()) {
                int bit = 0;
                QString text;
                if (action->menu()) {
                    for (QAction* leaf : action->menu()->actions()) {
                        CRightMenu::ChoiceOf(leaf, &bit, &text);
                        if (bit == op)
                            target = action;
                    }
                } else {
                    CRightMenu::ChoiceOf(action, &bit, &text);
                    if (bit == op)
                        target = action;
                }
            }
            ASSERT_NE(target, nullptr) << "no entry 0x" << std::hex << op;
            for (int i = 0; i < kMostKeys && menu->activeAction() != target; ++i)
                hvktest::UserKey(menu, Qt::Key_Down);
            ASSERT_EQ(menu->activeAction(), target);
            if (QMenu* sub = target->menu()) {
                hvktest::UserKey(menu, Qt::Key_Right);
                ASSERT_TRUE(hvktest::ProcessUntil([&] { return QApplication::activePopupWidget() == sub; },
                                                  hvktest::kAnswerMs));
                for (int i = 0; i < kMostKeys && (!sub->activeAction() || sub->activeAction()->text() != subEntry); ++i)
                    hvktest::UserKey(sub, Qt::Key_Down);
                ASSERT_TRUE(sub->activeAction() && sub->activeAction()->text() == subEntry) << subEntry.toStdString();
                chosen = true;
                hvktest::UserKey(sub, Qt::Key_Return);
                return;
            }
            chosen = true;
            hvktest::UserKey(menu, Qt::Key_Return);
        });
        EXPECT_TRUE(chosen);
    }

    // The action by keys: its title button (Shift+Tab, Space; in its drop-down the entry), or
    // its row menu entry (Shift+F10, the arrows, Enter).
    void Trigger(int kind, int op, bool viaMenu, const QString& subEntry = QString())
    {
        if (viaMenu) {
            ChooseInRowMenuByKeys(kind, op, subEntry);
            return;
        }
        PressByKeys(kind, op);
        if (!subEntry.isEmpty())
            ChooseByKeys(subEntry);
    }

    // Triggers the action by keys and gives what it acted on.
    QStringList Act(int kind, int op, bool viaMenu = false)
    {
        QStringList named;
        const QStringList computers = {"PC-H1", "PC-H2", "PC-H3"};
        switch (op) {
        case OPBTN_COMPUTER_INFO:
            hvktest::OnNextModal([&](CQFPopWnd* window) {
                if (qobject_cast<CMachineDetail*>(window))
                    named = Shown(window, computers);
                CloseModal(window);
            });
            Trigger(kind, op, viaMenu);
            break;
        case OPBTN_VIEW_LOGS: {
            QSignalSpy logs(Page(kind), &CRightBase::showLog);
            Trigger(kind, op, viaMenu);
            if (logs.count() == 1)
                named = logs.at(0).at(0).toStringList();
            break;
        }
        case OPBTN_NEW_SINGLE_TASK:
        case OPBTN_EDIT_TASK:
            Trigger(kind, op, viaMenu);
            for (const WizardRun& run : wizards)
                named << (run.taskId.isEmpty() ? run.hostId : run.taskId + " " + run.hostId);
            break;
        case OPBTN_DEPLOY_TASK:
            // The drop-down of the tasks: the picker comes preset with the chosen computers.
            hvktest::OnNextModal([&](CQFPopWnd* window) {
                auto* picker = qobject_cast<CEnumGroupMachine*>(window);
                if (picker) {
                    hvktest::ProcessUntil([&] { return !picker->GetCheckedHostsByGroup().isEmpty(); }, 10000);
                    for (const QStringList& ids : picker->GetCheckedHostsByGroup())
                        named << ids;
                }
                CloseModal(window);
            });
            Trigger(kind, op, viaMenu, QStringLiteral("Nightly"));
            break;
        case OPBTN_ADD_TO_GROUP:
            Trigger(kind, op, viaMenu, QStringLiteral("Office"));
            hvktest::ProcessPosted();
            named = NodeCalls("AddGroupMember ");
            break;
        case OPBTN_DELETE_COMPUTER:
            hvktest::OnNextModal([](CQFPopWnd* box) { hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_YES)); });
            Trigger(kind, op, viaMenu);
            named = NodeCalls("DeleteHost ");
            break;
        case OPBTN_REMOVE_COMPUTER:
            Trigger(kind, op, viaMenu);
            named = NodeCalls("RemoveGroupMember ");
            break;
        case OPBTN_EXECUTE_NOW:
            Trigger(kind, op, viaMenu);
            named = TaskCalls("ExcuteTask ");
            break;
        case OPBTN_DISABLE:
        case OPBTN_ENABLE:
            Trigger(kind, op, viaMenu);
            named = TaskCalls(op == OPBTN_DISABLE ? "DisableTask " : "EnableTask ");
            break;
        case OPBTN_UNDEPLOY_TASK:
            hvktest::OnNextModal([](CQFPopWnd* box) { hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK)); });
            Trigger(kind, op, viaMenu);
            named = TaskCalls("UnDeploy ");
            break;
        case OPBTN_LOG_DETAIL:
            hvktest::OnNextModal([&](CQFPopWnd* window) {
                named = Shown(window, {"Task-A", "Task-B", "Task-C"});
                CloseModal(window);
            });
            Trigger(kind, op, viaMenu);
            break;
        case OPBTN_EXPORT_LOGS: {
            hvktest::TempFolder folder("hvk-row-export-");
            const QString path = QString::fromStdString(folder.File("rows.csv"));
            hvktest::QueueFileDialogAnswer(path, QString());
            Trigger(kind, op, viaMenu);
            QFile file(path);
            const QByteArray written = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            for (const char* task : {"Task-A", "Task-B", "Task-C"}) {
                if (written.contains(task))
                    named << task;
            }
            break;
        }
        case OPBTN_DELETE_LOGS:
            Trigger(kind, op, viaMenu);
            named = LogCalls("remove ");
            break;
        default:
            ADD_FAILURE() << "no way to read what action 0x" << std::hex << op << " acts on: add it here";
        }
        return named;
    }
};

const std::vector<RowCase>& Cases()
{
    const QString task = kTask + QStringLiteral(" H2");
    static const std::vector<RowCase> cases = {
        {"Groups, the default group's computers", PAGE_KIND_GROUPS, "0", 3, false,
         {{OPBTN_COMPUTER_INFO, {"PC-H2"}},
          {OPBTN_VIEW_LOGS, {"PC-H2"}},
          {OPBTN_NEW_SINGLE_TASK, {"H2"}},
          {OPBTN_DEPLOY_TASK, {"H2"}},
          {OPBTN_ADD_TO_GROUP, {"H2 4"}},
          {OPBTN_DELETE_COMPUTER, {"H2"}}},
         {OPBTN_ADD_COMPUTER, OPBTN_ADD_MULTI_COMPUTER}},
        {"Groups, a static group's computers", PAGE_KIND_GROUPS, "3", 3, false,
         {{OPBTN_COMPUTER_INFO, {"PC-H2"}},
          {OPBTN_VIEW_LOGS, {"PC-H2"}},
          {OPBTN_NEW_SINGLE_TASK, {"H2"}},
          {OPBTN_DEPLOY_TASK, {"H2"}},
          {OPBTN_ADD_TO_GROUP, {"H2 4"}},
          {OPBTN_REMOVE_COMPUTER, {"H2 3"}}},
         {}},
        {"Groups, the task rows", PAGE_KIND_GROUPS, "0", 3, true,
         {{OPBTN_VIEW_LOGS, {"PC-H2", "Nightly"}},
          {OPBTN_EXECUTE_NOW, {task}},
          {OPBTN_EDIT_TASK, {task}},
          {OPBTN_DISABLE, {task}},
          {OPBTN_UNDEPLOY_TASK, {task + " keep"}}},
         {OPBTN_ADD_COMPUTER, OPBTN_ADD_MULTI_COMPUTER}},
        // View Logs of the Tasks page searches for the page's task, whichever row is current.
        {"Tasks, the computers of a task", PAGE_KIND_TASKS, kTask, 3, false,
         {{OPBTN_VIEW_LOGS, {"Nightly"}},
          {OPBTN_EXECUTE_NOW, {task}},
          {OPBTN_DISABLE, {task}},
          {OPBTN_UNDEPLOY_TASK, {task + " keep"}}},
         {}},
        // Listed newest first: the second row is entry 2.
        {"Logs", PAGE_KIND_LOGS, "Logs", 3, false,
         {{OPBTN_LOG_DETAIL, {"Task-B"}}, {OPBTN_EXPORT_LOGS, {"Task-B"}}, {OPBTN_DELETE_LOGS, {"2"}}},
         {}},
    };
    return cases;
}

}  // namespace

TEST_F(PageRowActions, EveryActionNamesTheCurrentRowWhetherPressedOrReachedByKeys)
{
    for (const RowCase& c : Cases()) {
        // The actions the title offers for the row: a new one is in the table too.
        ReachTheRow(c, true);
        if (HasFatalFailure())
            return;
        const std::vector<int> offered = OfferedActions(c.kind);
        TearDown();
        SetUp();
        for (const int op : offered) {
            if (c.pageOwn.count(op))
                continue;
            const auto expected = c.named.find(op);
            if (expected == c.named.end()) {
                ADD_FAILURE() << c.name << ": action 0x" << std::hex << op << " is not in the table";
                continue;
            }
            for (const bool press : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + ", " + OpBtnText(*FindOpBtn(op)).toStdString() +
                             (press ? ", after a press on another row" : ", by the keys alone"));
                ReachTheRow(c, press);
                if (HasFatalFailure())
                    return;
                EXPECT_EQ(Act(c.kind, op), expected->second);
                EXPECT_TRUE(errors.empty()) << "error 0x" << std::hex << (errors.empty() ? 0 : errors.front());
                EXPECT_EQ(hvktest::PendingModalScripts(), 0) << "the window the action opens came";
                TearDown();
                SetUp();
            }
        }
    }
}

namespace {

// The actions that act on the page's own item (its group, its task), whatever rows are chosen.
const std::set<int>& PageOwnActions(int kind)
{
    static const std::set<int> groups = {OPBTN_EDIT_GROUP, OPBTN_DELETE_GROUP, OPBTN_NEW_GROUP, OPBTN_ADD_COMPUTER,
                                         OPBTN_ADD_MULTI_COMPUTER};
    static const std::set<int> tasks = {OPBTN_DEPLOY_TASK, OPBTN_DELETE_TASK, OPBTN_EDIT_TASK, OPBTN_VIEW_LOGS};
    static const std::set<int> none;
    return kind == PAGE_KIND_GROUPS ? groups : kind == PAGE_KIND_TASKS ? tasks : none;
}

// What an action names when it acts on the first row (the pressed one) instead of the second:
// the rows are listed PC-H3 first, the log entries newest (3, Task-C) first.
QStringList OnTheFirstRow(int kind, QStringList named)
{
    for (QString& text : named) {
        if (kind == PAGE_KIND_LOGS)
            text = text == QLatin1String("2") ? QStringLiteral("3") : text.replace("Task-B", "Task-C");
        else
            text.replace("H2", "H3");
    }
    return named;
}

}  // namespace

// A press on the first row, then Ctrl+Down: the first row stays selected and the second is
// current. Every action the title bar or the row menu offers then refuses (it is not offered,
// or does nothing), or every one acts on one and the same row: never some on the selected row
// and others on the current one.
TEST_F(PageRowActions, WithTheCurrentRowOffTheSelectionNoTwoActionsTakeDifferentRows)
{
    for (const RowCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        auto split = [&] {
            ReachTheRow(c, true);
            if (HasFatalFailure())
                return;
            // ReachTheRow pressed the first row and moved to the second with Down: back, then
            // Ctrl+Down moves the current row alone.
            QAbstractItemView* view = View(c.kind);
            const Rows rows = RowsOf(c);
            hvktest::UserClick(view->viewport(), RowPoint(view, rows.pressed));
            for (int i = 0; i < kMostKeys && view->currentIndex().sibling(view->currentIndex().row(), 0) != rows.target;
                 ++i)
                hvktest::UserKey(view, Qt::Key_Down, Qt::ControlModifier);
            hvktest::ProcessPosted();
            ASSERT_EQ(view->currentIndex().sibling(view->currentIndex().row(), 0), rows.target);
            ASSERT_TRUE(view->selectionModel()->isSelected(rows.pressed));
            ASSERT_FALSE(view->selectionModel()->isSelected(rows.target));
        };
        split();
        if (HasFatalFailure())
            return;
        hvktest::SaveScreenshot(content, QStringLiteral("row-in-hand-refused-%1").arg(c.kind));
        const std::vector<int> titled = OfferedActions(c.kind);
        const std::set<int> menu = MenuOffers(c.kind);
        TearDown();
        SetUp();
        // Each offered action on rows, from where it is offered.
        std::vector<std::pair<int, bool>> acts;
        for (const int op : titled) {
            if (!PageOwnActions(c.kind).count(op))
                acts.emplace_back(op, false);
        }
        for (const int op : menu) {
            if (!PageOwnActions(c.kind).count(op))
                acts.emplace_back(op, true);
        }
        std::map<std::string, QStringList> onCurrent, onSelected;
        for (const auto& [op, viaMenu] : acts) {
            const std::string name =
                OpBtnText(*FindOpBtn(op)).toStdString() + (viaMenu ? " (row menu)" : " (title)");
            SCOPED_TRACE(name);
            const auto expected = c.named.find(op);
            if (expected == c.named.end()) {
                ADD_FAILURE() << "action 0x" << std::hex << op << " is not in the table";
                continue;
            }
            split();
            if (HasFatalFailure())
                return;
            const QStringList named = Act(c.kind, op, viaMenu);
            if (named == expected->second)
                onCurrent[name] = named;
            else if (named == OnTheFirstRow(c.kind, expected->second))
                onSelected[name] = named;
            else
                EXPECT_TRUE(named.isEmpty()) << "acts on neither row: " << named.join(", ").toStdString();
            EXPECT_EQ(hvktest::PendingModalScripts(), 0);
            TearDown();
            SetUp();
        }
        EXPECT_TRUE(onCurrent.empty() || onSelected.empty())
            << "on the current row: " << ::testing::PrintToString(onCurrent)
            << "; on the selected row: " << ::testing::PrintToString(onSelected);
    }
}
