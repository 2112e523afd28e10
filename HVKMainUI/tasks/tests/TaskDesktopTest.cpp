// The task wizard's main path driven through the X server with xdotool, as a person drives
// it: the name typed, a weekly schedule made in the scheme windows, a group's computers
// chosen in the picker, OK; the task the service is asked to create holds them. Only under
// Xvfb (the screenshot run).
#include <gtest/gtest.h>

#include <QStandardItem>
#include <QStandardItemModel>

#include "AddTaskWnd.h"
#include "EnumGroupMachine.h"
#include "FoucsLabel.h"
#include "Json.h"
#include "LocalEnumTree.h"
#include "ScheduleItemWnd.h"
#include "ScheduleMgrWnd.h"
#include "TabPageItem.h"
#include "TaskFakes.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "hvktest/GuiTest.h"

using tasktest::Bound;

TEST(TaskDesktop, NameScheduleComputersAndOk)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    Bound fakes;
    fakes.nodeMgr.groups[10] = uifakes::Group(10, 2, QStringLiteral("Lab"));
    for (const char* id : {"H1", "H2"})
        fakes.nodeMgr.hosts[id] = uifakes::Host(id, QStringLiteral("PC-%1").arg(id), QStringLiteral("127.0.18.1"));
    fakes.nodeMgr.members[10] = QStringList{"H1", "H2"};

    CAddTaskWnd wizard(QString(), nullptr, QString(), QString(), 0);
    hvktest::OnNextModal([&](CQFPopWnd*) {
        CAddTaskWnd* w = &wizard;
        ASSERT_TRUE(hvktest::DesktopClick(w->NameField()));
        ASSERT_TRUE(hvktest::DesktopKeys("ctrl+a"));
        ASSERT_TRUE(hvktest::DesktopType("Lab nightly"));
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return w->NameField()->text() == "Lab nightly"; }, hvktest::kAnswerMs))
            << w->NameField()->text().toStdString();

        // The schedule link opens the scheme window; "New..." its schedule editor.
        hvktest::OnNextModal([](CQFPopWnd* popup) {
            auto* scheme = static_cast<CScheduleMgrWnd*>(popup);
            hvktest::OnNextModal([](CQFPopWnd* popup) {
                auto* editor = static_cast<CScheduleItemWnd*>(popup);
                ASSERT_TRUE(hvktest::DesktopClick(editor->Headers()[CScheduleItemWnd::PAGE_WEEKLY]->GetLabel()));
                ASSERT_TRUE(hvktest::ProcessUntil(
                    [&] { return editor->CurrentPage() == CScheduleItemWnd::PAGE_WEEKLY; }, hvktest::kAnswerMs));
                ASSERT_TRUE(editor->AddButton()->isEnabled());
                ASSERT_TRUE(hvktest::DesktopClick(editor->AddButton()));
            });
            ASSERT_TRUE(hvktest::DesktopClick(scheme->NewLink()));
            EXPECT_TRUE(hvktest::ProcessUntil([&] { return scheme->Rows().size() == 1; }, hvktest::kAnswerMs));
            EXPECT_TRUE(hvktest::SaveScreenshot(scheme, "task-desktop-scheme"));
            ASSERT_TRUE(hvktest::DesktopClick(scheme->GetBtn(CQFPopWnd::BTN_OK)));
        });
        ASSERT_TRUE(hvktest::DesktopClick(w->ScheduleLink()));
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return w->ScheduleLink()->text() == "Schedule: Weekly"; }, hvktest::kAnswerMs))
            << w->ScheduleLink()->text().toStdString();

        // The deploy link opens the picker: the group's box ticked, OK.
        hvktest::OnNextModal(
            [](CQFPopWnd* popup) {
                auto* picker = static_cast<CEnumGroupMachine*>(popup);
                ASSERT_TRUE(hvktest::ProcessUntil(
                    [&] { return picker->Root()->rowCount() > 0 && !picker->IsLoading(); }, hvktest::kAnswerMs));
                QStandardItem* lab = nullptr;
                for (int row = 0; row < picker->Root()->rowCount(); ++row) {
                    if (picker->Root()->child(row)->text().startsWith("Lab"))
                        lab = picker->Root()->child(row);
                }
                ASSERT_NE(lab, nullptr);
                const QModelIndex index = lab->index();
                const QRect area = picker->Tree()->Delegate()->CheckArea(picker->Tree()->visualRect(index), index);
                ASSERT_TRUE(hvktest::DesktopClick(picker->Tree()->viewport(), area.center()));
                EXPECT_TRUE(hvktest::ProcessUntil([&] { return CLocalEnumTree::GetItemData(lab).checkState == ENUM_CHECK_CHECKED; }, hvktest::kAnswerMs));
                ASSERT_TRUE(hvktest::DesktopClick(picker->GetBtn(CQFPopWnd::BTN_OK)));
            });
        ASSERT_TRUE(hvktest::DesktopClick(w->DeployLink()));
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return w->ChosenComputers().size() == 2; }, hvktest::kAnswerMs));
        EXPECT_EQ(w->DeployLink()->text(), QStringLiteral("Deployed 2 machine(s)"));
        EXPECT_TRUE(hvktest::SaveScreenshot(w, "task-desktop-wizard"));
        ASSERT_TRUE(hvktest::DesktopClick(w->GetBtn(CQFPopWnd::BTN_OK)));
    });
    EXPECT_EQ(wizard.Run(), CQFPopWnd::BTN_OK);
    ASSERT_EQ(fakes.task.created.size(), 1u);
    EXPECT_EQ(fakes.task.created[0].hosts, (std::vector<QString>{"H1", "H2"}));
    const JsonValue doc = JsonValue::parse(fakes.task.created[0].text);
    EXPECT_EQ(doc["name"], "Lab nightly");
    ASSERT_EQ(doc["scheme"]["scheme"].size(), 1u);
    EXPECT_EQ(doc["scheme"]["scheme"][0]["scheduletype"], 3);
}
