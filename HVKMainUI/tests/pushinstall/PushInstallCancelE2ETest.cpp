// A cancel that comes after an installation ended, against real processes on loopback:
// hvk-service with the real deployment, file and installer modules, this process as the
// console, and two computers of the installer's stand-in at 127.0.166.81-82. The first
// computer's installer ends at once; the second one's end is never reported, so the run is
// still going when the user cancels it through the window system. The outcome box lists
// the first computer as installed (its result stands: the service does not turn a finished
// installation into a cancelled one) and the second as being installed.
#include <gtest/gtest.h>

#include <QTextDocumentFragment>
#include <QTimer>

#include "ConsoleConfig.h"
#include "KstString.h"
#include "MsgBox.h"
#include "PushInstallColumns.h"
#include "PushInstallHooks.h"
#include "PushInstallSettings.h"
#include "PushInstallTableCells.h"
#include "PushInstallUpload.h"
#include "PushInstallWnd.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFWidgets.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/GuiTest.h"
#include "hvktest/InstallTargets.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "interfaces/IUIDeployMgr.h"

using pushinstalltest::Cell;

namespace {

// This test's block: 127.0.166.0/24, ports 54660-54679.
constexpr const char* kServiceAddress = "127.0.166.10";
constexpr const char* kConsoleAddress = "127.0.166.11";
constexpr uint16_t kFirstPort = 54660;
constexpr const char* kAccount = "installer";
constexpr const char* kPassword = "Cancel-After-End-166";

struct Target {
    const char* address;
    const char* name;
    bool reportsItsEnd;
};
const Target kTargets[] = {{"127.0.166.81", "TARGET166A", true}, {"127.0.166.82", "TARGET166B", false}};

}  // namespace

TEST(PushInstallCancel, AComputerInstalledBeforeTheCancelIsListedAsInstalled)
{
    hvktest::TempFolder targets("hvk-pushinstall-cancel-");
    std::string table = "[names]\n";
    for (const Target& t : kTargets) {
        table += std::string(t.name) + "=" + t.address + "\n";
    }
    ASSERT_TRUE(hvktest::WriteTextFile(targets.File("names.ini"), table));
    hvktest::ConsoleSystemOptions options;
    options.tag = "hvk-pushinstall-cancel";
    options.serviceAddress = kServiceAddress;
    options.consoleAddress = kConsoleAddress;
    options.firstPort = kFirstPort;
    options.installTargetsRoot = targets.Path() + "/computers";
    options.serviceEnvironment = {{"HVK_NAMES_FILE", targets.File("names.ini")}};
    hvktest::ConsoleSystem system(options);
    std::string why;
    ASSERT_TRUE(system.Start(why)) << why;
    for (const Target& t : kTargets) {
        hvktest::InstallTargetSpec spec{t.address, t.name, kAccount, kPassword,
                                        static_cast<uint16_t>(system.ServicePort() + 1),
                                        static_cast<uint16_t>(system.ServicePort() + 2)};
        ASSERT_TRUE(hvktest::PrepareInstallTarget(options.installTargetsRoot, spec, hvktest::BinFolder()));
        if (!t.reportsItsEnd) {
            const std::string settings = options.installTargetsRoot + "/" + t.address + "/target.ini";
            ASSERT_TRUE(hvktest::WriteTextFile(settings, hvktest::ReadTextFile(settings) + "[Faults]\nNoResult=1\n"));
        }
    }
    std::vector<std::string> addresses;
    for (const Target& t : kTargets) {
        addresses.push_back(t.address);
    }
    const hvktest::InstalledAgentsStopper stopAgents(options.installTargetsRoot, addresses);

    hvktest::ConsoleSession session(system);
    ASSERT_TRUE(session.Open(why)) << why;
    {
        CPushInstallSettings settings;
        settings.show();
        ASSERT_TRUE(pushinstalltest::UploadThroughSettings(
            settings, QString::fromStdString(hvktest::BinFolder() + "/" HVK_AGENT_PACKAGE_NAME), nullptr));
        ASSERT_EQ(settings.Record().State, SETUP_STATE_SUCCEEDED) << std::hex << settings.Record().err;
    }

    CPushInstallWnd w(nullptr, false);
    w.show();
    for (const Target& t : kTargets) {
        w.AddComputer({t.name, kAccount, kPassword, QString()});
    }
    ASSERT_TRUE(hvktest::ProcessUntil(
        [&] { return w.ClientInfoTimer() && !w.ClientInfoTimer()->isActive() && w.ProceedButton()->isEnabled(); },
        180000));
    // Proceed runs the installation in a loop of its own, which the cancel ends: once the
    // first computer's installation has ended and the second one's installer runs on, the
    // user clicks Cancel, answers Yes, and the outcome box is read and pictured, then OK.
    hvktest::OnNextModal([](CQFPopWnd* popup) {
        auto* box = qobject_cast<CMsgBox*>(popup);
        ASSERT_NE(box, nullptr);
        hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_YES));
    }, 300000);
    QString outcome;
    hvktest::OnNextModal(
        [&outcome](CQFPopWnd* popup) {
            auto* box = qobject_cast<CMsgBox*>(popup);
            ASSERT_NE(box, nullptr);
            outcome = QTextDocumentFragment::fromHtml(box->TextLabel()->text()).toPlainText();
            if (hvktest::ScreenshotRun()) {
                EXPECT_TRUE(hvktest::SaveScreenshot(box, "pushinstall_cancel_after_end"));
            }
            hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
        },
        300000);
    hvktest::WhenTrue(
        &w,
        [&] {
            return Cell(w, "TARGET166A", PI_COL_DETAILS) == CPushInstallWnd::tr("Successful") &&
                   Cell(w, "TARGET166B", PI_COL_DETAILS).startsWith(CPushInstallWnd::tr("Installing")) &&
                   w.IsRunning();
        },
        [&] { hvktest::UserClick(w.GetBtn(CQFPopWnd::BTN_CANCEL)); }, 300000);
    QTimer::singleShot(0, [&] { hvktest::UserClick(w.ProceedButton()); });
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return !outcome.isEmpty() && w.IsEnded(); }, 300000))
        << Cell(w, "TARGET166A", PI_COL_DETAILS).toStdString() << " / "
        << Cell(w, "TARGET166B", PI_COL_DETAILS).toStdString() << " / " << outcome.toStdString();

    EXPECT_EQ(w.InstalledBeforeCancel().join(' ').toStdString(), "TARGET166A");
    EXPECT_EQ(w.CancelTooLate().join(' ').toStdString(), "TARGET166B");
    EXPECT_TRUE(outcome.contains(
        CPushInstallWnd::tr("The installation had already ended before the cancel; the agent was installed on:") +
        QStringLiteral("\nTARGET166A")))
        << outcome.toStdString();
    EXPECT_FALSE(outcome.contains(CPushInstallWnd::tr("Cancelled in time:"))) << outcome.toStdString();
    EXPECT_NE(hvktest::ReadTextFile(options.installTargetsRoot + "/127.0.166.81/installed.ini").find("Version"),
              std::string::npos)
        << "the agent is installed where the window says so";
}
