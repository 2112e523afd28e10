// The remote installation driven through the X server with xdotool, as an administrator
// drives it: computers chosen in the network browser, an account typed into one row and
// applied to all, a package chosen from a row's drop-down, the settings window filled and
// confirmed, Proceed, OK. The deployment manager is asked to install each computer with its
// account and package, and holds the settings. Only under Xvfb (the screenshot run).
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QStandardItem>
#include <algorithm>

#include "BoundFakes.h"
#include "ComputerAddWnd.h"
#include "ConsoleMain.h"
#include "EnglishCatalogue.h"
#include "LocalEnumTree.h"
#include "LocalEnumWnd.h"
#include "PushInstallColumns.h"
#include "PushInstallSettings.h"
#include "PushInstallTexts.h"
#include "PushInstallTableCells.h"
#include "PushInstallWnd.h"
#include "ScriptedDeployMgr.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFMenu.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

namespace {

bool WaitFor(const std::function<bool()>& condition) { return hvktest::ProcessUntil(condition, hvktest::kAnswerMs); }

using pushinstalltest::Cell;
using pushinstalltest::RowOf;

// A cell of the table clicked into, the text typed and confirmed with Enter; true once the
// cell holds it.
bool TypeIntoCell(CPushInstallWnd& w, const QString& machine, int column, const QString& text)
{
    CQFTableWidget* table = w.Table();
    const int row = RowOf(w, machine);
    if (row < 0) {
        return false;
    }
    QTableWidgetItem* item = table->item(row, column);
    return hvktest::DesktopClick(table->viewport(), table->visualItemRect(item).center()) &&
           WaitFor([&] {
               QWidget* editor = table->indexWidget(table->model()->index(item->row(), item->column()));
               return editor && editor->hasFocus();
           }) &&
           hvktest::DesktopType(text) && hvktest::DesktopKeys("Return") &&
           WaitFor([&] { return Cell(w, machine, column) == text; });
}

// "Add Computer to List" clicked and its entry for method chosen from the menu; what the
// entry opens runs inside. True once the menu has closed.
bool ChooseAddEntry(CPushInstallWnd& w, int method)
{
    QAction* entry = nullptr;
    for (QAction* action : w.AddMenu()->actions()) {
        if (action->data().toInt() == method) {
            entry = action;
        }
    }
    return entry && hvktest::DesktopClick(w.AddButton()) && hvktest::DesktopTrigger(w.AddMenu(), entry);
}

// Only under Xvfb: the English texts, the fakes of the plug-ins and the scripted deployment
// manager, which answers every computer's query.
class PushInstallDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hvktest::DesktopRun()) {
            GTEST_SKIP() << "driven through the X server under Xvfb";
        }
        ASSERT_TRUE(english.Loaded());
        mgr.Bind();
        mgr.answerClients = SETUP_STATE_SUCCEEDED;
    }

    uifakes::EnglishCatalogue english;
    uifakes::BoundFakes fakes;
    ScriptedDeployMgr mgr;
};

}  // namespace

