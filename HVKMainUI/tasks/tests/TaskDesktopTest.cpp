// The task wizard's main paths driven through the X server with xdotool, as a person drives
// them: the name typed, a weekly schedule made in the scheme windows, a group's computers
// chosen in the picker; the content window's rules typed and chosen; the destination
// window's central share with its account; OK. The task the service is asked to create
// holds what was chosen. Only under Xvfb (the screenshot run).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QStandardItem>
#include <QStandardItemModel>

#include "AddTaskDstWnd.h"
#include "AddTaskSrcWnd.h"
#include "AddTaskWnd.h"
#include "EnumGroupMachine.h"
#include "FoucsLabel.h"
#include "Json.h"
#include "LocalEnumTree.h"
#include "ScheduleItemWnd.h"
#include "ScheduleMgrWnd.h"
#include "StandInModules.h"
#include "TabPageItem.h"
#include "TaskDocument.h"
#include "TaskFakes.h"
#include "TaskItemGroup.h"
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

// The content window opened from the wizard's "Edit": the File tab, a folder typed that holds
// brackets, a rule chosen from the drop-down, Add after each, Save. The wizard's content line
// and the created task hold every rule whole, in the order added.
TEST(TaskDesktop, ContentRulesTypedAndChosen)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    Bound fakes;
    const QString typed = QStringLiteral("D:\\Photos [2019]\\Raw");
    const QStringList rules{QStringLiteral("C:\\Users"), typed, QStringLiteral("%WINDIR%")};

    CAddTaskWnd wizard(QString(), nullptr, QString(), QString(), 0);
    hvktest::OnNextModal([&](CQFPopWnd*) {
        CAddTaskWnd* w = &wizard;
        hvktest::OnNextModal([&](CQFPopWnd* popup) {
            auto* content = static_cast<CAddTaskSrcWnd*>(popup);
            ASSERT_TRUE(hvktest::DesktopClick(content->TabHeader()->itemWidget(1)));
            ASSERT_TRUE(hvktest::ProcessUntil([&] { return content->FileCombo()->isVisible(); }, hvktest::kAnswerMs))
                << "the File tab took no click";
            EXPECT_EQ(content->FileList()->GetItemTexts(), QStringList{rules[0]}) << "the first switch puts the default";

            ASSERT_TRUE(hvktest::DesktopRetype(content->FileCombo()->lineEdit(), typed))
                << content->FileCombo()->currentText().toStdString();
            ASSERT_TRUE(hvktest::DesktopClick(content->FileAddButton()));
            ASSERT_TRUE(hvktest::ProcessUntil([&] { return content->FileList()->Rows().size() == 2; },
                                              hvktest::kAnswerMs));

            const int windir = content->FileCombo()->findText(rules[2]);
            ASSERT_GE(windir, 0);
            ASSERT_TRUE(hvktest::DesktopChoose(content->FileCombo(), windir));
            ASSERT_TRUE(hvktest::DesktopClick(content->FileAddButton()));
            ASSERT_TRUE(hvktest::ProcessUntil([&] { return content->FileList()->Rows().size() == 3; },
                                              hvktest::kAnswerMs));
            EXPECT_TRUE(hvktest::SaveScreenshot(content, "task-desktop-content"));
            ASSERT_TRUE(hvktest::DesktopClick(content->GetBtn(CQFPopWnd::BTN_OK)));
        });
        ASSERT_TRUE(hvktest::DesktopClick(w->ContentEditButton()));
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return w->ContentBox()->currentText() == MakeContentText(rules); },
                                          hvktest::kAnswerMs))
            << w->ContentBox()->currentText().toStdString();
        EXPECT_EQ(w->Kind(), kTaskKindFile);
        ASSERT_TRUE(hvktest::DesktopClick(w->GetBtn(CQFPopWnd::BTN_OK)));
    });
    EXPECT_EQ(wizard.Run(), CQFPopWnd::BTN_OK);
    ASSERT_EQ(fakes.task.created.size(), 1u);
    const JsonValue doc = JsonValue::parse(fakes.task.created[0].text);
    ASSERT_EQ(doc["source"]["backupcontent"].size(), 3u) << fakes.task.created[0].text;
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(doc["source"]["backupcontent"][i], rules[int(i)].toStdString());
    EXPECT_EQ(doc["source"]["backuptype"], kBackupTypeFile);
}

