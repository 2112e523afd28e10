#include "PushInstallHooks.h"

#include <QPointer>

#include "NavigationHooks.h"
#include "PushInstallServices.h"
#include "PushInstallWnd.h"

namespace {

// The window of the navigation while its modal run lasts (GUI thread).
QPointer<CPushInstallWnd>& OpenWindow()
{
    static QPointer<CPushInstallWnd> window;
    return window;
}

}  // namespace

void InstallPushInstallHooks()
{
    NavigationHooks& hooks = GetNavigationHooks();
    hooks.runPushInstall = [](QWidget* parent) {
        auto* window = new CPushInstallWnd(parent, false);
        OpenWindow() = window;
        window->Run();
        OpenWindow() = nullptr;
        delete window;
    };
    hooks.closePushInstallSettings = [] {
        if (OpenWindow()) {
            OpenWindow()->CloseSettingsWnd();
        }
    };
    hooks.resumePushInstall = [](QWidget* parent) {
        // Every start comes here: the window (a table and its widgets) is built only when
        // there is something to resume, not to be dropped unseen.
        if (!HasPushInstallsToResume()) {
            return;
        }
        CPushInstallWnd window(parent, true);
        window.StartInstall();
    };
}
