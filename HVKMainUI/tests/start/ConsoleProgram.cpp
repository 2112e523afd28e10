/*
 * Runs the console program PLX under test as a process of its own and drives it from outside
 * through an X display. A ProgramFolder is made first and supplies the environment StartConsole
 * passes on; WaitForWindow then finds a window of that process by its size, and the typing,
 * clicking and picture helpers act on the XWindow it returns. Suites share one ConsoleSystem and
 * one PrivateDisplay through static pointers, which OpenSuite has to set before a test's SetUp
 * runs.
 */
#include "ConsoleProgram.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "BaseWin.h"
#include "hvktest/Modules.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

namespace fs = std::filesystem;

namespace consoletest {

// Windows are told apart by exact size alone, so each of these must match what PLX shows at scale
// 1.0 and differ from the others.
const QSize kSplashSize(560, 340);
const QSize kLoginSize(650, 445);
const QSize kMainSize(1175, 832);

bool ProgramFolder::Make(const std::string& mgrConfig, const std::map<std::string, std::string>& replacedModules,
                         std::string& why)
{
    // One error code runs through the steps below. A filesystem call that succeeds clears it, so
    // each later step runs only while it is clear; otherwise a success would wipe out an earlier
    // failure. A failed create_directories needs no check of its own, for the copy into the
    // missing folder then fails.
    const std::string bin = hvktest::BinFolder();
    const std::string base = fs::path(bin).parent_path().string();
    std::error_code error;
    const std::string programs = m_root.Path() + "/bin";
    fs::create_directories(programs, error);
    fs::copy_file(bin + "/PLX", programs + "/PLX", error);
    if (!error) {
        fs::create_symlink(bin + "/libhvk_process.so", programs + "/libhvk_process.so", error);
    }
    if (!error) {
        fs::copy_file(bin + "/uxmeter.ini", programs + "/uxmeter.ini", error);
    }
    // These trees lie beside the program's folder, not in it, and the copy keeps that arrangement.
    for (const char* tree : {"res", "lang", "string"}) {
        if (!error) {
            fs::copy(base + "/" + tree, m_root.Path() + "/" + tree, fs::copy_options::recursive, error);
        }
    }
    if (error || !hvktest::WriteTextFile(programs + "/MgrConfig.ini", mgrConfig) ||
        !hvktest::LinkModules(bin, Modules(), replacedModules)) {
        why = "the program folder cannot be made: " + error.message();
        return false;
    }
    for (const char* folder : {"/data", "/config", "/runtime", "/home"}) {
        if (!hvktest::MakePrivateFolders(m_root.Path() + folder)) {
            why = "the console's folders cannot be made";
            return false;
        }
    }
    return true;
}

std::map<std::string, std::string> ProgramFolder::Environment(const std::string& display) const
{
    return {{"DISPLAY", display},
            {"QT_QPA_PLATFORM", "xcb"},
            {"HVK_COMMON_APPDATA", Data()},
            {"XDG_CONFIG_HOME", Config()},
            {"XDG_RUNTIME_DIR", m_root.Path() + "/runtime"},
            {"HOME", m_root.Path() + "/home"},
            {"HVK_MODULE_DIR", Modules()},
            {"HVK_SCREENSHOT_DIR", ""},
            {"HVK_NAMES_FILE", ""},
            {"HVK_MC_ROLE", ""},
            {"HVK_MC_SOURCE_ADDRESS", ""},
            {"HVK_MC_LISTEN_PORT", ""},
            {"HVK_MC_LISTEN_ADDRESS", ""},
            {"HVK_MC_DATA_FOLDER", ""},
            {"HVK_MC_IDENTITY_FOLDER", ""}};
}

// The error code is new for each folder, so one that cannot be read adds nothing and does not keep
// the other from being listed. The order of the files is whatever the directory iteration yields.
std::vector<std::string> ProgramFolder::WrittenFiles() const
{
    std::vector<std::string> files;
    for (const std::string& folder : {Data(), Config()}) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
             it.increment(error)) {
            if (it->is_regular_file()) {
                files.push_back(it->path().string());
            }
        }
    }
    return files;
}

// Reads the files anew at each call, so it can be polled while the console runs. Text of different
// files is joined in listing order, not by time.
std::string ProgramFolder::Logs() const
{
    std::string text;
    for (const std::string& file : WrittenFiles()) {
        if (file.find("/Logs/") != std::string::npos) {
            text += hvktest::ReadTextFile(file);
        }
    }
    return text;
}

std::string MgrConfig(uint16_t servicePort, const std::string& sourceAddress)
{
    return "[net]\nserverPort=" + std::to_string(servicePort) + "\n\n[msgcenter]\nRole=console\nSourceAddress=" +
           sourceAddress + "\n";
}

bool StartConsole(hvktest::ChildProcess& process, const ProgramFolder& folder, const PrivateDisplay& display,
                  const std::string& log, const std::map<std::string, std::string>& extra)
{
    hvktest::ChildOptions options;
    options.outputFile = log;
    options.inputPipe = false;
    options.ownProcessGroup = true;
    std::map<std::string, std::string> environment = folder.Environment(display.Name());
    // Assigned after the folder's own variables, so an extra one of the same name wins.
    for (const auto& [name, value] : extra) {
        environment[name] = value;
    }
    return process.Start({folder.Program()}, environment, options);
}

