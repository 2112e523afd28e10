// The console program PLX as a user starts it, against real processes on loopback:
// hvk-service and two agents (127.0.15.0/24, ports from 53500), PLX copied into a program
// folder of its own (its MgrConfig.ini, res/ and language folders beside it, the modules
// through HVK_MODULE_DIR) on an X display of the test's own. The test types and clicks
// through xdotool and reads the screen back: splash, typed login, main window, a second
// start, the automatic login of the next start, log off, a refused password, a password
// change and the switch to Chinese; and a start without the message centre module.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QColor>
#include <QImage>
#include <filesystem>
#include <memory>

#include "BaseWin.h"
#include "KstString.h"
#include "ConsoleProgram.h"
#include "PrivateDisplay.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

namespace fs = std::filesystem;
using consoletest::PrivateDisplay;
using consoletest::XWindow;
using consoletest::ProgramFolder;
using consoletest::kLoginSize;
using consoletest::kMainSize;
using consoletest::kSplashSize;
using consoletest::kAnswerMs;

namespace {

const QSize kPasswordSize(650, 440);
// A sanitized console that starts and logs in beside a busy suite can take a minute to show a
// window; the waits end on the window, so the bound only limits a failure.
constexpr int kStartMs = 90000;

QString ScreenshotFolder() { return QStringLiteral(HVK_SCREENSHOT_FOLDER); }

class ConsoleStart : public consoletest::ConsoleProgramSuite {
protected:
    static void SetUpTestSuite()
    {
        hvktest::ConsoleSystemOptions options;
        options.tag = "console-start";
        options.serviceAddress = "127.0.15.1";
        options.consoleAddress = "127.0.15.2";
        options.agents = {{"START-PC1", "127.0.15.11"}, {"START-PC2", "127.0.15.12"}};
        options.firstPort = 53500;
        OpenSuite(options);
    }

    void SetUp() override
    {
        ConsoleProgramSuite::SetUp();
        QDir().mkpath(ScreenshotFolder());
    }

    std::string MgrConfig() const { return consoletest::MgrConfig(s_system->ServicePort(), "127.0.15.2"); }

