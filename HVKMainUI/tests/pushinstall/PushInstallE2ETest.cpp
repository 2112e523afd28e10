// The remote installation against real processes on loopback: hvk-service with the real
// deployment, file and installer modules, the test process as a console with the real chain,
// and computers of the installer's stand-in at 127.0.20.81-84 (TARGET81-84; the installed
// agents listen on the service's client port, the service's port plus one). The settings
// window saves an install folder and uploads the built agent package; three computers added
// by name get their client information (the third with a wrong password); Proceed installs
// one computer at a time; the machine list is exported; the installed agents are added
// through the console facade and get ready. A second console process starts another run and
// is killed during it; a third, started afterwards, resumes the installations (the main
// window's resumePushInstall) and follows them to the end.
//
// The child consoles are this program again (the tests PushInstallLoopbackChild.*, which
// do nothing unless HVK_PUSHINSTALL_ROLE names their role); passwords reach them on standard
// input.
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>

#include "ConsoleConfig.h"
#include "KstString.h"
#include "MsgBox.h"
#include "NavigationHooks.h"
#include "PushInstallColumns.h"
#include "PushInstallHooks.h"
#include "PushInstallServices.h"
#include "PushInstallSettings.h"
#include "PushInstallTexts.h"
#include "PushInstallTableCells.h"
#include "PushInstallUpload.h"
#include "PushInstallWnd.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFWidgets.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/GuiTest.h"
#include "hvktest/InstallTargets.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"
#include "interfaces/IUIDeployMgr.h"

