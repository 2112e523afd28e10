// The computer windows of the Groups area driven through the X server with xdotool, as an
// administrator drives them: one computer added with a name from the history, several
// collected by name and from a text file and added in one run, and a computer's details
// with a group joined and a task switched off. Each walk checks what the window left with
// the host manager or the task interface. Only under Xvfb (the screenshot run).
#include <gtest/gtest.h>

#include <algorithm>

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QToolButton>

#include "BoundFakes.h"
#include "EnglishCatalogue.h"
#include "ComputerAddWnd.h"
#include "ConsoleConfig.h"
#include "MachineDetail.h"
#include "MultiComputerAddWnd.h"
#include "TextBuffers.h"
#include "TxtImportWnd.h"
#include "UIPublic.h"
#include "AsynExec.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFMenu.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"

using uifakes::Group;
using uifakes::Host;
using uifakes::TaskOnPc;

namespace {

// The fakes and the English catalogue, as the console loads it, so that keys show their texts.
class GroupsDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hvktest::DesktopRun()) {
            GTEST_SKIP() << "driven through the X server under Xvfb";
        }
        ASSERT_TRUE(m_english.Loaded());
        ASSERT_TRUE(Util::copyConfig(Util::getResFullPath(QStringLiteral("../res/multi/en/uiconfig"))));
    }
    uifakes::BoundFakes fakes;

private:
    uifakes::EnglishCatalogue m_english;
};

bool WaitFor(const std::function<bool()>& condition) { return hvktest::ProcessUntil(condition, hvktest::kAnswerMs); }

QAction* ActionOf(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// The add button's menu opened with a click and its entry chosen.
bool ChooseFromAddMenu(CMultiComputerAddWnd* w, const QString& entry)
{
    QAction* action = ActionOf(w->AddMenu(), entry);
    return action && hvktest::DesktopClick(w->AddButton()) && hvktest::DesktopTrigger(w->AddMenu(), action);
}

}  // namespace

// A name chosen from the history, its port typed after it, the account typed: OK registers
// the computer by that text, which the history keeps as its most recent name.
TEST_F(GroupsDesktop, AddOneComputer)
{
    Util::writeIni("AddComputer", "Account", QStringList{"LAB-PC07", "ACC-PC01"}, "userconfig");
    CComputerAddWnd window;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<CComputerAddWnd*>(popup);
        QComboBox* name = w->NameField();
        CQFWaitBtn* ok = w->GetBtn(CQFPopWnd::BTN_CONFIRM);
        ASSERT_EQ(name->itemText(1), QStringLiteral("LAB-PC07"));
        ASSERT_TRUE(hvktest::DesktopChoose(name, 1)) << name->currentText().toStdString();
        EXPECT_EQ(name->currentText(), QStringLiteral("LAB-PC07"));
        ASSERT_TRUE(hvktest::DesktopClick(name->lineEdit()));
        ASSERT_TRUE(hvktest::DesktopKeys("End"));
        ASSERT_TRUE(hvktest::DesktopType(":4698"));
        EXPECT_TRUE(WaitFor([&] { return name->currentText() == "LAB-PC07:4698"; }))
            << name->currentText().toStdString();
        EXPECT_FALSE(ok->isEnabled()) << "no account yet";
        EXPECT_TRUE(hvktest::DesktopRetype(w->UserField(), "administrator"));
        EXPECT_TRUE(hvktest::DesktopRetype(w->PasswordField(), "S3cret pw"));
        EXPECT_TRUE(WaitFor([&] { return ok->isEnabled(); }));
        EXPECT_TRUE(hvktest::SaveScreenshot(w, "groups-desktop-add-computer"));
        ASSERT_TRUE(hvktest::DesktopClick(ok));
    });
    EXPECT_EQ(window.Run(), CQFPopWnd::BTN_CONFIRM);
    EXPECT_EQ(fakes.nodeMgr.Calls(), std::vector<std::string>{"AddHost LAB-PC07:4698 administrator S3cret pw"});
    EXPECT_EQ(CComputerAddWnd::ReadHistory(), QStringList({"LAB-PC07", "ACC-PC01", "LAB-PC07:4698"}));
}

