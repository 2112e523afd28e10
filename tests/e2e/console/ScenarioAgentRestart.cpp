// An agent stopped and started again, as the navigation and the service see it.
#include "ConsoleScenario.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <signal.h>
#include <QTreeWidgetItem>
#include <QtTest/QTest>
#include <memory>
#include <string>
#include "ConsoleMain.h"
#include "Groups.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "LiveObjects.h"
#include "MainWin.h"
#include "NavigationHooks.h"
#include "OpBtnId.h"
#include "ConsoleConfig.h"
#include "RightContent.h"
#include "StartUp.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/Util.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/Environment.h"
#include "hvktest/GuiTest.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace scenario {

// Stops agent 1, waits until the navigation counts one computer fewer, restarts it and waits for
// the old count to return. The count read on entry is the baseline for both waits, so it must
// already show every computer ready. After each wait the console's hosts command is read as a
// second view of the same state.
void ConsoleScenario::StopAndRestartAnAgent()
{
    const QString defaults = window->LeftContent()->GroupList()->topLevelItem(0)->text(0);
    const QString all = NavigationCount(defaults);
    // The part after the slash is the total: "3/3" gives 3, so the text awaited after the stop is
    // "2/3".
    const int computers = all.section('/', 1).toInt();
    ASSERT_EQ(all, QString("%1/%1").arg(computers));
    const QString oneOffline = QString("%1/%2").arg(computers - 1).arg(computers);
    EXPECT_EQ(system->StopAgent(1), 0) << "the agent ends on SIGTERM with status 0";
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return NavigationCount(defaults) == oneOffline; }, kLongWait))
        << NavigationCount(defaults).toStdString();
    const std::string hosts = Cli({"hosts"}, password);
    EXPECT_NE(hosts.find("E2EPC12  127.0.22.12  os="), std::string::npos) << hosts;
    EXPECT_NE(hosts.find("state=offline"), std::string::npos) << hosts;
    std::string why;
    // Nothing after this could succeed with the agent down, so a failed restart ends the step
    // here.
    ASSERT_TRUE(system->RestartAgent(1, why)) << why;
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return NavigationCount(defaults) == all; }, kLongWait))
        << NavigationCount(defaults).toStdString();
    const std::string again = Cli({"hosts"}, password);
    // Empty output would also lack "state=offline" and pass the next check, so it is ruled out
    // first.
    EXPECT_FALSE(again.empty());
    EXPECT_EQ(again.find("state=offline"), std::string::npos) << again;
}

}  // namespace scenario