namespace {

// This test's block: 127.0.20.0/24, ports 54000-54099.
constexpr const char* kServiceAddress = "127.0.20.10";
constexpr const char* kConsoleAddress = "127.0.20.11";
// Passed to ConsoleSystem as the start of its ports; the test asks ServicePort() for the one in
// use instead of assuming it.
constexpr uint16_t kFirstPort = 54000;
constexpr const char* kRoleVariable = "HVK_PUSHINSTALL_ROLE";
// Holds "address:port"; ChildLogin splits it at the first colon.
constexpr const char* kServiceVariable = "HVK_PUSHINSTALL_SERVICE";
constexpr const char* kAccount = "installer";

// A computer as the test addresses it: the windows are given the name, while its folder under the
// targets' root is called by the address. The names file written at the start of the test joins
// the two.
struct Target {
    const char* address;
    const char* name;
};
// The order matters: passwords are kept by the same index, and index 2, TARGET83, is the computer
// that first gets a wrong password.
const Target kTargets[] = {{"127.0.20.81", "TARGET81"},
                           {"127.0.20.82", "TARGET82"},
                           {"127.0.20.83", "TARGET83"},
                           {"127.0.20.84", "TARGET84"}};

// Gives every computer its own password on each run: the prefix of 3 characters and 14 drawn ones,
// 17 in all. The alphabet leaves out characters that are easily confused, such as l, I, O, 0 and
// 1.
std::string RunPassword()
{
    static const char kLetters[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device random;
    std::string text = "Pi-";
    for (int i = 0; i < 14; ++i) {
        // sizeof counts the terminating zero as well; taking one off keeps it from being drawn.
        text += kLetters[random() % (sizeof kLetters - 1)];
    }
    return text;
}

using pushinstalltest::Cell;
using pushinstalltest::RowOf;

// Rows whose Details show an installation step (not waiting, not finished). The service's
// worker leaves a computer once its installer runs (step 4, "Installing") and the end is
// reported later, so only the steps before it are one computer at a time.
int RowsInstalling(CPushInstallWnd& w, bool withInstalling = true)
{
    int rows = 0;
    for (int row = 0; row < w.Table()->rowCount(); ++row) {
        const QTableWidgetItem* details = w.Table()->item(row, PI_COL_DETAILS);
        const QString text = details ? details->text() : QString();
        // A failed row shows an error text that is neither "Waiting" nor "Successful", so it is
        // the item in the result column that marks it as finished. A missing Details item counts
        // as an empty text and is not an installation step.
        if (!text.isEmpty() && !text.startsWith(CPushInstallWnd::tr("Waiting")) &&
            text != CPushInstallWnd::tr("Successful") && !w.Table()->item(row, PI_COL_RESULT) &&
            (withInstalling || !text.startsWith(CPushInstallWnd::tr("Installing")))) {
            ++rows;
        }
    }
    return rows;
}

// True once the client information timer exists, has stopped and Proceed can be clicked. Asking
// for the timer first keeps a poll from ending before the queries have begun, when there is no
// timer yet.
bool ClientInfoDone(CPushInstallWnd& w)
{
    return w.ClientInfoTimer() && !w.ClientInfoTimer()->isActive() && w.ProceedButton()->isEnabled();
}

// The host's netstate as a decimal number, or "none" when the query fails. The failure has its own
// text so that it can't be taken for state 0, which the test waits for.
QString HostState(IUINodeMgr* nodeMgr, const std::u16string& id)
{
    _HOST_INFO_DATA host{};
    return nodeMgr->GetHostInfo(id.c_str(), &host) == 0 ? QString::number(host.netstate) : QStringLiteral("none");
}

// A child console: logs in with the password of its first input line.
bool ChildLogin()
{
    // Reads exactly one line, so a caller that expects more passwords must read them after this
    // call and in the order the parent sent them.
    std::string password;
    std::getline(std::cin, password);
    // The variable must be set, since a std::string can't be built from null. The parent sets it
    // together with the role, and both child tests check the role before they log in.
    const std::string service = std::getenv(kServiceVariable);
    const size_t colon = service.find(':');
    CUIPublic* shared = CUIPublic::GetInstance();
    if (shared->Initialize() != 0) {
        return false;
    }
    COvAutoPtr<IUINodeMgr> nodeMgr(shared->GetNodeMgr());
    return nodeMgr &&
           nodeMgr->Login(Utf8ToUtf16(service.substr(0, colon)).c_str(),
                          static_cast<uint32_t>(std::stoul(service.substr(colon + 1))), u"admin",
                          Utf8ToUtf16(password).c_str()) == 0;
}

// What the service and the targets wrote about the installations, for a run whose end the
// console did not see.
std::string InstallTrail(const hvktest::ConsoleSystem& system, const std::string& targetsRoot)
{
    std::string trail = "\n--- the service's installation lines:\n";
    std::istringstream log(system.ServiceLog());
    for (std::string line; std::getline(log, line);) {
        // Keeps just the lines that name the deployment, since the service log covers everything
        // else the service does as well.
        if (line.find("DeployMgr") != std::string::npos || line.find("PushInstall") != std::string::npos) {
            trail += line + "\n";
        }
    }
    for (const Target& t : kTargets) {
        for (const char* file : {"programs.log", "agent.log"}) {
            trail += std::string("--- ") + t.name + " " + file + ":\n" +
                     hvktest::ReadTextFile(targetsRoot + "/" + t.address + "/" + file);
        }
    }
    return trail;
}

// An unset variable gives an empty role, which equals neither child's role, so both child tests
// skip in an ordinary run.
std::string Role()
{
    const char* role = std::getenv(kRoleVariable);
    return role ? role : "";
}

}  // namespace

TEST(PushInstallLoopback, UploadInstallExportAddAndResumeAfterAKilledConsole)
{
    // Declared first and so destroyed last: the names file and the computers' folders outlast the
    // service and the sessions that use them.
    hvktest::TempFolder targets("hvk-pushinstall-targets-");
    const std::string names = targets.File("names.ini");
    std::string table = "[names]\n";
    for (const Target& t : kTargets) {
        table += std::string(t.name) + "=" + t.address + "\n";
    }
    ASSERT_TRUE(hvktest::WriteTextFile(names, table));
    hvktest::ConsoleSystemOptions options;
    options.tag = "hvk-pushinstall";
    options.serviceAddress = kServiceAddress;
    options.consoleAddress = kConsoleAddress;
    options.firstPort = kFirstPort;
    options.installTargetsRoot = targets.Path() + "/computers";
    options.serviceEnvironment = {{"HVK_NAMES_FILE", names}};
    hvktest::ConsoleSystem system(options);
    std::string why;
    ASSERT_TRUE(system.Start(why)) << why;

    std::vector<std::string> passwords;
    for (const Target& t : kTargets) {
        passwords.push_back(RunPassword());
        hvktest::InstallTargetSpec spec{t.address, t.name, kAccount, passwords.back(),
                                        static_cast<uint16_t>(system.ServicePort() + 1),
                                        static_cast<uint16_t>(system.ServicePort() + 2)};
        ASSERT_TRUE(hvktest::PrepareInstallTarget(options.installTargetsRoot, spec, hvktest::BinFolder()));
    }
    std::vector<std::string> addresses;
    for (const Target& t : kTargets) {
        addresses.push_back(t.address);
    }
    // Its place among the locals sets the order of the end: the console session goes first, then
    // this object, then the service, and the folder with the computers last.
    const hvktest::InstalledAgentsStopper stopAgents(options.installTargetsRoot, addresses);

    hvktest::ConsoleSession session(system);
    ASSERT_TRUE(session.Open(why)) << why;
    COvAutoPtr<IUIDeployMgr> deployMgr(session.Shared()->GetDeployMgr());
    ASSERT_TRUE(deployMgr);

    // The settings window saves an install folder and uploads the agent package.
    {
        CPushInstallSettings settings;
        settings.show();
        settings.PathEdit()->setText("D:\\Apps");
        ASSERT_EQ(settings.SaveSettings(), 0u);
        int highest = 0;
        // The upload is driven through the window, and highest takes the largest progress seen;
        // 100 shows that the progress reached its end as well as the final state.
        ASSERT_TRUE(pushinstalltest::UploadThroughSettings(
            settings, QString::fromStdString(hvktest::BinFolder() + "/" HVK_AGENT_PACKAGE_NAME), &highest));
        EXPECT_EQ(settings.Record().State, SETUP_STATE_SUCCEEDED) << std::hex << settings.Record().err;
        EXPECT_EQ(highest, 100);
        EXPECT_TRUE(settings.PackageLabel()->text().endsWith(" " HVK_AGENT_PACKAGE_NAME)) << settings.PackageLabel()->text().toStdString();
        EXPECT_FALSE(settings.WarningLabel()->isVisibleTo(&settings)) << "the shipped package is known";
        EXPECT_TRUE(settings.UploadButton()->isVisibleTo(&settings));
    }
    {
        // The first window is already destroyed, so the folder and package shown here come from
        // what was saved and uploaded, not from the widgets filled above.
        CPushInstallSettings again;
        EXPECT_EQ(again.PathEdit()->text(), "D:\\Apps");
        EXPECT_TRUE(again.PackageLabel()->text().endsWith(" " HVK_AGENT_PACKAGE_NAME));
    }

    // Three computers by name; the third with a wrong password.
    CPushInstallWnd w(nullptr, false);
    w.show();
    ASSERT_EQ(w.Packages().value(1), EditionDisplayName(1));
    for (int i = 0; i < 3; ++i) {
        // The real password of TARGET83 stays in passwords[2]; the second console uses it later to
        // install on the same computer.
        w.AddComputer({kTargets[i].name, kAccount, i == 2 ? "Wrong-Password-1" : QString::fromStdString(passwords[i]),
                       QString()});
    }
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return ClientInfoDone(w); }, 180000));
    for (const char* name : {"TARGET81", "TARGET82"}) {
        EXPECT_EQ(Cell(w, name, PI_COL_STATE), CPushInstallWnd::tr("No client"))
            << name << ": " << w.Table()->item(RowOf(w, name), PI_COL_STATE)->toolTip().toStdString();
    }
    // A refused login doesn't hold up the others: ClientInfoDone above also needed Proceed to be
    // enabled, and the row stays in the run to be counted as failed.
    EXPECT_EQ(Cell(w, "TARGET83", PI_COL_STATE), CPushInstallWnd::tr("Connection error"));

    // Proceed: one computer at a time.
    int mostAtOnce = 0;
    bool shot = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const int now = RowsInstalling(w);
        // The screenshot may show any step, but the count kept here leaves out "Installing", which
        // can overlap between computers.
        mostAtOnce = std::max(mostAtOnce, RowsInstalling(w, false));
        if (now > 0 && !shot && hvktest::ScreenshotRun()) {
            shot = hvktest::SaveScreenshot(&w, "pushinstall_loopback_running");
        }
    });
    watch.start(100);
    // Queued, so the click is handled inside ProcessUntil and the wait is already running when the
    // installation starts.
    QTimer::singleShot(0, [&] { hvktest::UserClick(w.ProceedButton()); });
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return w.IsFinished(); }, 600000));
    watch.stop();
    // Sampled every 100 ms. Exactly 1 means that no sample saw two computers in the earlier steps
    // and that at least one sample caught a computer in them.
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_EQ(w.Succeeded(), QStringList({"TARGET81", "TARGET82"}));
    EXPECT_EQ(w.Failed(), QStringList({"TARGET83"}));
    EXPECT_EQ(Cell(w, "TARGET81", PI_COL_DETAILS), CPushInstallWnd::tr("Successful"));
    EXPECT_EQ(Cell(w, "TARGET81", PI_COL_STATE), HVK_AGENT_PACKAGE_VERSION) << "the client version of the version name";
    // All three rows count in the total, including the failed one: "2 of 3".
    EXPECT_EQ(w.ResultLabel()->text(), CPushInstallWnd::tr("Success\t%1 of %2").arg(2).arg(3));
    {
        IItems<SetupProgress>* list = nullptr;
        ASSERT_EQ(deployMgr->GetSetupList(&list), 0u);
        // GetSetupList hands out a raw pointer; the holder releases it at the end of this block,
        // also when an assertion leaves the test early.
        COvAutoPtr<IItems<SetupProgress>> holder(list);
        for (const SetupProgress& task : *list) {
            // The task of TARGET83 failed, so its version name isn't compared.
            if (task.State == SETUP_STATE_SUCCEEDED) {
                EXPECT_EQ(FieldText(task.KVVerName), HVK_AGENT_PACKAGE_VERSION_NAME) << "the package's version name";
            }
        }
    }
    // The folder "D:\Apps" saved in the settings window turns up in the computer's record as
    // "/disk/D/Apps/", which shows that the setting travelled from the console through the service
    // to the installer.
    EXPECT_NE(hvktest::ReadTextFile(options.installTargetsRoot + "/127.0.20.81/installed.ini").find("/disk/D/Apps/"),
              std::string::npos)
        << "the saved install folder";
    QTableWidgetItem* failed = w.Table()->item(RowOf(w, "TARGET83"), PI_COL_DETAILS);
    EXPECT_EQ(failed->foreground().color(), QColor(Qt::red));
    EXPECT_TRUE(failed->text().startsWith("0x(")) << failed->text().toStdString();
    // The slot is called directly. The address it opens is recorded in OpenedUrls, where the size
    // is asserted first because the next line reads element 0.
    w.on_item_clicked(failed);
    ASSERT_EQ(hvktest::OpenedUrls().size(), 1);
    EXPECT_EQ(hvktest::OpenedUrls()[0].toString(), GetUrlFromIni("remoteHelpUrl"));
    if (hvktest::ScreenshotRun()) {
        EXPECT_TRUE(hvktest::SaveScreenshot(&w, "pushinstall_loopback_finished"));
    }

    // The machine list.
    const std::string list = targets.File("MachineName.txt");
    // The file name and the click on the message box's OK are both prepared before the button is
    // clicked, because the dialogs open and have to be answered within that click.
    hvktest::QueueFileDialogAnswer(QString::fromStdString(list));
    hvktest::OnNextModal([](CQFPopWnd* box) { hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK)); });
    hvktest::UserClick(w.GetBtn(CQFPopWnd::BTN_CANCEL));
    // Lines end in CRLF, an empty line parts the two groups, and a group's names follow its
    // heading one to a line.
    EXPECT_EQ(hvktest::ReadTextFile(list), "Successful:\r\nTARGET81\r\nTARGET82\r\n\r\nFailed:\r\nTARGET83\r\n");
    hvktest::UserClick(w.ProceedButton());  // OK: the service forgets the rows
    EXPECT_TRUE(w.IsEnded());

    // The installed agents, added through the console facade, get ready.
    COvAutoPtr<IUINodeMgr> nodeMgr(session.Shared()->GetNodeMgr());
    // Just the first two: TARGET83 has failed and TARGET84 hasn't been tried, so neither has an
    // agent to add yet.
    for (int i = 0; i < 2; ++i) {
        char16_t id[40] = {};
        ASSERT_EQ(nodeMgr->AddHost(Utf8ToUtf16(kTargets[i].name).c_str(), Utf8ToUtf16(kAccount).c_str(),
                                   Utf8ToUtf16(passwords[i]).c_str(), id),
                  0u)
            << hvktest::ReadTextFile(options.installTargetsRoot + "/" + kTargets[i].address + "/agent.log");
        // AddHost has filled id, and the state is polled until it is "0". A host that can't be
        // queried gives "none" and keeps the wait going until its limit of 60 seconds.
        EXPECT_TRUE(hvktest::WaitUntil([&] { return HostState(nodeMgr.Get(), id) == "0"; }, 60000))
            << kTargets[i].name << " is in state " << HostState(nodeMgr.Get(), id).toStdString();
    }

    // A second console installs on TARGET83 (now with its password) and TARGET84 and is
    // killed during its run.
    const std::string service = std::string(kServiceAddress) + ":" + std::to_string(system.ServicePort());
    // The link leads to the running program itself, whatever path or working folder it was started
    // with.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    {
        hvktest::ChildProcess killed;
        // The filter picks the one child test, and the role variable keeps that test from skipping
        // itself.
        ASSERT_TRUE(killed.Start({self, "--gtest_filter=PushInstallLoopbackChild.KilledDuringARun"},
                                 {{kRoleVariable, "killed"}, {kServiceVariable, service}}));
        // The order has to match the child's reads: the administrator's password in ChildLogin,
        // then those of TARGET83 and TARGET84.
        killed.SendLine(Utf16ToUtf8(system.AdminPassword()));
        killed.SendLine(passwords[2]);
        killed.SendLine(passwords[3]);
        ASSERT_EQ(killed.WaitForLine("READY", 60000), "READY");
        // Printed once a row shows an installation step, so the kill lands during the run and not
        // before it.
        ASSERT_EQ(killed.WaitForLine("RUNNING", 300000), "RUNNING");
        // SIGKILL can't be caught: the child doesn't log out, close its window or run a
        // destructor. What is left of the run is what the service holds.
        killed.Signal(SIGKILL);
        // The end is reported the way a shell does it, 128 plus the signal number, here 128 + 9 =
        // 137. Waiting for it ensures that the first console is gone before the next one starts.
        EXPECT_EQ(killed.Wait(10000), 128 + SIGKILL);
    }

    // A console started again resumes them in preset mode and follows them to the end.
    hvktest::ChildProcess resumed;
    // This console gets no computer passwords, just the administrator's: it has to find the two
    // computers and their accounts through the service.
    ASSERT_TRUE(resumed.Start({self, "--gtest_filter=PushInstallLoopbackChild.ResumesAfterStart"},
                              {{kRoleVariable, "resumed"}, {kServiceVariable, service}}));
    resumed.SendLine(Utf16ToUtf8(system.AdminPassword()));
    ASSERT_EQ(resumed.WaitForLine("READY", 60000), "READY");
    // The line is put together by the child's timer: the number of rows, the sorted names and the
    // indexes of the hidden columns. WaitForLine is given its first word and returns the whole
    // line.
    EXPECT_EQ(resumed.WaitForLine("SHOWN", 120000), "SHOWN 2 TARGET83 TARGET84 columns 3 4 7 hidden");
    // The texts after << are built just when the comparison fails, so a passing run neither waits
    // for more output nor reads the logs.
    EXPECT_EQ(resumed.WaitForLine("END", 600000), "END TARGET83 ok TARGET84 ok")
        << resumed.ReadOutput(1000) << InstallTrail(system, options.installTargetsRoot);
    EXPECT_EQ(resumed.Wait(60000), 0) << resumed.ReadOutput(1000);
}

