// What the remote-installation windows take from the rest of the console: the deployment
// manager (from the console's shared object; tests put their own in place) and the two add
// windows of the Groups area that the "Add Computer to List" menu opens (that area fills
// them; an empty one opens nothing).
#pragma once

#include <QString>
#include <functional>

class IUIDeployMgr;
class QWidget;

// One reference for the caller, or null when none is bound.
IUIDeployMgr* TakePushInstallDeployMgr();
// Tests: where TakePushInstallDeployMgr asks instead (it adds the caller's reference
// itself); an empty function goes back to the shared object.
void SetPushInstallDeployMgrSource(std::function<IUIDeployMgr*()> source);
// Whether the deployment manager holds installations a start-up should resume (its list, or
// the service's when it holds none); false without a manager or when the list cannot be read.
bool HasPushInstallsToResume();

// A computer typed or browsed in the add-computer window.
struct PushInstallNewComputer {
    QString machine;      // name or address, at most 127 characters
    QString userName;
    QString password;
    QString description;  // the installed product of a browsed computer, else empty
};

struct PushInstallAddWindows {
    // The add-computer window (mode 1) over parent, run modally: true after OK with *out.
    std::function<bool(QWidget* parent, PushInstallNewComputer* out)> runComputerAdd;
    // The text-file window over parent, run modally: the chosen file after OK, else empty.
    std::function<QString(QWidget* parent)> runTxtImport;
};
// The process-wide set (GUI thread).
PushInstallAddWindows& GetPushInstallAddWindows();