// The destination window opened from the wizard's destination "Edit" on a new task's local
// path: the "Central storage" tab, a share and its account typed, Save (the account checked
// by the stand-in NodeMgr.so). The wizard shows the share and the created task stores it with
// the account.
TEST(TaskDesktop, CentralShareWithItsAccount)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    Bound fakes;
    StandInModules modules(HVK_STANDIN_NODEMGR);
    const QString share = QStringLiteral("\\\\127.0.18.5\\images");

    CAddTaskWnd wizard(QString(), nullptr, QString(), QString(), 0);
    hvktest::OnNextModal([&](CQFPopWnd*) {
        CAddTaskWnd* w = &wizard;
        hvktest::OnNextModal([&](CQFPopWnd* popup) {
            auto* destination = static_cast<CAddTaskDstWnd*>(popup);
            if (destination->Kind() != 1) {
                ASSERT_TRUE(hvktest::DesktopClick(destination->TabHeader()->itemWidget(0)));
                ASSERT_TRUE(hvktest::ProcessUntil([&] { return destination->CentralPage()->isVisible(); },
                                                  hvktest::kAnswerMs))
                    << "the Central storage tab took no click";
            }
            ASSERT_TRUE(hvktest::DesktopRetype(destination->CentralPath()->lineEdit(), share))
                << destination->CentralPath()->currentText().toStdString();
            EXPECT_TRUE(destination->UserField()->isEnabled()) << "a share asks for its account";
            ASSERT_TRUE(hvktest::DesktopRetype(destination->UserField(), QStringLiteral("backup")));
            ASSERT_TRUE(hvktest::DesktopRetype(destination->PasswordField(), QStringLiteral("s3cret")));
            EXPECT_TRUE(hvktest::SaveScreenshot(destination, "task-desktop-destination"));
            ASSERT_TRUE(destination->GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
            // A refusal of the account would come as a box, which fails the test (no script waits for one).
            ASSERT_TRUE(hvktest::DesktopClick(destination->GetBtn(CQFPopWnd::BTN_OK)));
            EXPECT_TRUE(hvktest::ProcessUntil([&] { return !destination->isVisible(); }, hvktest::kAnswerMs));
        });
        ASSERT_TRUE(hvktest::DesktopClick(w->DestinationEditButton()));
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return w->DestinationBox()->currentText() == share; }, hvktest::kAnswerMs))
            << w->DestinationBox()->currentText().toStdString();
        ASSERT_TRUE(hvktest::DesktopClick(w->GetBtn(CQFPopWnd::BTN_OK)));
    });
    EXPECT_EQ(wizard.Run(), CQFPopWnd::BTN_OK);
    ASSERT_EQ(fakes.task.created.size(), 1u);
    const JsonValue doc = JsonValue::parse(fakes.task.created[0].text);
    EXPECT_EQ(doc["storaage"]["path"], share.toStdString());
    EXPECT_EQ(doc["storaage"]["type"], true);
    EXPECT_EQ(doc["storaage"]["name"], "backup");
    EXPECT_EQ(doc["storaage"]["password"], "s3cret");
}

// Keyboard only through the X server: from the name field Tab walks through the whole
// wizard and back to the name, every stop showing its focus (its picture with the focus
// differs from its picture without), the description typing no tab. A picture of each stop.
TEST(TaskDesktop, TabWalksTheWholeWizardShowingEachStop)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    Bound fakes;
    CAddTaskWnd wizard(QString(), nullptr, QString(), QString(), 0);
    QList<QWidget*> reached;
    QList<QImage> focused;
    hvktest::OnNextModal([&](CQFPopWnd*) {
        CAddTaskWnd* w = &wizard;
        ASSERT_TRUE(hvktest::DesktopClick(w->NameField()));
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return w->NameField()->hasFocus(); }, hvktest::kAnswerMs));
        for (int i = 1; i <= 20 && (reached.isEmpty() || reached.last() != w->NameField()); ++i) {
            QWidget* before = QApplication::focusWidget();
            ASSERT_TRUE(hvktest::DesktopKeys("Tab"));
            ASSERT_TRUE(hvktest::ProcessUntil([&] { return QApplication::focusWidget() != before; }, hvktest::kAnswerMs))
                << "Tab " << i << " stayed in " << before->metaObject()->className();
            reached << QApplication::focusWidget();
            focused << hvktest::Grab(reached.last());
            EXPECT_TRUE(hvktest::SaveScreenshot(w, QStringLiteral("task-wizard-tab-%1").arg(i, 2, 10, QLatin1Char('0'))));
        }
        EXPECT_EQ(w->DescriptionField()->toPlainText(), QString()) << "no tab typed";
        QStringList order;
        for (QWidget* stop : reached)
            order << QString::fromLatin1(stop->metaObject()->className()) + ":" + stop->objectName();
        const QList<QWidget*> expected = {w->DescriptionField(), w->SchemeBox(), w->ScheduleLink(), w->CleanupLink(),
                                          w->DeployLink(), w->OptionsButton(), w->GetBtn(CQFPopWnd::BTN_OK),
                                          w->GetBtn(CQFPopWnd::BTN_CANCEL), w->ContentBox(), w->ContentEditButton(),
                                          w->DestinationBox(), w->DestinationEditButton(), w->NameField()};
        EXPECT_EQ(reached, expected) << order.join(" > ").toStdString();
        // Every stop shows its focus: with the focus on the next one it looks different.
        for (int i = 0; i + 1 < reached.size(); ++i) {
            reached[i + 1]->setFocus(Qt::TabFocusReason);
            EXPECT_NE(hvktest::Grab(reached[i]), focused[i]) << "stop " << i + 1 << " " << order[i].toStdString();
        }
        ASSERT_TRUE(hvktest::DesktopClick(w->GetBtn(CQFPopWnd::BTN_CANCEL)));
    });
    EXPECT_EQ(wizard.Run(), CQFPopWnd::BTN_CANCEL);
}