// An empty id in the result means failure: the time ran out or the process ended.
XWindow WaitForWindow(const PrivateDisplay& display, hvktest::ChildProcess& process, const QSize& size, int ms)
{
    XWindow found;
    hvktest::WaitUntil(
        [&] {
            for (const XWindow& window : display.WindowsOf(process.Pid())) {
                if (window.geometry.size() == size) {
                    found = window;
                    return true;
                }
            }
            // A process that has ended will show no window, so the wait stops at once instead of
            // using up its time.
            return !process.Running();
        },
        ms, 100);
    return found;
}

void TypeLogin(const PrivateDisplay& display, const XWindow& login, const std::string& server, const std::string& user,
               const std::string& password, bool withServer, bool tickAutomatic)
{
    // Selects and deletes what the field holds before typing, so remembered text is replaced and
    // not added to.
    auto field = [&](int x, int y, const std::string& text) {
        display.Click(login.id, x, y);
        display.Key(login.id, "ctrl+a BackSpace");
        display.Type(login.id, text);
    };
    if (withServer) {
        field(250, 71, server);
    }
    field(200, 118, user);
    // With the server typed, everything below the user field is expected 20 pixels lower: the
    // password at y 184 instead of 164, the automatic box at 227 instead of 207.
    const int hint = withServer ? 20 : 0;
    field(200, 164 + hint, password);
    if (tickAutomatic) {
        display.Click(login.id, 240, 207 + hint);
    }
    display.Click(login.id, 474, 414);
}

// Asks a window that is never shown for its layout at the main window's size. This agrees with PLX
// only while both use the same scale, which SetUp fixes at 1.0, and it needs a running
// QApplication.
QPoint TitleButton(int id)
{
    CBaseWin probe;
    probe.resize(kMainSize);
    return probe.CurrentLayout().buttons.value(id).center();
}

// Cut from the whole screen at the geometry recorded when the window was found: anything lying
// over the window is in the picture, and a window moved since is missed.
QImage Picture(const PrivateDisplay& display, const XWindow& window)
{
    const QImage screen = display.Screen();
    return screen.isNull() ? QImage() : screen.copy(window.geometry);
}

bool WaitForPicture(const PrivateDisplay& display, const XWindow& window,
                    const std::function<bool(const QImage&)>& holds, int ms)
{
    return hvktest::WaitUntil(
        [&] {
            const QImage picture = Picture(display, window);
            return !picture.isNull() && holds(picture);
        },
        ms, 100);
}

bool WaitUntilDrawn(const PrivateDisplay& display, const XWindow& window, int ms)
{
    QImage before;
    return hvktest::WaitUntil(
        [&] {
            const QImage now = Picture(display, window);
            // Drawn means two looks in a row are equal and the corner differs from the centre,
            // which rules out a window still filled with one colour. The first look never passes,
            // as there is nothing to compare it with.
            const bool settled = !now.isNull() && now == before && now.pixel(0, 0) != now.pixel(now.width() / 2, now.height() / 2);
            before = now;
            return settled;
        },
        ms, 300);
}

// May click several times, so the point must bear a repeated click. With ms at 40000 and no
// reaction, clicks come at about 0, 15 and 30 seconds, and the last wait is cut to the 10 seconds
// left.
bool ClickUntil(const PrivateDisplay& display, const XWindow& window, QPoint point,
                const std::function<bool()>& reacted, int ms)
{
    // Long enough for a loaded machine to answer a click that was taken; a second click then
    // only comes to a window that let the first one pass.
    constexpr int kClickAgainMs = 15000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (int click = 1;; ++click) {
        display.Click(window.id, point.x(), point.y());
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return reacted();
        }
        if (hvktest::WaitUntil(reacted, static_cast<int>(std::min<long long>(left, kClickAgainMs)), 100)) {
            if (click > 1) {
                std::printf("the click at %d,%d took at the %d. attempt\n", point.x(), point.y(), click);
            }
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
}

int DarkPixels(const QImage& picture, const QRect& area)
{
    int dark = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // Dark means all three channels are below 110: the title band's (60, 67, 75) counts, a
            // pure red does not.
            dark += qRed(pixel) < 110 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
        }
    }
    return dark;
}

hvktest::ConsoleSystem* ConsoleProgramSuite::s_system = nullptr;
PrivateDisplay* ConsoleProgramSuite::s_display = nullptr;

void ConsoleProgramSuite::OpenSuite(const hvktest::ConsoleSystemOptions& options)
{
    s_system = new hvktest::ConsoleSystem(options);
    s_display = new PrivateDisplay();
}

// Clearing the pointers makes SetUp fail cleanly in a later suite that did not call OpenSuite,
// rather than use deleted objects.
void ConsoleProgramSuite::TearDownTestSuite()
{
    delete s_display;
    s_display = nullptr;
    delete s_system;
    s_system = nullptr;
}

void ConsoleProgramSuite::SetUp()
{
    ASSERT_TRUE(s_display && s_display->Started()) << "no Xvfb display";
    // A base window of the test measures where PLX draws its title buttons.
    CBaseWin::SetScaleForTests(1.0);
}

}  // namespace consoletest