TEST_F(PushInstallDesktop, ComputersAccountPackageSettingsAndProceed)
{
    fakes.nodeMgr.netGroups = QStringList{"LAB"};
    fakes.nodeMgr.netHosts["LAB"] = {uifakes::NetHost("PC-A", "127.0.20.41"), uifakes::NetHost("PC-B", "127.0.20.42")};
    mgr.SetPackages({1, 2});
    mgr.optionReply = {{"InstallPath", "C:\\Programs"}, {"JoinUE", true}, {"Reinstall", false}, {"ErrorCode", 0}};
    mgr.answerSetups = SETUP_STATE_SUCCEEDED;
    const QMap<int, QString> editions = EditionNames({1, 2});

    CPushInstallWnd window(nullptr, false);
    hvktest::OnNextModal(
        [&](CQFPopWnd*) {
            CPushInstallWnd& w = window;
            // The workgroup ticked in the network browser brings its computers.
            hvktest::OnNextModal([](CQFPopWnd* popup) {
                auto* browser = static_cast<CLocalEnumWnd*>(popup);
                ASSERT_TRUE(WaitFor(
                    [&] { return browser->Root()->rowCount() > 0 && !browser->Tree()->Delegate()->IsLoading(); }));
                QStandardItem* lab = browser->Root()->child(0);
                ASSERT_EQ(lab->text(), "LAB");
                const QRect area =
                    browser->Tree()->Delegate()->CheckArea(browser->Tree()->visualRect(lab->index()), lab->index());
                ASSERT_TRUE(hvktest::DesktopClick(browser->Tree()->viewport(), area.center()));
                EXPECT_TRUE(
                    WaitFor([&] { return CLocalEnumTree::GetItemData(lab).checkState == ENUM_CHECK_CHECKED; }));
                ASSERT_TRUE(hvktest::DesktopClick(browser->GetBtn(CQFPopWnd::BTN_CONFIRM)));
            });
            ASSERT_TRUE(ChooseAddEntry(w, CPushInstallWnd::ADD_FROM_NETWORK));
            ASSERT_TRUE(WaitFor([&] { return w.Table()->rowCount() == 2; }));

            // The account typed into the first row and applied to all: both are queried.
            EXPECT_TRUE(TypeIntoCell(w, "PC-A", PI_COL_USER, "installer"));
            EXPECT_TRUE(TypeIntoCell(w, "PC-A", PI_COL_PASSWORD, "pw 7"));
            CQFPushBtn* apply = w.RowButtons(RowOf(w, "PC-A")).first;
            ASSERT_TRUE(WaitFor([&] { return apply->isVisible(); })) << "the row's buttons show under the pointer";
            ASSERT_TRUE(hvktest::DesktopClick(apply));
            EXPECT_TRUE(WaitFor([&] { return Cell(w, "PC-B", PI_COL_USER) == "installer"; }));

            // Once both computers have answered, the second package chosen for PC-B.
            ASSERT_TRUE(WaitFor([&] {
                CQFComboBox* combo = w.PackageComboOfRow(RowOf(w, "PC-B"));
                return combo && combo->isEnabled() && combo->count() == 2 && w.ProceedButton()->isEnabled();
            }));
            CQFComboBox* packageB = w.PackageComboOfRow(RowOf(w, "PC-B"));
            EXPECT_TRUE(hvktest::DesktopChoose(packageB, 1));
            EXPECT_EQ(packageB->currentText(), editions.value(2));
            EXPECT_TRUE(hvktest::SaveScreenshot(&w, "pushinstall-desktop-rows"));

            // The settings: another folder typed, the overwrite switch ticked, OK.
            hvktest::OnNextModal([](CQFPopWnd* popup) {
                auto* settings = static_cast<CPushInstallSettings*>(popup);
                CQFLineEdit* path = settings->PathEdit();
                EXPECT_TRUE(hvktest::DesktopRetype(path, "D:\\Backup Agent")) << path->text().toStdString();
                EXPECT_TRUE(hvktest::DesktopTick(settings->OverwriteBox()));
                EXPECT_TRUE(hvktest::SaveScreenshot(settings, "pushinstall-desktop-settings"));
                ASSERT_TRUE(hvktest::DesktopClick(settings->GetBtn(CQFPopWnd::BTN_OK)));
            });
            ASSERT_TRUE(hvktest::DesktopClick(w.GetBtn(CQFPopWnd::BTN_CLOSE)));
            EXPECT_EQ(w.SettingsWnd(), nullptr) << "the settings window closed";

            ASSERT_TRUE(hvktest::DesktopClick(w.ProceedButton()));
            ASSERT_TRUE(WaitFor([&] { return w.IsFinished(); }));
            EXPECT_TRUE(hvktest::SaveScreenshot(&w, "pushinstall-desktop-finished"));
            ASSERT_TRUE(hvktest::DesktopClick(w.ProceedButton()));
        },
        hvktest::kAnswerMs);
    EXPECT_EQ(window.Run(), CQFPopWnd::BTN_CONFIRM);

    auto lock = mgr.Lock();
    std::vector<DeployCall> setups = mgr.addedSetups;
    std::sort(setups.begin(), setups.end(), [](const DeployCall& a, const DeployCall& b) { return a.machine < b.machine; });
    ASSERT_EQ(setups.size(), 2u);
    EXPECT_EQ(setups[0].machine, "PC-A");
    EXPECT_EQ(setups[0].code, 1) << "the first package, as the row offered it";
    EXPECT_EQ(setups[1].machine, "PC-B");
    EXPECT_EQ(setups[1].code, 2) << "the package chosen";
    for (const DeployCall& setup : setups) {
        EXPECT_EQ(setup.user, "installer");
        EXPECT_EQ(setup.password, "pw 7");
    }
    EXPECT_EQ(mgr.savedOption, JsonValue({{"InstallPath", "D:\\Backup Agent"}, {"JoinUE", true}, {"Reinstall", true}}));
}

// "Add Computer to List" → "By IP Or Computer Name" through the X server: the window opens in
// the name field with the remembered name selected, so that the address typed replaces it,
// and the row added carries the address.
TEST_F(PushInstallDesktop, AnAddressTypedByIpReplacesTheRememberedName)
{
    InstallConsolePages();
    Util::writeIni("AddComputer", "Account", QStringList{"TARGET1"}, "userconfig");
    mgr.SetPackages({1});

    CPushInstallWnd window(nullptr, false);
    QString selected;
    hvktest::OnNextModal(
        [&](CQFPopWnd*) {
            CPushInstallWnd& w = window;
            hvktest::OnNextModal([&](CQFPopWnd* popup) {
                auto* add = dynamic_cast<CComputerAddWnd*>(popup);
                ASSERT_NE(add, nullptr);
                QLineEdit* name = add->NameField()->lineEdit();
                WaitFor([&] { return name->hasFocus() && name->hasSelectedText(); });
                selected = name->selectedText();
                EXPECT_TRUE(hvktest::SaveScreenshot(add, "pushinstall-desktop-add-by-ip"));
                ASSERT_TRUE(hvktest::DesktopType("127.0.20.43"));
                EXPECT_TRUE(WaitFor([&] { return add->NameField()->currentText() == "127.0.20.43"; }))
                    << add->NameField()->currentText().toStdString();
                EXPECT_TRUE(hvktest::DesktopRetype(add->UserField(), "installer"));
                EXPECT_TRUE(hvktest::DesktopRetype(add->PasswordField(), "pw 8"));
                ASSERT_TRUE(hvktest::DesktopClick(add->GetBtn(CQFPopWnd::BTN_CONFIRM)));
            });
            ASSERT_TRUE(ChooseAddEntry(w, CPushInstallWnd::ADD_BY_NAME));
            EXPECT_TRUE(WaitFor([&] { return RowOf(w, "127.0.20.43") >= 0; }));
            EXPECT_EQ(w.Table()->rowCount(), 1);
            ASSERT_TRUE(hvktest::DesktopClick(w.GetBtn(CQFPopWnd::BTN_CANCEL)));
        },
        hvktest::kAnswerMs);
    EXPECT_EQ(window.Run(), CQFPopWnd::BTN_CANCEL);
    EXPECT_EQ(selected, QStringLiteral("TARGET1")) << "the remembered name is selected when the window opens";
    EXPECT_EQ(Cell(window, "127.0.20.43", PI_COL_USER), QStringLiteral("installer"));
}
