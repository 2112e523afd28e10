// A cancel that comes after an installation ended, against real processes on loopback:
// hvk-service with the real deployment, file and installer modules, this process as the
// console, and computers of the installer's stand-in at 127.0.166.81-83; input through the
// window system.
//
// Two computers, the first one's installer ending at once and the second one's end never
// reported: the run is still going when the user cancels it. The outcome box lists the first
// computer as installed (its result stands: the service does not turn a finished
// installation into a cancelled one) and the second as being installed.
//
// One computer whose installer ends at once, its cancel question answered only after the
// run ended: the question says so, and the Yes is told that the agent was installed there.
#include <gtest/gtest.h>

#include <QTextDocumentFragment>
#include <memory>
#include <vector>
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

// The service with the installer's computers, this process logged in as the console and the
// agent's package uploaded through the settings window.
class CancelSystem {
public:
    bool Start(const std::vector<Target>& targets, std::string& why)
    {
        std::string table = "[names]\n";
        for (const Target& t : targets) {
            table += std::string(t.name) + "=" + t.address + "\n";
        }
        if (!hvktest::WriteTextFile(m_targets.File("names.ini"), table)) {
            why = "names.ini";
            return false;
        }
        hvktest::ConsoleSystemOptions options;
        options.tag = "hvk-pushinstall-cancel";
        options.serviceAddress = kServiceAddress;
        options.consoleAddress = kConsoleAddress;
        options.firstPort = kFirstPort;
        options.installTargetsRoot = Root();
        options.serviceEnvironment = {{"HVK_NAMES_FILE", m_targets.File("names.ini")}};
        m_system = std::make_unique<hvktest::ConsoleSystem>(options);
        if (!m_system->Start(why)) {
            return false;
        }
        std::vector<std::string> addresses;
        for (const Target& t : targets) {
            hvktest::InstallTargetSpec spec{t.address, t.name, kAccount, kPassword,
                                            static_cast<uint16_t>(m_system->ServicePort() + 1),
                                            static_cast<uint16_t>(m_system->ServicePort() + 2)};
            if (!hvktest::PrepareInstallTarget(Root(), spec, hvktest::BinFolder())) {
                why = std::string("target ") + t.address;
                return false;
            }
            if (!t.reportsItsEnd) {
                const std::string settings = Root() + "/" + t.address + "/target.ini";
                if (!hvktest::WriteTextFile(settings, hvktest::ReadTextFile(settings) + "[Faults]\nNoResult=1\n")) {
                    why = settings;
                    return false;
                }
            }
            addresses.push_back(t.address);
        }
        m_stopAgents = std::make_unique<hvktest::InstalledAgentsStopper>(Root(), addresses);
        m_session = std::make_unique<hvktest::ConsoleSession>(*m_system);
        if (!m_session->Open(why)) {
            return false;
        }
        CPushInstallSettings settings;
        settings.show();
        if (!pushinstalltest::UploadThroughSettings(
                settings, QString::fromStdString(hvktest::BinFolder() + "/" HVK_AGENT_PACKAGE_NAME), nullptr) ||
            settings.Record().State != SETUP_STATE_SUCCEEDED) {
            why = "the package upload failed";
            return false;
        }
        return true;
    }

    std::string Root() const { return m_targets.Path() + "/computers"; }
    std::string InstalledFile(const char* address) const { return Root() + "/" + address + "/installed.ini"; }

private:
    // Members end in reverse: the session logs out, the installed agents stop, then the service.
    hvktest::TempFolder m_targets{"hvk-pushinstall-cancel-"};
    std::unique_ptr<hvktest::ConsoleSystem> m_system;
    std::unique_ptr<hvktest::InstalledAgentsStopper> m_stopAgents;
    std::unique_ptr<hvktest::ConsoleSession> m_session;
};

// The window with the computers listed, once their client information is in.
bool ListComputers(CPushInstallWnd& w, const std::vector<Target>& targets)
{
    w.show();
    for (const Target& t : targets) {
        w.AddComputer({t.name, kAccount, kPassword, QString()});
    }
    return hvktest::ProcessUntil(
        [&] { return w.ClientInfoTimer() && !w.ClientInfoTimer()->isActive() && w.ProceedButton()->isEnabled(); },
        180000);
}

// The outcome box that follows the Yes: its text is read and pictured, then OK.
void ReadOutcomeBox(QString& outcome, const char* picture)
{
    hvktest::OnNextModal(
        [&outcome, picture](CQFPopWnd* popup) {
            auto* box = qobject_cast<CMsgBox*>(popup);
            ASSERT_NE(box, nullptr);
            outcome = QTextDocumentFragment::fromHtml(box->TextLabel()->text()).toPlainText();
            if (hvktest::ScreenshotRun()) {
                EXPECT_TRUE(hvktest::SaveScreenshot(box, picture));
            }
            hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
        },
        300000);
}

