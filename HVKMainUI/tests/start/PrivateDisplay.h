// An X display of the test's own for the console programs it starts: Xvfb on a display
// number it chose itself (see hvktest/XServer.h), its screen read back from the frame buffer file Xvfb keeps (-fbdir), its windows
// found and driven through xdotool and listed in stacking order through xwininfo.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <string>
#include <vector>

#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"

namespace consoletest {

struct XWindow {
    std::string id;  // as xdotool and xwininfo print it (decimal)
    QRect geometry;
};

class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();

    bool Started() const { return m_started; }
    // ":<number>"
    std::string Name() const { return ":" + std::to_string(m_display); }

    // The whole screen as it shows now.
    QImage Screen() const;
    // What the X server has written (for a failure's message: a display that went away).
    std::string ServerLog() const;
    // The visible windows of a process (by its pid), as xdotool finds them.
    std::vector<XWindow> WindowsOf(int pid) const;
    // The visible windows of a window class.
    std::vector<XWindow> WindowsOfClass(const std::string& windowClass) const;
    // The top-level windows, bottom first (the stacking order).
    std::vector<std::string> StackingOrder() const;

    // xdotool with the arguments; its output.
    std::string Tool(const std::vector<std::string>& arguments) const;
    // Focuses the window and types the text (keys as xdotool names them with Key).
    void Type(const std::string& window, const std::string& text) const;
    void Key(const std::string& window, const std::string& keys) const;
    // A click at a point of the window.
    void Click(const std::string& window, int x, int y) const;

private:
    std::vector<XWindow> Found(const std::vector<std::string>& search) const;

    hvktest::TempFolder m_folder{"hvk-console-display-"};
    hvktest::ChildProcess m_server;
    int m_display = -1;
    bool m_started = false;
};

// Program output of a command run to its end.
std::string RunForOutput(const std::vector<std::string>& argv, const std::string& display);

}  // namespace consoletest
