#include "PushInstallHooks.h"

#include <QPointer>

#include "NavigationHooks.h"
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
        CPushInstallWnd window(parent, true);
        window.StartInstall();
    };
}
