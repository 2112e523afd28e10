// The windows of other areas that the left navigation opens: the task wizard (NEW TASK) and
// the remote-installation window (REMOTE INSTALLATION, and its resume after start-up). Those areas fill the hooks once at
// start-up; an empty hook opens nothing.
#pragma once

#include <QString>
#include <functional>

class QWidget;

struct NavigationHooks {
    // The task wizard for a new task (empty task id, computer id and computer name, backup
    // kind 0) over parent, run modally; gives its result (4 when a task was saved) and sets
    // taskId to the saved task's id.
    std::function<int(QWidget* parent, QString* taskId)> runNewTaskWizard;
    // The remote-installation window with an empty list (preset 0) over parent, run
    // modally and destroyed when its run returns.
    std::function<void(QWidget* parent)> runPushInstall;
    // While that window runs: ends the modal run of its installation-settings window.
    std::function<void()> closePushInstallSettings;
    // The remote-installation window in preset mode over parent (the main window, once after
    // its first refresh): resumes the installations still running and returns when they end;
    // with none it shows nothing and returns at once.
    std::function<void(QWidget* parent)> resumePushInstall;
};

// The process-wide hooks (GUI thread).
NavigationHooks& GetNavigationHooks();
