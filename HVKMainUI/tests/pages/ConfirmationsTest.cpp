// Every confirmation of an act that cannot be undone names what the act will act on: a table
// over the pages' and the options window's questions, each asked through the window system
// (rows chosen with the mouse and keys, the title's button clicked) in the console's real
// message box. The box's text keeps the question and names the group, task, computers, log
// entries or filter item (a count and the first few names, in name order, when many); its
// picture is saved as confirm-<case>.png. Then Yes is clicked and what the act did is read
// from the fakes: it acted on what the box named.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QTextDocumentFragment>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FilterListModel.h"
#include "FilterListView.h"
#include "FilterRecords.h"
#include "MsgBox.h"
#include "OpBtnId.h"
#include "OptionDoc.h"
#include "OptionWnd.h"
#include "PageList.h"
#include "PageServices.h"
#include "PagesOverFakes.h"
#include "RightBase.h"
#include "RightTitle.h"
#include "TabPageItem.h"
#include "FoucsLabel.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFPopWnd.h"
#include "hvktest/GuiTest.h"

using namespace pagestest;

namespace {

class Confirmations;

struct ConfirmCase {
    const char* name;
    // Opens the window and asks the question through the window system; the box that opens
    // goes to the script waiting for it.
    std::function<void(Confirmations&)> ask;
    QStringList named;     // lines the box shows, each whole
    QStringList unnamed;   // names it must not show
    // What the act did once Yes was clicked, and what it is to be.
    std::function<QStringList(Confirmations&)> acted;
    QStringList actedOn;
};

// The box's text as a person reads it.
QString Plain(const QString& richText) { return QTextDocumentFragment::fromHtml(richText).toPlainText(); }

class Confirmations : public PagesOverFakes {
protected:
    void SetUp() override
    {
        PagesOverFakes::SetUp();
        // The console's own message box, as the shell shows it.
        GetPageServices().showMsgBox = [](int type, const QString& text, QWidget* parent, const QString& detail,
                                          int buttons, const QString& caption) {
            CMsgBox box(parent);
            return box.Exec(type, text, detail, buttons, caption);
        };
    }

public:
    using PagesOverFakes::fakes;
    using PagesOverFakes::LogCalls;
    using PagesOverFakes::NodeCalls;
    using PagesOverFakes::Show;
    using PagesOverFakes::TaskCalls;

    QAbstractItemView* View(int kind) { return List(kind)->View(); }