// One computer typed in the add window, two read from a text file through the import
// window, the account of the first applied to all, OK: every row is registered with that
// account and shows its result.
TEST_F(GroupsDesktop, AddSeveralComputersByNameAndFromATextFile)
{
    hvktest::TempFolder dir;
    const QString list = QString::fromStdString(dir.File("computers.txt"));
    {
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ACC-PC03\r\n\r\n127.0.17.40\r\nACC-PC03\r\n");
    }
    fakes.nodeMgr.failures.insert("127.0.17.40", MakeResult(0x22, KIND_FAILED));
    CMultiComputerAddWnd window;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<CMultiComputerAddWnd*>(popup);
        CQFTableWidget* table = w->Table();

        hvktest::OnNextModal([](CQFPopWnd* popup) {
            auto* entry = static_cast<CComputerAddWnd*>(popup);
            EXPECT_TRUE(entry->IsRowEntry());
            ASSERT_TRUE(hvktest::DesktopClick(entry->NameField()->lineEdit()));
            ASSERT_TRUE(hvktest::DesktopType("LAB-PC11"));
            EXPECT_TRUE(hvktest::DesktopRetype(entry->UserField(), "installer"));
            EXPECT_TRUE(hvktest::DesktopRetype(entry->PasswordField(), "pw 11"));
            EXPECT_TRUE(hvktest::SaveScreenshot(entry, "groups-desktop-multiple-add-entry"));
            ASSERT_TRUE(hvktest::DesktopClick(entry->GetBtn(CQFPopWnd::BTN_CONFIRM)));
        });
        ASSERT_TRUE(ChooseFromAddMenu(w, QCoreApplication::translate("CMultiComputerAddWnd", "By IP Or Computer Name")));
        ASSERT_TRUE(WaitFor([&] { return table->rowCount() == 1; }));

        hvktest::OnNextModal([&](CQFPopWnd* popup) {
            auto* import = static_cast<CTxtImportWnd*>(popup);
            QAbstractButton* ok = import->GetBtn(CQFPopWnd::BTN_OK);
            EXPECT_FALSE(ok->isEnabled()) << "no file yet";
            hvktest::QueueFileDialogAnswer(list);
            ASSERT_TRUE(hvktest::DesktopClick(import->BrowseButton()));
            EXPECT_TRUE(WaitFor([&] { return import->PathField()->text() == list && ok->isEnabled(); }));
            EXPECT_TRUE(hvktest::SaveScreenshot(import, "groups-desktop-text-import"));
            ASSERT_TRUE(hvktest::DesktopClick(ok));
        });
        ASSERT_TRUE(ChooseFromAddMenu(w, QCoreApplication::translate("CMultiComputerAddWnd", "Frome TXT File")));
        ASSERT_TRUE(WaitFor([&] { return table->rowCount() == 3; }));
        EXPECT_EQ(hvktest::FileDialogCaptions(), QStringList{QCoreApplication::translate("CTxtImportWnd", "Open File")});

        // The pointer on the typed row shows its buttons; "Apply to All" copies its account.
        const int typed = w->RowOf("LAB-PC11");
        ASSERT_GE(typed, 0);
        ASSERT_TRUE(hvktest::DesktopClick(table->viewport(),
                                          table->visualItemRect(table->item(typed, CMultiComputerAddWnd::COL_MACHINE)).center()));
        CQFPushBtn* apply = w->RowButtons(w->RowOf("LAB-PC11")).first;
        ASSERT_TRUE(WaitFor([&] { return apply->isVisible(); })) << "the row's buttons show under the pointer";
        EXPECT_TRUE(hvktest::SaveScreenshot(w, "groups-desktop-multiple-add-rows"));
        ASSERT_TRUE(hvktest::DesktopClick(apply));
        EXPECT_TRUE(WaitFor([&] {
            return table->item(w->RowOf("ACC-PC03"), CMultiComputerAddWnd::COL_USER)->text() == "installer";
        }));

        ASSERT_TRUE(hvktest::DesktopClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM)));
        const QString done = QCoreApplication::translate("CMultiComputerAddWnd", "Success\t%1 of %2").arg(2).arg(3);
        // The label reads the same before the last (failed) row's result shows: the wait ends
        // once every row shows its result.
        const auto everyResultShown = [&] {
            for (int row = 0; row < table->rowCount(); ++row) {
                QTableWidgetItem* result = table->item(row, CMultiComputerAddWnd::COL_RESULT);
                if (!result || !result->data(Qt::UserRole).isValid()) {
                    return false;
                }
            }
            return true;
        };
        EXPECT_TRUE(WaitFor([&] { return everyResultShown() && w->ProgressLabel()->text() == done; }))
            << w->ProgressLabel()->text().toStdString();
        EXPECT_TRUE(hvktest::SaveScreenshot(w, "groups-desktop-multiple-add-results"));
        ASSERT_TRUE(hvktest::DesktopClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM)));
    });
    EXPECT_EQ(window.Run(), CQFPopWnd::BTN_CONFIRM);
    std::vector<std::string> calls = fakes.nodeMgr.Calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"AddHost 127.0.17.40 installer pw 11", "AddHost ACC-PC03 installer pw 11",
                                               "AddHost LAB-PC11 installer pw 11"}))
        << "each computer once, the file's repeated and blank lines left out";
    EXPECT_EQ(window.FailedNames(), QStringList({"127.0.17.40"}));
}

