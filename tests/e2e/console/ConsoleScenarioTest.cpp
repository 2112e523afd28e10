// The whole console as an administrator uses it: the login window, the main window with its
// pages and the windows they open, all in this process, against hvk-service and three agents
// on loopback (one system for the whole scenario). What the windows show is checked against
// the service's own state, read independently through hvk-console-cli and "HVK.DB" opened
// read-only.
#include "ConsoleScenario.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTranslator>
#include <QTreeWidgetItem>
#include <QtTest/QTest>
#include <iostream>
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
#include "SourceLoopback.h"
#include "StartUp.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/Util.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/Environment.h"
#include "hvktest/GuiTest.h"
#include "hvktest/InstallTargets.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace scenario {

TEST_F(ConsoleScenario, TheWholeConsoleThroughItsWindows)
{
    output = std::make_unique<hvktest::OutputCapture>();
    ASSERT_TRUE(output->Active());
    std::cout << kCaptureMark << std::endl;
    hvktest::ConsoleSystemOptions options;
    options.tag = "console-scenario";
    options.serviceAddress = "127.0.22.1";
    options.consoleAddress = "127.0.22.2";
    options.firstPort = 54200;
    // Agent 1's disk lister reads a fixture root (its disks, partitions and a folder tree).
    ASSERT_TRUE(srctest::WriteComputerFixture(computerFixture.Path()));
    options.agents = {{"E2EPC11", "127.0.22.11", true, "E2EWG", false, {{"HVK_REMOTEDISK_ROOT", computerFixture.Path()}}},
                      {"E2EPC12", "127.0.22.12", true, "E2EWG", false},
                      {"E2EPC13", "127.0.22.13", true, "E2EWG", false}};
    // Computer names of the loopback block, for the service and this console.
    const std::string namesFile = files.File("names.ini");
    ASSERT_TRUE(hvktest::WriteTextFile(namesFile, "[names]\nE2EPC11=127.0.22.11\nE2EPC12=127.0.22.12\n"
                                                  "E2EPC13=127.0.22.13\nE2ETARGET1=127.0.22.21\n"
                                                  "E2ETARGET2=127.0.22.22\n"));
    options.serviceEnvironment["HVK_NAMES_FILE"] = namesFile;
    // The network browser lists the computers that answered the service's announcement.
    options.serviceEnvironment["HVK_ANNOUNCE_INTERVAL_MS"] = "1000";
    options.installTargetsRoot = targetsRoot;
    system = std::make_unique<hvktest::ConsoleSystem>(options);
    std::string why;
    ASSERT_TRUE(system->Start(why)) << why;
    for (int i = 0; i < 2; ++i) {
        const hvktest::InstallTargetSpec spec{i == 0 ? "127.0.22.21" : "127.0.22.22", i == 0 ? "E2ETARGET1" : "E2ETARGET2",
                                              "installer", kTargetPassword,
                                              static_cast<uint16_t>(system->ServicePort() + 1),
                                              static_cast<uint16_t>(system->ServicePort() + 2)};
        ASSERT_TRUE(hvktest::PrepareInstallTarget(targetsRoot, spec, hvktest::BinFolder()));
    }
    names = std::make_unique<hvktest::EnvironmentScope>("HVK_NAMES_FILE", namesFile);
    // The automatic update check would ask a web address: off.
    Util::writeIni(QStringLiteral("settings"), QStringLiteral("autoUpdate"), false, QStringLiteral("userconfig"));
    session = std::make_unique<hvktest::ConsoleSession>(*system);
    ASSERT_TRUE(session->Bind(why)) << why;
    // The language's catalogue and window configuration, as the console's start-up puts them.
    QTranslator* translator = nullptr;
    InstallLanguageTranslator(*qApp, translator);
    std::unique_ptr<QTranslator> translatorHolder(translator);
    CopyLanguageConfig(*qApp);
    InstallConsolePages();

    {
        SCOPED_TRACE("log in, change the password, log off and in again");
        LogInChangePasswordAndLogInAgain();
        ASSERT_FALSE(HasFatalFailure());
    }
    {
        SCOPED_TRACE("add the computers");
        AddTheComputers();
        ASSERT_FALSE(HasFatalFailure());
    }
    {
        SCOPED_TRACE("groups");
        MakeTheGroups();
        ASSERT_FALSE(HasFatalFailure());
    }
    {
        SCOPED_TRACE("remote installation");
        InstallAnAgent();
        ASSERT_FALSE(HasFatalFailure());
    }
    {
        SCOPED_TRACE("a file task for the static group");
        MakeAFileTask();
        ASSERT_FALSE(HasFatalFailure());
    }
    {
        SCOPED_TRACE("a one-computer task");
        MakeOneComputerTask();
        ASSERT_FALSE(HasFatalFailure());
    }
    {
        SCOPED_TRACE("logs");
        ReadTheLogs();
        ASSERT_FALSE(HasFatalFailure());
    }
    {
        SCOPED_TRACE("stop and restart an agent");
        StopAndRestartAnAgent();
        ASSERT_FALSE(HasFatalFailure());
    }
    {
        SCOPED_TRACE("quit");
        Quit();
    }
}

}  // namespace scenario
