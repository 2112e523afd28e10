// The areas of the console that fill the right-hand container's factories and the
// navigation's hooks, and the login window's network browser. An area not listed here keeps
// its placeholder page.
#include "ComputerAddWnd.h"
#include "ConsoleMain.h"
#include "Groups.h"
#include "LocalEnumWnd.h"
#include "Logs.h"
#include "PushInstallHooks.h"
#include "PushInstallServices.h"
#include "PushInstallTexts.h"
#include "ServerLoginWnd.h"
#include "TaskSourcePages.h"
#include "Tasks.h"
#include "TextBuffers.h"
#include "TxtImportWnd.h"

namespace {

// The network browser in this computer's view, one computer: its name, or an empty text.
QString BrowseForServer(QWidget* parent)
{
    auto* browser = new CLocalEnumWnd(false, true, parent);
    QString chosen;
    if (browser->Run() == CQFPopWnd::BTN_CONFIRM) {
        const QVector<_Host_Net_Info> hosts = browser->GetCheckedHosts();
        if (!hosts.isEmpty()) {
            chosen = FieldText(hosts.first().Name);
        }
    }
    // The browser releases itself once its workers have ended.
    browser->StartCloseTimer();
    return chosen;
}

// The Groups area's add-computer window in row-entry mode, for a row of the remote
// installation: the typed or browsed computer and its account, nothing sent.
bool EnterInstallComputer(QWidget* parent, PushInstallNewComputer* out)
{
    CComputerAddWnd window(true, parent);
    if (window.Run() != CQFPopWnd::BTN_CONFIRM) {
        return false;
    }
    const _Host_Net_Info host = window.GetHostInfo();
    out->machine = FieldText(host.Name).trimmed();
    out->userName = window.GetUserName().trimmed();
    out->password = window.GetPassword();
    out->description = ProductDescription(host.KVReleaseVersion, FieldText(host.KVVersion));
    return true;
}

// The Groups area's text-file window: the chosen file after Import, else empty.
QString ChooseInstallListFile(QWidget* parent)
{
    CTxtImportWnd window(parent);
    return window.Run() == CQFPopWnd::BTN_OK ? window.GetFilePath() : QString();
}

}  // namespace

void InstallConsolePages()
{
    InstallLogsPage();
    InstallGroupsPage();
    InstallTaskEditor();
    InstallTaskSources();
    InstallPushInstallHooks();
    PushInstallAddWindows& addWindows = GetPushInstallAddWindows();
    addWindows.runComputerAdd = &EnterInstallComputer;
    addWindows.runTxtImport = &ChooseInstallListFile;
    CServerLoginWnd::SetServerBrowser(&BrowseForServer);
}