// The details of a computer: a static group joined from the add menu, the tasks page opened
// by its header and a task switched off by its link, closed.
TEST_F(GroupsDesktop, ComputerDetailsJoinAGroupAndSwitchOffATask)
{
    auto& n = fakes.nodeMgr;
    n.groups[0] = Group(0, GROUP_TYPE_DEFAULT, "");
    n.groups[2] = Group(2, GROUP_TYPE_STATIC, "Accounting");
    n.groups[4] = Group(4, GROUP_TYPE_STATIC, "Branch office");
    n.hosts.insert("H1", Host("H1", "ACC-PC01", "127.0.17.31", HOST_STATE_NORMAL));
    CopyToField(n.hosts["H1"].KVVersion, QStringLiteral("13.0"));
    n.members[0] = QStringList{"H1"};
    n.members[2] = QStringList{"H1"};
    n.members[4] = QStringList{};
    n.hardware.insert("H1", {QStringLiteral("16 GB"), {{"Intel(R) Core(TM) i5-8500 CPU @ 3.00GHz", 6}}});
    fakes.task.tasksOnPc["H1"] = {TaskOnPc("T1", "H1", "Nightly disk backup", TASKSTATE_IDLE, 0),
                                  TaskOnPc("T2", "H1", "Weekly documents", TASKSTATE_IDLE, 0)};

    CMachineDetail detail(QStringLiteral("H1"));
    ASSERT_EQ(RunAsynExec(static_cast<CQFSyncObj*>(nullptr), QString(), detail.ExeMgr(), &detail,
                          &CMachineDetail::LoadData, QStringLiteral("H1")),
              0u);
    detail.BuildWindow();
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<CMachineDetail*>(popup);
        ASSERT_EQ(w->GroupItems().size(), 1);
        ASSERT_TRUE(hvktest::DesktopClick(w->AddGroupLink()));
        ASSERT_TRUE(WaitFor([&] { return w->GroupMenu() && w->GroupMenu()->isVisible(); }));
        QAction* branch = ActionOf(w->GroupMenu(), "Branch office");
        ASSERT_NE(branch, nullptr) << "a static group without the computer is offered";
        ASSERT_TRUE(hvktest::DesktopTrigger(w->GroupMenu(), branch));
        EXPECT_TRUE(WaitFor([&] { return w->GroupItems().size() == 2; }));
        EXPECT_TRUE(hvktest::SaveScreenshot(w, "groups-desktop-details-basic"));

        ASSERT_TRUE(hvktest::DesktopClick(w->TabHeader()->itemWidget(1)));
        ASSERT_TRUE(WaitFor([&] { return w->TasksPage()->isVisible(); }));
        CQFLinkerButton* link = w->TaskLink("T2");
        ASSERT_NE(link, nullptr);
        const QString disable = link->text();
        ASSERT_TRUE(hvktest::DesktopClick(link));
        EXPECT_TRUE(WaitFor([&] { return link->text() != disable; })) << "the link turns to Enable";
        EXPECT_TRUE(hvktest::SaveScreenshot(w, "groups-desktop-details-tasks"));
        ASSERT_TRUE(hvktest::DesktopClick(w->GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE)));
    });
    detail.Run();
    EXPECT_EQ(uifakes::CountOf(n.Calls(), "AddGroupMember H1 4"), 1);
    EXPECT_EQ(uifakes::CountOf(fakes.task.Calls(), "DisableTask T2 H1"), 1);
    EXPECT_EQ(uifakes::CountOf(fakes.task.Calls(), "DisableTask T1 H1"), 0);
}