    // The rows of the page's list clicked, the first alone and the rest with Ctrl.
    void Choose(int kind, const std::vector<int>& rows)
    {
        QAbstractItemView* view = View(kind);
        for (size_t i = 0; i < rows.size(); ++i) {
            const QModelIndex index = view->model()->index(rows[i], 0);
            hvktest::UserClick(view->viewport(), RowPoint(view, index), Qt::LeftButton,
                               i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        }
        hvktest::ProcessPosted();
    }

    void Click(int kind, int op)
    {
        CQFToolButton* button = Page(kind)->GetTitleBar()->GetToolBtn(op);
        ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << "the title offers 0x" << std::hex << op;
        expectBox();
        hvktest::UserClick(button);
    }

    void AddComputers(int count)
    {
        auto& n = fakes->nodeMgr;
        for (int i = 4; i <= count; ++i) {
            const QString id = QStringLiteral("H%1").arg(i);
            n.hosts.insert(id, uifakes::Host(id, QStringLiteral("PC-%1").arg(id), QStringLiteral("127.0.220.2")));
            n.members[0] << id;
        }
    }

    // The options window's file filter with its exclusion list and file-type groups, the
    // row of the list chosen by a click and the key pressed on it.
    void AskInFilterList(bool groups, int row, Qt::Key key)
    {
        const std::u16string text = uR"({"performance":{"compression":1,"useexcludefilter":true}})";
        document = std::make_unique<CJBuilder>(text.c_str(), static_cast<unsigned>(text.size() * 2));
        WriteDefaultFileFilter(*document);
        COptionWnd window(document.get(), 0, true, false);
        hvktest::OnNextModal([&](CQFPopWnd*) {
            for (CTabPageItem* item : window.TabItems()) {
                if (item->GetLabel()->GetText() == QStringLiteral("File filter"))
                    hvktest::UserClick(item->GetLabel());
            }
            if (groups && !window.Filter().includeSwitch->isChecked())
                hvktest::UserTick(window.Filter().includeSwitch);
            CFilterListView* list = groups ? window.GroupList() : window.ExcludeList();
            ASSERT_TRUE(list && hvktest::ProcessUntil([&] { return list->isVisible() && list->isEnabled(); },
                                                      hvktest::kAnswerMs));
            ASSERT_GT(list->Model()->rowCount(), row);
            filterBefore.clear();
            for (int i = 0; i < list->Model()->rowCount(); ++i)
                filterBefore << list->Model()->At(i).text;
            hvktest::UserClick(list->viewport(), RowPoint(list, list->model()->index(row, 0)));
            list->setFocus(Qt::MouseFocusReason);
            expectBox();
            hvktest::UserKey(list, key);
            filterAfter.clear();
            for (int i = 0; i < list->Model()->rowCount(); ++i)
                filterAfter << list->Model()->At(i).text;
            window.SetResult(CQFPopWnd::BTN_CANCEL);
            window.UnRun();
        });
        window.Run();
    }

    // Queues the script of the box the act asks with, right before the act (a window that
    // opens before it has a script of its own).
    std::function<void()> expectBox;
    std::unique_ptr<CJBuilder> document;
    QStringList filterBefore;
    QStringList filterAfter;
};

// The filter items the act removed.
QStringList Removed(Confirmations& t)
{
    QStringList gone;
    for (const QString& text : t.filterBefore) {
        if (!t.filterAfter.contains(text))
            gone << text;
    }
    return gone;
}

const std::vector<ConfirmCase>& Cases()
{
    static const std::vector<ConfirmCase> cases = {
        {"delete-group",
         [](Confirmations& t) {
             t.Show(PAGE_KIND_GROUPS, "3", 3);
             t.Click(PAGE_KIND_GROUPS, OPBTN_DELETE_GROUP);
         },
         {"Are you sure you want to delete the selected Group(s)?", "Group: Lab"},
         {"Office", "Default"},
         [](Confirmations& t) { return t.NodeCalls("DeleteGroup "); },
         {"3"}},
        {"delete-computers",
         [](Confirmations& t) {
             t.Show(PAGE_KIND_GROUPS, "0", 3);
             t.Choose(PAGE_KIND_GROUPS, {0, 2});
             t.Click(PAGE_KIND_GROUPS, OPBTN_DELETE_COMPUTER);
         },
         {"Are you sure you want to delete the selected machine(s)?", "Computers (2): PC-H1, PC-H3"},
         {"PC-H2"},
         [](Confirmations& t) { return t.NodeCalls("DeleteHost "); },
         {"H1", "H3"}},
        {"delete-many-computers",
         [](Confirmations& t) {
             t.AddComputers(9);
             t.Show(PAGE_KIND_GROUPS, "0", 9);
             t.Choose(PAGE_KIND_GROUPS, {0});
             hvktest::UserKey(t.View(PAGE_KIND_GROUPS), Qt::Key_A, Qt::ControlModifier);
             t.Click(PAGE_KIND_GROUPS, OPBTN_DELETE_COMPUTER);
         },
         {"Computers (9): PC-H1, PC-H2, PC-H3, PC-H4, PC-H5 and 4 more"},
         {"PC-H6"},
         [](Confirmations& t) { return t.NodeCalls("DeleteHost "); },
         {"H1", "H2", "H3", "H4", "H5", "H6", "H7", "H8", "H9"}},
        {"remove-computer-from-group",
         [](Confirmations& t) {
             t.Show(PAGE_KIND_GROUPS, "3", 3);
             t.Choose(PAGE_KIND_GROUPS, {1});
             t.Click(PAGE_KIND_GROUPS, OPBTN_REMOVE_COMPUTER);
         },
         {"Are you sure you want to remove it from Lab?", "Computer: PC-H2"},
         {"PC-H1", "PC-H3"},
         [](Confirmations& t) { return t.NodeCalls("RemoveGroupMember "); },
         {"H2 3"}},
        {"delete-task",
         [](Confirmations& t) {
             t.Show(PAGE_KIND_TASKS, kTask, 3);
             t.Click(PAGE_KIND_TASKS, OPBTN_DELETE_TASK);
         },
         {"Are you sure you want to delete the selected Task(s)?", "Task: Nightly"},
         {},
         [](Confirmations& t) {
             std::lock_guard<std::mutex> guard(t.fakes->task.lock);
             QStringList removed;
             for (const auto& task : t.fakes->task.removed)
                 removed << task.first;
             return removed;
         },
         {kTask}},
        {"undeploy",
         [](Confirmations& t) {
             t.Show(PAGE_KIND_TASKS, kTask, 3);
             t.Choose(PAGE_KIND_TASKS, {1});
             t.Click(PAGE_KIND_TASKS, OPBTN_UNDEPLOY_TASK);
         },
         {"Do you want to undeploy task?", "Task: Nightly", "Computer: PC-H2"},
         {"PC-H1", "PC-H3"},
         [](Confirmations& t) { return t.TaskCalls("UnDeploy "); },
         {kTask + " H2 keep"}},
        // Listed newest first: rows 0 and 2 are entries 3 and 1.
        {"delete-logs",
         [](Confirmations& t) {
             t.Show(PAGE_KIND_LOGS, "Logs", 3);
             t.Choose(PAGE_KIND_LOGS, {0, 2});
             t.Click(PAGE_KIND_LOGS, OPBTN_DELETE_LOGS);
         },
         {"Are you sure you want to delete the selected Log(s)?",
          "Logs (2): Zaruvo task (2024-05-01 10:00:00), Zaruvo task (2024-05-01 10:04:00)"},
         {"10:02"},
         [](Confirmations& t) { return t.LogCalls("remove "); },
         {"3", "1"}},
        {"delete-filter-item",
         [](Confirmations& t) { t.AskInFilterList(false, 1, Qt::Key_Delete); },
         {"Are you sure to delete the filter item?", "Filter item: *.kzb"},
         {},
         Removed,
         {"*.kzb"}},
    };
    return cases;
}

}  // namespace

TEST_F(Confirmations, EachNamesWhatItsActThenActsOn)
{
    for (const ConfirmCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        QString shown;
        bool asked = false;
        expectBox = [&] { hvktest::OnNextModal([&](CQFPopWnd* window) {
            auto* box = qobject_cast<CMsgBox*>(window);
            ASSERT_NE(box, nullptr) << "the window that opened is no message box";
            asked = true;
            shown = Plain(box->TextLabel()->text());
            hvktest::SaveScreenshot(box, QStringLiteral("confirm-%1").arg(QLatin1String(c.name)));
            CQFWaitBtn* yes = box->GetBtn(CQFPopWnd::BTN_YES);
            if (!yes || !yes->isVisible())
                yes = box->GetBtn(CQFPopWnd::BTN_OK);
            ASSERT_TRUE(yes && yes->isVisible());
            hvktest::UserClick(yes);
        }); };
        c.ask(*this);
        EXPECT_TRUE(asked) << "no question";
        const QStringList lines = shown.split(QLatin1Char('\n'));
        for (const QString& line : c.named)
            EXPECT_TRUE(lines.contains(line) || shown.contains(line + QLatin1Char('\n')) || shown.endsWith(line))
                << "\"" << line.toStdString() << "\" not in:\n" << shown.toStdString();
        for (const QString& name : c.unnamed)
            EXPECT_FALSE(shown.contains(name)) << name.toStdString() << " named in:\n" << shown.toStdString();
        hvktest::ProcessPosted();
        QStringList acted = c.acted(*this);
        acted.sort();
        QStringList actedOn = c.actedOn;
        actedOn.sort();
        EXPECT_EQ(acted, actedOn);
        EXPECT_TRUE(errors.empty()) << "error 0x" << std::hex << (errors.empty() ? 0 : errors.front());
        TearDown();
        SetUp();
    }
}
