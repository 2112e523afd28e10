// Every action on "the row" acts on the list's current row, whether the mouse or the keys made
// it current. A table over the pages' row actions, as each page's title offers them for a row:
// one row pressed with the mouse and another reached with the arrow keys, or no press at all
// (the list reached by Tab, the row by the arrows); then the action's button reached by
// Shift+Tab and pressed with Space. What the action acts on is read from what it leaves: the
// window it opens, the calls it makes, the search it asks for.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTreeView>
#include <functional>
#include <map>
#include <set>

#include "EnumGroupMachine.h"
#include "MachineDetail.h"
#include "OpBtnId.h"
#include "PageList.h"
#include "PagesOverFakes.h"
#include "RightBase.h"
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

    // Triggers the action by keys and gives what it acted on.
    QStringList Act(int kind, int op)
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
            PressByKeys(kind, op);
            break;
        case OPBTN_VIEW_LOGS: {
            QSignalSpy logs(Page(kind), &CRightBase::showLog);
            PressByKeys(kind, op);
            if (logs.count() == 1)
                named = logs.at(0).at(0).toStringList();
            break;
        }
        case OPBTN_NEW_SINGLE_TASK:
        case OPBTN_EDIT_TASK:
            PressByKeys(kind, op);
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
            PressByKeys(kind, op);
            ChooseByKeys(QStringLiteral("Nightly"));
            break;
        case OPBTN_ADD_TO_GROUP:
            PressByKeys(kind, op);
            ChooseByKeys(QStringLiteral("Office"));
            hvktest::ProcessPosted();
            named = NodeCalls("AddGroupMember ");
            break;
        case OPBTN_DELETE_COMPUTER:
            hvktest::OnNextModal([](CQFPopWnd* box) { hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_YES)); });
            PressByKeys(kind, op);
            named = NodeCalls("DeleteHost ");
            break;
        case OPBTN_REMOVE_COMPUTER:
            PressByKeys(kind, op);
            named = NodeCalls("RemoveGroupMember ");
            break;
        case OPBTN_EXECUTE_NOW:
            PressByKeys(kind, op);
            named = TaskCalls("ExcuteTask ");
            break;
        case OPBTN_DISABLE:
        case OPBTN_ENABLE:
            PressByKeys(kind, op);
            named = TaskCalls(op == OPBTN_DISABLE ? "DisableTask " : "EnableTask ");
            break;
        case OPBTN_UNDEPLOY_TASK:
            hvktest::OnNextModal([](CQFPopWnd* box) { hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK)); });
            PressByKeys(kind, op);
            named = TaskCalls("UnDeploy ");
            break;
        case OPBTN_LOG_DETAIL:
            hvktest::OnNextModal([&](CQFPopWnd* window) {
                named = Shown(window, {"Task-A", "Task-B", "Task-C"});
                CloseModal(window);
            });
            PressByKeys(kind, op);
            break;
        case OPBTN_EXPORT_LOGS: {
            hvktest::TempFolder folder("hvk-row-export-");
            const QString path = QString::fromStdString(folder.File("rows.csv"));
            hvktest::QueueFileDialogAnswer(path, QString());
            PressByKeys(kind, op);
            QFile file(path);
            const QByteArray written = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            for (const char* task : {"Task-A", "Task-B", "Task-C"}) {
                if (written.contains(task))
                    named << task;
            }
            break;
        }
        case OPBTN_DELETE_LOGS:
            PressByKeys(kind, op);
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