TEST(PushInstallLoopbackChild, KilledDuringARun)
{
    if (Role() != "killed") {
        GTEST_SKIP() << "a child console of the loopback test";
    }
    ASSERT_TRUE(ChildLogin());
    std::string password83;
    std::string password84;
    // ChildLogin has taken the first line of the input; these are the second and third.
    std::getline(std::cin, password83);
    std::getline(std::cin, password84);
    // std::endl flushes, which a pipe needs: the parent is blocked until it sees this line.
    std::cout << "READY" << std::endl;
    CPushInstallWnd w(nullptr, false);
    w.show();
    w.AddComputer({"TARGET83", kAccount, QString::fromStdString(password83), QString()});
    w.AddComputer({"TARGET84", kAccount, QString::fromStdString(password84), QString()});
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return ClientInfoDone(w); }, 180000));
    // The INFO lines are for whoever reads the output of a failed run; the parent waits for
    // RUNNING, which comes after them.
    for (const char* name : {"TARGET83", "TARGET84"}) {
        std::cout << "INFO " << name << " " << Cell(w, name, PI_COL_STATE).toStdString() << " "
                  << w.Table()->item(RowOf(w, name), PI_COL_STATE)->toolTip().toStdString() << std::endl;
    }
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (RowsInstalling(w) > 0) {
            // Stopped at the first hit, so RUNNING is printed once.
            watch.stop();
            std::cout << "RUNNING" << std::endl;
        }
    });
    watch.start(100);
    QTimer::singleShot(0, [&] { hvktest::UserClick(w.ProceedButton()); });
    // The condition is never true, so this does nothing but keep events going: the click on
    // Proceed is handled here, and so is the timer that prints RUNNING. If nobody kills the
    // process, it ends by itself after ten minutes.
    hvktest::ProcessUntil([] { return false; }, 600000);  // ended by the test
}

