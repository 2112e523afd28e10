// The areas of the console that fill the right-hand container's factories and the
// navigation's hooks, and the login window's network browser. An area not listed here keeps
// its placeholder page.
#include "ConsoleMain.h"
#include "LocalEnumWnd.h"
#include "Logs.h"
#include "ServerLoginWnd.h"
#include "TextBuffers.h"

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

}  // namespace

void InstallConsolePages()
{
    InstallLogsPage();
    CServerLoginWnd::SetServerBrowser(&BrowseForServer);
}