    bool StartConsole(hvktest::ChildProcess& process, const ProgramFolder& folder, const std::string& log)
    {
        return consoletest::StartConsole(process, folder, *s_display, log);
    }
    static XWindow WaitForWindow(hvktest::ChildProcess& process, const QSize& size, int ms)
    {
        return consoletest::WaitForWindow(*s_display, process, size, ms);
    }
    static bool SaveScreen(const XWindow& window, const QString& name)
    {
        const QImage screen = s_display->Screen();
        return !screen.isNull() && screen.copy(window.geometry).save(ScreenshotFolder() + "/" + name + ".png");
    }
    static QPoint TitleButton(int id) { return consoletest::TitleButton(id); }
    static void TypeLogin(const XWindow& login, const std::string& user, const std::string& password,
                          bool withServer, bool tickAutomatic)
    {
        consoletest::TypeLogin(*s_display, login, s_system->ServiceAddress(), user, password, withServer,
                               tickAutomatic);
    }
    // The main menu (title button 1), once it has popped up, then keys through it.
    static void MenuKeys(hvktest::ChildProcess& console, const XWindow& main, const std::string& keys,
                         XWindow* shown = nullptr)
    {
        const QPoint menu = TitleButton(BASE_BTN_MENU);
        XWindow popup;
        ASSERT_TRUE(consoletest::ClickUntil(
            *s_display, main, menu,
            [&] {
                for (const XWindow& window : s_display->WindowsOf(console.Pid())) {
                    if (window.id != main.id) {
                        popup = window;
                        return true;
                    }
                }
                return false;
            },
            kAnswerMs))
            << "the main menu did not pop up";
        consoletest::WaitUntilDrawn(*s_display, popup, kAnswerMs);
        s_display->Key(main.id, keys);
        if (shown) {
            *shown = popup;
        }
    }
    static bool Drawn(const XWindow& window) { return consoletest::WaitUntilDrawn(*s_display, window, kAnswerMs); }
    // The refusal of a login: its red line under the check boxes.
    static bool ShowsRefusal(const QImage& login)
    {
        int red = 0;
        for (int y = 230; y < 262 && y < login.height(); ++y) {
            for (int x = 0; x < login.width(); ++x) {
                const QColor colour = login.pixelColor(x, y);
                red += colour.red() > 180 && colour.green() < 90 && colour.blue() < 90;
            }
        }
        return red > 30;
    }
    // A click on the close button until the program has ended.
    static bool CloseUntilEnded(hvktest::ChildProcess& console, const XWindow& main)
    {
        return consoletest::ClickUntil(*s_display, main, TitleButton(BASE_BTN_CLOSE),
                                       [&] { return !console.Running(); }, kAnswerMs);
    }

};

std::string U8(const std::u16string& text) { return Utf16ToUtf8(text); }

TEST_F(ConsoleStart, FromTheFirstStartToTheLanguageSwitch)
{
    std::string why;
    ASSERT_TRUE(s_system->Start(why)) << why;
    hvktest::ConsoleSession session(*s_system);
    ASSERT_TRUE(session.Open(why)) << why;

    ProgramFolder folder;
    ASSERT_TRUE(folder.Make(MgrConfig(), {}, why)) << why;
    const std::string user = U8(s_system->AdminUser());
    const std::string password = U8(s_system->AdminPassword());
    const std::string log = folder.Data() + "/plx-output.log";

    // First start: the splash, then the login window, typed.
    auto first = std::make_unique<hvktest::ChildProcess>();
    ASSERT_TRUE(StartConsole(*first, folder, log));
    const XWindow splash = WaitForWindow(*first, kSplashSize, kStartMs);
    ASSERT_FALSE(splash.id.empty()) << "no splash: " << hvktest::ReadTextFile(log) << "the X server's log:\n"
                                    << s_display->ServerLog();
    EXPECT_TRUE(SaveScreen(splash, "console_start_splash"));
    const XWindow login = WaitForWindow(*first, kLoginSize, kStartMs);
    ASSERT_FALSE(login.id.empty()) << hvktest::ReadTextFile(log);
    ASSERT_TRUE(Drawn(login)) << "the login window was never drawn";
    EXPECT_TRUE(SaveScreen(login, "console_start_login"));
    TypeLogin(login, user, password, true, true);

    XWindow main = WaitForWindow(*first, kMainSize, kStartMs);
    ASSERT_FALSE(main.id.empty()) << folder.Logs();
    EXPECT_TRUE(hvktest::WaitUntil(
        [&] { return folder.Logs().find("main window: 1 groups listed") != std::string::npos; }, 20000))
        << folder.Logs();
    EXPECT_TRUE(Drawn(main));
    EXPECT_TRUE(SaveScreen(main, "console_start_main_window"));

    // A second start raises the first console's window above another one and ends.
    hvktest::ChildProcess cover;
    ASSERT_TRUE(cover.Start({"/usr/bin/xmessage", "-geometry", "1600x1200+0+0", "cover"},
                            {{"DISPLAY", s_display->Name()}}, false));
    std::string coverId;
    ASSERT_TRUE(hvktest::WaitUntil(
        [&] {
            const std::vector<XWindow> windows = s_display->WindowsOfClass("Xmessage");
            coverId = windows.empty() ? std::string() : windows.front().id;
            return !coverId.empty();
        },
        10000));
    auto above = [&] {
        const std::vector<std::string> order = s_display->StackingOrder();
        const auto mainAt = std::find(order.begin(), order.end(), main.id);
        const auto coverAt = std::find(order.begin(), order.end(), coverId);
        return mainAt != order.end() && coverAt != order.end() && mainAt > coverAt;
    };
    // Each wait ends on its event; the deadlines only bound a failure (a sanitized start on a
    // loaded machine takes more than a few seconds).
    ASSERT_TRUE(hvktest::WaitUntil([&] { return !above(); }, 30000));
    {
        hvktest::ChildProcess second;
        ASSERT_TRUE(StartConsole(second, folder, log));
        EXPECT_EQ(second.Wait(60000), 0);
    }
    EXPECT_TRUE(hvktest::WaitUntil(above, 30000));
    EXPECT_NE(folder.Logs().find("a second start raised the console's window"), std::string::npos);
    cover.Stop();

    // Closed through its title button: the program ends.
    EXPECT_TRUE(CloseUntilEnded(*first, main));
    EXPECT_EQ(first->Wait(20000), 0) << hvktest::ReadTextFile(log);

    // The next start logs in on its own.
    first = std::make_unique<hvktest::ChildProcess>();
    ASSERT_TRUE(StartConsole(*first, folder, log));
    main = WaitForWindow(*first, kMainSize, kStartMs);
    if (main.id.empty()) {
        s_display->Screen().save(ScreenshotFolder() + "/console_start_failed.png");
    }
    ASSERT_FALSE(main.id.empty()) << "exit " << first->Wait(0) << ": " << hvktest::ReadTextFile(log) << folder.Logs();

    // Log off: the login window without automatic login; a wrong password is refused.
    ASSERT_NO_FATAL_FAILURE(MenuKeys(*first, main, "Down Down Down Right Return"));
    XWindow again = WaitForWindow(*first, kLoginSize, kStartMs);
    ASSERT_FALSE(again.id.empty()) << folder.Logs();
    EXPECT_TRUE(hvktest::WaitUntil([&] { return WaitForWindow(*first, kMainSize, 100).id.empty(); }, kAnswerMs))
        << "the main window stayed after the log off";
    ASSERT_TRUE(Drawn(again));
    TypeLogin(again, user, "Wrong-" + password, false, false);
    // The refusal is the red line under the check boxes.
    EXPECT_TRUE(consoletest::WaitForPicture(*s_display, again, ShowsRefusal, kAnswerMs))
        << "no refusal shown in the login window";
    EXPECT_TRUE(WaitForWindow(*first, kMainSize, 100).id.empty());
    EXPECT_FALSE(WaitForWindow(*first, kLoginSize, 100).id.empty());
    EXPECT_TRUE(SaveScreen(again, "console_start_login_refused"));
    TypeLogin(again, user, password, false, false);
    main = WaitForWindow(*first, kMainSize, kStartMs);
    ASSERT_FALSE(main.id.empty()) << folder.Logs();

    // A password change through its window: the next login needs the new password.
    const std::string changed = "New-" + password;
    ASSERT_NO_FATAL_FAILURE(MenuKeys(*first, main, "Down Down Down Right Down Return"));
    const XWindow passwordWindow = WaitForWindow(*first, kPasswordSize, kAnswerMs);
    ASSERT_FALSE(passwordWindow.id.empty());
    ASSERT_TRUE(Drawn(passwordWindow));
    EXPECT_TRUE(SaveScreen(passwordWindow, "console_start_password_window"));
    const std::pair<int, std::string> fields[] = {{104, password}, {151, changed}, {197, changed}};
    for (const auto& [y, text] : fields) {
        s_display->Click(passwordWindow.id, 195, y);
        s_display->Type(passwordWindow.id, text);
    }
    s_display->Click(passwordWindow.id, 474, 409);
    EXPECT_TRUE(hvktest::WaitUntil([&] { return WaitForWindow(*first, kPasswordSize, 100).id.empty(); }, kAnswerMs));
    ASSERT_NO_FATAL_FAILURE(MenuKeys(*first, main, "Down Down Down Right Return"));
    again = WaitForWindow(*first, kLoginSize, kAnswerMs);
    ASSERT_FALSE(again.id.empty());
    ASSERT_TRUE(Drawn(again));
    TypeLogin(again, user, password, false, false);
    EXPECT_TRUE(consoletest::WaitForPicture(*s_display, again, ShowsRefusal, kAnswerMs))
        << "the old password was not refused";
    EXPECT_TRUE(WaitForWindow(*first, kMainSize, 100).id.empty()) << "the old password still logs in";
    TypeLogin(again, user, changed, false, false);
    main = WaitForWindow(*first, kMainSize, kStartMs);
    ASSERT_FALSE(main.id.empty()) << folder.Logs();

    // Settings: Chinese; the main window comes again without a login.
    XWindow menu;
    ASSERT_NO_FATAL_FAILURE(MenuKeys(*first, main, "Down Return", &menu));
    XWindow settings;
    ASSERT_TRUE(hvktest::WaitUntil(
        [&] {
            for (const XWindow& window : s_display->WindowsOf(first->Pid())) {
                if (window.geometry.size() != kMainSize && window.id != menu.id) {
                    settings = window;
                    return true;
                }
            }
            return false;
        },
        kAnswerMs));
    ASSERT_TRUE(Drawn(settings));
    EXPECT_TRUE(SaveScreen(settings, "console_start_settings"));
    // The language list has the focus; Chinese is its last entry. OK at the bottom right.
    s_display->Key(settings.id, "End");
    s_display->Click(settings.id, settings.geometry.width() - 176, settings.geometry.height() - 31);
    const std::string oldMain = main.id;
    EXPECT_TRUE(hvktest::WaitUntil(
        [&] {
            main = WaitForWindow(*first, kMainSize, 100);
            return !main.id.empty() && main.id != oldMain;
        },
        20000));
    EXPECT_TRUE(WaitForWindow(*first, kLoginSize, 100).id.empty());
    EXPECT_NE(hvktest::ReadTextFile(folder.Config() + "/Orvane/HVK/registry.ini").find("zh"), std::string::npos);
    EXPECT_TRUE(Drawn(main));
    EXPECT_TRUE(SaveScreen(main, "console_start_main_window_zh"));
    EXPECT_TRUE(CloseUntilEnded(*first, main));
    const int closed = first->Wait(20000);
    if (closed != 0) {
        s_display->Screen().save(ScreenshotFolder() + "/console_start_close_failed.png");
    }
    EXPECT_EQ(closed, 0) << hvktest::ReadTextFile(log) << folder.Logs();

    // No typed password anywhere the console wrote.
    for (const std::string& file : folder.WrittenFiles()) {
        const std::string text = hvktest::ReadTextFile(file);
        EXPECT_EQ(text.find(password), std::string::npos) << file;
        EXPECT_EQ(text.find(changed), std::string::npos) << file;
    }
}

TEST_F(ConsoleStart, WithoutTheMessageCentreModuleOneErrorBoxAndNoLogin)
{
    ProgramFolder folder;
    std::string why;
    ASSERT_TRUE(folder.Make("[net]\nserverPort=53599\n", {{"HVKInit.so", "/nonexistent/HVKInit.so"}}, why)) << why;
    const std::string log = folder.Data() + "/plx-output.log";
    hvktest::ChildProcess console;
    ASSERT_TRUE(StartConsole(console, folder, log));
    XWindow box;
    ASSERT_TRUE(hvktest::WaitUntil(
        [&] {
            for (const XWindow& window : s_display->WindowsOf(console.Pid())) {
                if (window.geometry.size() != kSplashSize) {
                    box = window;
                    return true;
                }
            }
            return !console.Running();
        },
        30000));
    ASSERT_FALSE(box.id.empty()) << hvktest::ReadTextFile(log);
    EXPECT_NE(box.geometry.size(), kLoginSize);
    ASSERT_TRUE(Drawn(box));
    EXPECT_TRUE(SaveScreen(box, "console_start_no_init_module"));
    EXPECT_EQ(s_display->WindowsOf(console.Pid()).size(), 1u);
    // Its one button, OK, at the bottom right.
    EXPECT_TRUE(consoletest::ClickUntil(*s_display, box, QPoint(box.geometry.width() - 70, box.geometry.height() - 36),
                                        [&] { return !console.Running(); }, kAnswerMs));
    EXPECT_EQ(console.Wait(20000), 0) << hvktest::ReadTextFile(log);
}

TEST_F(ConsoleStart, SigTermAtTheLoginWindowEndsWithStatusZero)
{
    ProgramFolder folder;
    std::string why;
    ASSERT_TRUE(folder.Make("[net]\nserverPort=53599\n", {}, why)) << why;
    const std::string log = folder.Data() + "/plx-output.log";
    hvktest::ChildProcess console;
    ASSERT_TRUE(StartConsole(console, folder, log));
    ASSERT_FALSE(WaitForWindow(console, kLoginSize, kStartMs).id.empty())
        << hvktest::ReadTextFile(log) << "the X server's log:\n" << s_display->ServerLog();
    console.Signal(SIGTERM);
    EXPECT_EQ(console.Wait(20000), 0) << hvktest::ReadTextFile(log);
}

}  // namespace
