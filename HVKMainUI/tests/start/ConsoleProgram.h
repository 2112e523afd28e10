// What the tests of the console program PLX as a user starts it share: its program folder
// (PLX and its files as an installation lays them out, its own data and configuration), its
// start on an X display of the test's own, its windows found by their sizes, the typed
// login and the points of the main window's title buttons.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PrivateDisplay.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"

namespace consoletest {

// The bound of a wait on the console's answer to input: it only ends a failure, and a
// loaded machine can be slow to answer.
constexpr int kAnswerMs = 120000;

extern const QSize kSplashSize;
extern const QSize kLoginSize;
extern const QSize kMainSize;

class ProgramFolder {
public:
    // PLX copied, its files beside it, the modules linked (replacedModules: name → file).
    bool Make(const std::string& mgrConfig, const std::map<std::string, std::string>& replacedModules,
              std::string& why);
    std::string Program() const { return m_root.Path() + "/bin/PLX"; }
    std::string Modules() const { return m_root.Path() + "/modules"; }
    std::string Data() const { return m_root.Path() + "/data"; }
    std::string Config() const { return m_root.Path() + "/config"; }
    // The program's environment on that display.
    std::map<std::string, std::string> Environment(const std::string& display) const;
    // Every file the console wrote: its logs and its configuration.
    std::vector<std::string> WrittenFiles() const;
    // The text of its logs.
    std::string Logs() const;

private:
    hvktest::TempFolder m_root{"hvk-console-program-"};
};

// The console's "MgrConfig.ini": the service's port and the console's source address.
std::string MgrConfig(uint16_t servicePort, const std::string& sourceAddress);
// PLX of the folder on the display, in a process group of its own, its output into log;
// extra: environment over the folder's.
bool StartConsole(hvktest::ChildProcess& process, const ProgramFolder& folder, const PrivateDisplay& display,
                  const std::string& log, const std::map<std::string, std::string>& extra = {});
// The first visible window of the process with that size, within ms (none when the process
// ended first).
XWindow WaitForWindow(const PrivateDisplay& display, hvktest::ChildProcess& process, const QSize& size, int ms);
// Login: server (when withServer), user and password typed into their fields where the
// 650 x 445 window lays them out (the first login's hint under the user name moves the rest
// 20 pixels down), "Automatic login" ticked when asked (it ticks "Remember password"), OK.
void TypeLogin(const PrivateDisplay& display, const XWindow& login, const std::string& server, const std::string& user,
               const std::string& password, bool withServer, bool tickAutomatic);
// A point of a title button of the main window, in its own coordinates.
QPoint TitleButton(int id);

// What the window shows now (its part of the screen; null when the screen cannot be read).
QImage Picture(const PrivateDisplay& display, const XWindow& window);
// Looks at the window's picture until holds(picture), within ms.
bool WaitForPicture(const PrivateDisplay& display, const XWindow& window,
                    const std::function<bool(const QImage&)>& holds, int ms);
// Until the window is drawn: not one colour, and the same in two looks a moment apart (a
// window still filling changes between them). False when it did not settle within ms.
bool WaitUntilDrawn(const PrivateDisplay& display, const XWindow& window, int ms);
// Clicks the point of the window until reacted() holds. A window that was not ready for
// the click (its page still coming, a busy machine) gets it again after a while, so use it
// for clicks that may come twice (choosing a page, opening a menu); false when none took
// within ms.
bool ClickUntil(const PrivateDisplay& display, const XWindow& window, QPoint point,
                const std::function<bool()>& reacted, int ms);
// The pixels of the area that are dark (text), counted.
int DarkPixels(const QImage& picture, const QRect& area);

// A suite over one loopback system and one X display of its own.
class ConsoleProgramSuite : public ::testing::Test {
protected:
    // The system (not started) and the display.
    static void OpenSuite(const hvktest::ConsoleSystemOptions& options);
    static void TearDownTestSuite();
    // The display is there, and PLX's title buttons are measured at scale 1.
    void SetUp() override;

    static hvktest::ConsoleSystem* s_system;
    static PrivateDisplay* s_display;
};

}  // namespace consoletest
