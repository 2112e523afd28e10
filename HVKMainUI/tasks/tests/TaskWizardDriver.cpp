/*
 * Fills in an open task wizard by clicking through its real windows, and reads a stored task
 * document back as JSON. For each modal window a handler is queued first and the click or signal
 * that opens the window follows, because that call does not return until the window is closed.
 * After most windows the wizard's own fields are checked, so a failure points to the step that
 * caused it.
 */
#include "TaskWizardDriver.h"

#include <gtest/gtest.h>

#include <QStandardItem>
#include <QStandardItemModel>
#include <vector>

#include "AddTaskDstWnd.h"
#include "AddTaskSrcWnd.h"
#include "AddTaskWnd.h"
#include "EnumGroupMachine.h"
#include "FoucsLabel.h"
#include "LocalEnumTree.h"
#include "OptionWnd.h"
#include "PageServices.h"
#include "ScheduleItemWnd.h"
#include "ScheduleMgrWnd.h"
#include "TabPageItem.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "hvktest/GuiTest.h"

namespace taskwizard {
namespace {

void Click(CQFPopWnd* window, int button) { hvktest::UserClick(window->GetBtn(button)); }
void Click(QAbstractButton* button) { hvktest::UserClick(button); }

// The picker's group row whose text starts with the name (the first row for no name).
QStandardItem* GroupRow(CEnumGroupMachine* picker, const QString& name)
{
    // Only top-level rows are searched and the first match wins, so a name that is the beginning
    // of another group's name can pick that group if it comes earlier.
    for (int i = 0; i < picker->Root()->rowCount(); ++i) {
        QStandardItem* row = picker->Root()->child(i);
        if (name.isEmpty() || row->text().startsWith(name)) {
            return row;
        }
    }
    return nullptr;
}

}  // namespace

void FillNewTask(CAddTaskWnd* w, const NewFileTask& task)
{
    hvktest::OnNextModal([](CQFPopWnd* popup) {
        auto* content = static_cast<CAddTaskSrcWnd*>(popup);
        // Switching to the second tab is enough: nothing is picked there, and the check below
        // expects the folder that tab offers by itself. The trailing space is part of the text.
        emit content->TabHeader()->sigFocusItemChanged(1);
        Click(content, CQFPopWnd::BTN_OK);
    });
    Click(w->ContentEditButton());
    EXPECT_EQ(w->ContentBox()->currentText(), QStringLiteral("[C:\\Users] "));
    EXPECT_EQ(w->Kind(), kTaskKindFile);

    hvktest::OnNextModal([](CQFPopWnd* popup) {
        auto* destination = static_cast<CAddTaskDstWnd*>(popup);
        emit destination->TabHeader()->sigFocusItemChanged(1);
        destination->SeparatePath()->lineEdit()->setText(QStringLiteral("D:\\Images"));
        Click(destination, CQFPopWnd::BTN_OK);
    });
    Click(w->DestinationEditButton());
    EXPECT_EQ(w->DestinationBox()->currentText(), QStringLiteral("D:\\Images"));

    w->NameField()->setText(task.name);

    hvktest::OnNextModal([](CQFPopWnd* popup) {
        auto* scheme = static_cast<CScheduleMgrWnd*>(popup);
        // The handler for the inner window is queued from inside the outer one, just before the
        // link that opens it. When that click returns the editor has closed, so the new row can be
        // counted.
        hvktest::OnNextModal([](CQFPopWnd* editor) {
            auto* items = static_cast<CScheduleItemWnd*>(editor);
            hvktest::UserClick(items->Headers()[CScheduleItemWnd::PAGE_WEEKLY]->GetLabel());
            Click(items->AddButton());
        });
        Click(scheme->NewLink());
        EXPECT_EQ(scheme->Rows().size(), 1);
        Click(scheme, CQFPopWnd::BTN_OK);
    });
    emit w->ScheduleLink()->sigLinkerClick(0);
    EXPECT_EQ(w->ScheduleLink()->text(), QStringLiteral("Schedule: Weekly"));

    // Capturing the task by reference is fine here because the handler runs during the click
    // below, before this function returns.
    hvktest::OnNextModal([&task](CQFPopWnd* popup) {
        auto* options = static_cast<COptionWnd*>(popup);
        options->Performance().compression->setCurrentIndex(1);  // "High"
        // The caller's settings come after compression, so they can override it. An empty function
        // is skipped, as calling it would throw.
        if (task.options) {
            task.options(options);
        }
        Click(options->SaveButton());
    });
    Click(w->OptionsButton());

    hvktest::OnNextModal([&task](CQFPopWnd* popup) {
        auto* picker = static_cast<CEnumGroupMachine*>(popup);
        // Rows can appear while loading is still going on, so both conditions are awaited. A
        // failed assertion leaves this handler only, not FillNewTask.
        ASSERT_TRUE(
            hvktest::ProcessUntil([&] { return picker->Root()->rowCount() > 0 && !picker->IsLoading(); }, 20000));
        QStandardItem* group = GroupRow(picker, task.group);
        if (group == nullptr) {
            ADD_FAILURE() << "no group " << task.group.toStdString() << " in the picker";
            // The picker is cancelled so that the modal window closes and the test can go on to
            // report the failure.
            Click(picker, CQFPopWnd::BTN_CANCEL);
            return;
        }
        const QModelIndex index = group->index();
        // The click goes to the viewport because the row's rectangle is in viewport coordinates;
        // the delegate narrows it to the check box, whose centre is hit.
        hvktest::UserClick(picker->Tree()->viewport(),
                           picker->Tree()->Delegate()->CheckArea(picker->Tree()->visualRect(index), index).center());
        Click(picker, CQFPopWnd::BTN_OK);
    }, 60000);
    emit w->DeployLink()->sigLinkerClick();
    EXPECT_EQ(w->ChosenComputers().size(), task.computers);
}

nlohmann::json TaskDetail(IHVKTask* task, const QString& taskId)
{
    NETHOSTID key;
    CopyToHostId(taskId, &key);
    uint32_t bytes = 0;
    // The first call passes no buffer and just asks for the size; a size of 0 means there is
    // nothing to read.
    task->GetTaskDetail(key, nullptr, &bytes);
    // The two extra zero bytes form a UTF-16 terminator, which fromUtf16 needs because it is given
    // no length.
    std::vector<uint8_t> buffer(bytes + 2, 0);
    if (bytes == 0 || task->GetTaskDetail(key, buffer.data(), &bytes) != 0)
        return nlohmann::json();
    // Text that is not valid JSON gives a discarded value instead of an exception.
    return nlohmann::json::parse(QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data())).toStdString(),
                                 nullptr, false);
}

}  // namespace taskwizard