// The outcome names the computer as one the agent was installed on, and it is.
void ExpectNamedAsInstalled(const CancelSystem& system, const QString& outcome, const Target& target)
{
    EXPECT_TRUE(outcome.contains(
        CPushInstallWnd::tr("The installation had already ended before the cancel; the agent was installed on:") +
        QStringLiteral("\n") + QString::fromLatin1(target.name)))
        << outcome.toStdString();
    EXPECT_NE(hvktest::ReadTextFile(system.InstalledFile(target.address)).find("Version"), std::string::npos)
        << "the agent is installed where the window says so";
}

}  // namespace

TEST(PushInstallCancel, AComputerInstalledBeforeTheCancelIsListedAsInstalled)
{
    const std::vector<Target> targets = {{"127.0.166.81", "TARGET166A", true}, {"127.0.166.82", "TARGET166B", false}};
    CancelSystem system;
    std::string why;
    ASSERT_TRUE(system.Start(targets, why)) << why;

    CPushInstallWnd w(nullptr, false);
    ASSERT_TRUE(ListComputers(w, targets));
    // Proceed runs the installation in a loop of its own, which the cancel ends: once the
    // first computer's installation has ended and the second one's installer runs on, the
    // user clicks Cancel, answers Yes, and the outcome box is read and pictured, then OK.
    hvktest::OnNextModal([](CQFPopWnd* popup) {
        auto* box = qobject_cast<CMsgBox*>(popup);
        ASSERT_NE(box, nullptr);
        hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_YES));
    }, 300000);
    QString outcome;
    ReadOutcomeBox(outcome, "pushinstall_cancel_after_end");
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
    ExpectNamedAsInstalled(system, outcome, targets[0]);
    EXPECT_FALSE(outcome.contains(CPushInstallWnd::tr("Cancelled in time:"))) << outcome.toStdString();
}

// After the case above in the same process: the installation that case's cancel came too late
// for is still followed by the console's deployment manager and never ends, and this window's
// run ends all the same.
TEST(PushInstallCancel, AYesAnsweredAfterTheRunEndedNamesTheComputerInstalled)
{
    const std::vector<Target> targets = {{"127.0.166.83", "TARGET166C", true}};
    CancelSystem system;
    std::string why;
    ASSERT_TRUE(system.Start(targets, why)) << why;

    CPushInstallWnd w(nullptr, false);
    ASSERT_TRUE(ListComputers(w, targets));
    // Cancel at once after Proceed; the question stays open while the installer ends and
    // the row shows its success, and only then does the user answer Yes.
    QString question;
    hvktest::OnNextModal(
        [&](CQFPopWnd* popup) {
            auto* box = qobject_cast<CMsgBox*>(popup);
            ASSERT_NE(box, nullptr);
            hvktest::WhenTrue(
                box,
                [&] { return w.IsFinished() && Cell(w, "TARGET166C", PI_COL_DETAILS) == CPushInstallWnd::tr("Successful"); },
                [&w, box, &question] {
                    question = QTextDocumentFragment::fromHtml(box->TextLabel()->text()).toPlainText();
                    if (hvktest::ScreenshotRun()) {
                        EXPECT_TRUE(hvktest::SaveScreenshot(&w, "pushinstall_cancel_question_run_ended_window"));
                        EXPECT_TRUE(hvktest::SaveScreenshot(box, "pushinstall_cancel_question_run_ended"));
                    }
                    hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_YES));
                },
                300000);
        },
        300000);
    QString outcome;
    ReadOutcomeBox(outcome, "pushinstall_late_yes_outcome");
    bool askedDuringTheRun = false;
    hvktest::WhenTrue(
        &w, [&] { return w.IsRunning() && !w.IsFinished(); },
        [&] {
            askedDuringTheRun = Cell(w, "TARGET166C", PI_COL_DETAILS) != CPushInstallWnd::tr("Successful");
            hvktest::UserClick(w.GetBtn(CQFPopWnd::BTN_CANCEL));
        },
        300000);
    QTimer::singleShot(0, [&] { hvktest::UserClick(w.ProceedButton()); });
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return w.IsEnded(); }, 300000))
        << Cell(w, "TARGET166C", PI_COL_DETAILS).toStdString() << " / " << outcome.toStdString();

    EXPECT_TRUE(askedDuringTheRun);
    EXPECT_EQ(question.toStdString(),
              CPushInstallWnd::tr("The installation has ended; nothing is left to cancel. Close the window all the same?")
                  .toStdString());
    EXPECT_EQ(w.InstalledBeforeCancel().join(' ').toStdString(), "TARGET166C");
    ExpectNamedAsInstalled(system, outcome, targets[0]);
}