TEST(PushInstallLoopbackChild, ResumesAfterStart)
{
    if (Role() != "resumed") {
        GTEST_SKIP() << "a child console of the loopback test";
    }
    ASSERT_TRUE(ChildLogin());
    std::cout << "READY" << std::endl;
    // Starts from empty hooks, so the ones set by the next line are all that the resume can use.
    GetNavigationHooks() = NavigationHooks();
    InstallPushInstallHooks();
    QTimer watch;
    // The resume creates its window itself and gives the test no pointer to it, so the timer looks
    // for it among the top-level widgets. It must be running before the hook is called.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* w = qobject_cast<CPushInstallWnd*>(top);
            if (!w || !w->isVisible()) {
                continue;
            }
            watch.stop();
            QStringList machines;
            for (int row = 0; row < w->Table()->rowCount(); ++row) {
                machines << w->Table()->item(row, PI_COL_MACHINE)->text();
            }
            // Sorted, so the line the parent compares doesn't depend on the order in which the
            // service lists the computers.
            machines.sort();
            QStringList hidden;
            for (int column = 0; column < PI_COLUMN_COUNT; ++column) {
                if (w->Table()->isColumnHidden(column)) {
                    hidden << QString::number(column);
                }
            }
            std::cout << "SHOWN " << machines.size() << " " << machines.join(' ').toStdString() << " columns "
                      << hidden.join(' ').toStdString() << " hidden" << std::endl;
        }
    });
    watch.start(50);
    // Registered before the resume, which is what opens the window. The handler reads the results,
    // prints them and confirms the window, so that the hook can return.
    hvktest::OnNextModal(
        [](CQFPopWnd* popup) {
            auto* w = static_cast<CPushInstallWnd*>(popup);
            QStringList outcome;
            // A fixed order of names, whichever computer finished first, keeps the END line
            // comparable as a whole.
            for (const QString& name : {QStringLiteral("TARGET83"), QStringLiteral("TARGET84")}) {
                // Anything not listed as succeeded counts as failed, also a computer missing from
                // both lists; its state and details are then printed ahead of END.
                const bool ok = w->Succeeded().contains(name);
                outcome << name << (ok ? "ok" : "failed");
                if (!ok) {
                    std::cout << "FAILED " << name.toStdString() << " " << Cell(*w, name, PI_COL_STATE).toStdString()
                              << " " << Cell(*w, name, PI_COL_DETAILS).toStdString() << std::endl;
                }
            }
            std::cout << "END " << outcome.join(' ').toStdString() << std::endl;
            hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CONFIRM));
        },
        600000);
    GetNavigationHooks().resumePushInstall(nullptr);
    // The hooks are global to the process, so they are emptied again once the resume has returned.
    GetNavigationHooks() = NavigationHooks();
    CUIPublic* shared = CUIPublic::GetInstance();
    COvAutoPtr<IUINodeMgr> nodeMgr(shared->GetNodeMgr());
    // Logs out while the message centre still runs, and stops that before the shared object is
    // released.
    nodeMgr->Logout();
    shared->StopMsgCenter();
    // GetInstance was called twice in this process's test code, in ChildLogin and just above, and
    // ChildLogin doesn't release its own; the two calls here match them.
    shared->Release();
    shared->Release();
}
