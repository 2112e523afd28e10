// The end: the console closed by its close button, every process ended on SIGTERM, and no
// typed password in clear anywhere the system wrote.
#include "ConsoleScenario.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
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
#include "hvktest/InstallTargets.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace scenario {

void ConsoleScenario::Quit()
{
    EndMainWindow([this] { window->RunTitleCommand(BASE_BTN_CLOSE); });
    session.reset();
    COvAutoPtr<COVDeleteObjThread> registry(COVDeleteObjThread::GetInstance());
    EXPECT_EQ(registry->Count(), 0) << "no live object left";
    for (size_t agent = 0; agent < 3; ++agent) {
        EXPECT_EQ(system->StopAgent(agent), 0) << "agent " << agent;
    }
    EXPECT_EQ(system->StopService(), 0);
    // The agent the installation started is not this test's child: it goes by its pid file.
    const std::string installedPid = hvktest::ReadTextFile(targetsRoot + "/127.0.22.21/hvk.pid");
    hvktest::StopInstalledAgent(targetsRoot + "/127.0.22.21");
    const pid_t installed = static_cast<pid_t>(std::atoi(installedPid.c_str()));
    EXPECT_TRUE(installed > 0 && hvktest::ProcessUntil(
                                     [&] {
                                         // Gone, or ended and waiting for whoever adopted it.
                                         const std::string stat = hvktest::ReadTextFile(
                                             "/proc/" + std::to_string(installed) + "/stat");
                                         const size_t end = stat.rfind(')');
                                         return stat.empty() || (end != std::string::npos && stat.size() > end + 2 &&
                                                                 stat[end + 2] == 'Z');
                                     },
                                     30000))
        << hvktest::ReadTextFile("/proc/" + std::to_string(installed) + "/stat");

    // No typed password in clear anywhere the system wrote.
    const QString root = QString::fromStdString(system->ConsoleDataFolder()).section('/', 0, -2);
    std::vector<std::pair<std::string, bool>> secrets = {
        {kNewPassword, true}, {kTargetPassword, true}, {kWrongTargetPassword, true}, {kMailPassword, true}};
    for (size_t agent = 0; agent < 3; ++agent) {
        secrets.push_back({Text16(system->AgentPassword(agent)).toStdString(), true});
    }
    // The first console password is the run's own file, which hands it to the service.
    secrets.push_back({Text16(system->AdminPassword()).toStdString(), false});
    QStringList written;
    for (const QString& folder : {root, QString::fromStdString(targetsRoot), QString::fromStdString(files.Path())}) {
        QDirIterator found(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (found.hasNext()) {
            written << found.next();
        }
    }
    for (const QString& path : written) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = file.readAll();
        for (const auto& [secret, everywhere] : secrets) {
            if (!everywhere && path.endsWith("/console-password.txt")) {
                continue;
            }
            EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(secret))) << path.toStdString();
            EXPECT_FALSE(bytes.contains(QByteArray(reinterpret_cast<const char*>(QString::fromStdString(secret).utf16()),
                                                   QString::fromStdString(secret).size() * 2)))
                << path.toStdString() << " (UTF-16)";
        }
    }
    const std::string texts = AllTexts(system->ServiceDatabase());
    EXPECT_FALSE(texts.empty());
    for (const auto& [secret, everywhere] : secrets) {
        EXPECT_EQ(texts.find(secret), std::string::npos);
    }

    // Nor in what this program wrote to its standard output and error (the windows' and
    // the harness's messages, hvk-console-cli's, and whatever its children left there).
    ASSERT_TRUE(output);
    output->Stop();
    const QByteArray printed = QByteArray::fromStdString(output->Text());
    EXPECT_TRUE(printed.contains(kCaptureMark));
    for (const auto& [secret, everywhere] : secrets) {
        const QString text = QString::fromStdString(secret);
        EXPECT_FALSE(printed.contains(text.toUtf8())) << "the scenario's output";
        EXPECT_FALSE(printed.contains(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)))
            << "the scenario's output (UTF-16)";
    }
}

}  // namespace scenario
