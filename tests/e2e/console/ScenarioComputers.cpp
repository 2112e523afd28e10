// Step two: computers added through the add-computer window, all ready, one's details.
#include "ConsoleScenario.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTreeWidgetItem>
#include <QtTest/QTest>
#include <memory>
#include <string>
#include "ComputerAddWnd.h"
#include "ComputerListDetail.h"
#include "ConsoleMain.h"
#include "Groups.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "LiveObjects.h"
#include "MachineDetail.h"
#include "MainWin.h"
#include "NavigationHooks.h"
#include "OpBtnId.h"
#include "ConsoleConfig.h"
#include "RightContent.h"
#include "StartUp.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFPopWnd.h"
#include "facelib/QFInputs.h"
#include "facelib/Util.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/DatabaseCount.h"
#include "hvktest/Environment.h"
#include "hvktest/GuiTest.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace scenario {

void ConsoleScenario::AddTheComputers()
{
    CGroups* page = GroupsPage();
    ASSERT_NE(page, nullptr);
    const std::string database = system->ServiceDatabase();
    const QString account = Text16(system->AgentAccount());
    auto rows = [&](int count) {
        return hvktest::ProcessUntil(
            [&] { return page->CurrentList() && page->CurrentList()->topLevelItemCount() == count; }, 60000);
    };
    // The add-computer window as typed: by address, by name, by address.
    const std::vector<std::pair<QString, size_t>> typed = {
        {"127.0.22.11", 0}, {"E2EPC12", 1}, {"127.0.22.13", 2}};
    for (const auto& [computer, agent] : typed) {
        hvktest::OnNextModal(
            [&, computer = computer, agent = agent](CQFPopWnd* popup) {
                auto* w = static_cast<CComputerAddWnd*>(popup);
                w->NameField()->setEditText(computer);
                w->UserField()->setText(account);
                w->PasswordField()->setText(Text16(system->AgentPassword(agent)));
                QTest::mouseClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM), Qt::LeftButton);
            },
            kLongWait);
        page->OnOperation(OPBTN_ADD_COMPUTER, QString());
        ASSERT_TRUE(rows(static_cast<int>(agent) + 1)) << computer.toStdString() << ": " << system->ServiceLog();
    }
    EXPECT_EQ(RowNames(page->CurrentList()), QStringList({"E2EPC11", "E2EPC12", "E2EPC13"}));
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from Station"), 3);
    EXPECT_TRUE(hvktest::ProcessUntil(
        [&] { return window->LeftContent()->GroupList()->topLevelItem(0)->text(1) == "3/3" ||
                     NavigationCount(window->LeftContent()->GroupList()->topLevelItem(0)->text(0)) == "3/3"; },
        kLongWait))
        << "all three ready in the navigation";
    const std::string hosts = Cli({"hosts"}, password);
    for (const char* name : {"E2EPC11", "E2EPC12", "E2EPC13"}) {
        EXPECT_NE(hosts.find(std::string(name) + "  127.0.22."), std::string::npos) << hosts;
    }
    size_t ready = 0;
    for (size_t at = hosts.find("state=ready"); at != std::string::npos; at = hosts.find("state=ready", at + 1)) {
        ++ready;
    }
    EXPECT_EQ(ready, 3u) << hosts;

    // One computer's details.
    QTreeWidgetItem* eleven = RowOf(page->CurrentList(), "E2EPC11");
    ASSERT_NE(eleven, nullptr);
    page->CurrentList()->clearSelection();
    eleven->setSelected(true);
    emit page->CurrentList()->itemPressed(eleven, 0);
    QString hardware;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        hardware = static_cast<CMachineDetail*>(popup)->HardwareLabel()->text();
        QTest::mouseClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL), Qt::LeftButton);
    }, kLongWait);
    page->OnOperation(OPBTN_COMPUTER_INFO, QString());
    EXPECT_TRUE(hardware.contains(QCoreApplication::translate("CMachineDetail", "Memory: "))) << hardware.toStdString();
    ExpectMainWindowProbes(window, QStringLiteral("console_scenario_groups"));
}

}  // namespace scenario
