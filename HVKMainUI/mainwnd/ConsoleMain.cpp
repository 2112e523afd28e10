#include "ConsoleMain.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSize>
#include <QTranslator>
#include <QVariant>
#include <memory>

#include "ConsoleConfig.h"
#include "LiveObjects.h"
#include "LoginAccounts.h"
#include "MainWin.h"
#include "ServerLoginWnd.h"
#include "SingleInstance.h"
#include "SplashWin.h"
#include "StartUp.h"
#include "TermSignal.h"
#include "UIPublic.h"
#include "UsageTracker.h"
#include "WeChatQQMgr.h"
#include "WriteLog.h"
#include "facelib/QFBaseSynExecuter.h"
#include "facelib/Util.h"

namespace {

constexpr int kLiveObjectsWaitMs = 200;
// A follow-us download still running at exit gets this long to stop.
constexpr int kFollowUsStopMs = 5000;
const QSize kMainWindowSize(1175, 832);
const QSize kLoginWindowSize(650, 445);

// Processes events while live windows still have workers.
void WaitForLiveObjects(COVDeleteObjThread* registry, QEventLoop& loop)
{
    while (registry && registry->Count() >= 1) {
        loop.processEvents(QEventLoop::AllEvents, kLiveObjectsWaitMs);
    }
}

QSize MainWindowSize()
{
    QVariant value;
    if (Util::readIni(QStringLiteral("window-size"), QStringLiteral("main-win"), value, QStringLiteral("uiconfig")) &&
        value.toSize().isValid()) {
        return value.toSize();
    }
    return kMainWindowSize;
}

// The login window of a pass; true when the login succeeded.
bool RunLogin(bool suppressAutoLogin)
{
    auto* login = new CServerLoginWnd(suppressAutoLogin);
    login->SetWndFixedSize(QStringLiteral("login-win"), kLoginWindowSize, QStringLiteral("window-size"));
    // The window registered itself as a live object; it releases itself once its workers
    // have ended after the run.
    login->Run();
    const bool loggedIn = login->IsLoggedIn();
    login->StartCloseTimer();
    return loggedIn;
}

}  // namespace

int RunConsole(int argc, char** argv, uint32_t lockError)
{
    TranslateCategoryNames();
    SetWorkingDirToExe();
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    auto app = std::make_unique<QApplication>(argc, argv);

    MigrateAccountList();
    const QString serverPath = CSingleInstanceLock::ServerPath();
    if (CheckSingleInstance(*app, lockError, serverPath)) {
        WriteLog(u"another console runs; this one ends");
        app.reset();
        return 0;
    }

    // A second start asks this console to raise its main window (or its login window).
    QPointer<CMainWin> mainWin;
    auto instanceServer = std::make_unique<CInstanceServer>([&mainWin] {
        if (!RaiseConsoleWindow(mainWin.data())) {
            return false;
        }
        WriteLog(u"a second start raised the console's window");
        return true;
    });
    if (lockError == 0 && !instanceServer->Listen(serverPath)) {
        WriteLog(u"the console's instance socket cannot listen");
    }

    // SIGTERM: the open pop-ups and the main window close as by their close buttons, so
    // the program ends through its normal end (plug-ins released, databases closed).
    auto term = std::make_unique<CTermSignal>([&mainWin] {
        WriteLog(u"SIGTERM: the console ends");
        for (int i = 0; i < 16 && QApplication::activeModalWidget(); ++i) {
            QApplication::activeModalWidget()->close();
        }
        if (mainWin) {
            QMetaObject::invokeMethod(mainWin.data(), [&mainWin] {
                if (mainWin) {
                    mainWin->RunTitleCommand(BASE_BTN_CLOSE);
                }
            }, Qt::QueuedConnection);
        }
    });

    CUIPublic* shared = CUIPublic::GetInstance();
    if (shared && IsCnEdition()) {
        CWeChatQQMgr::GetInstance()->StartUpdate();
    }

    RESULT64 startResult = 1;
    {
        auto splash = std::make_unique<CSplashWin>();
        splash->show();
        auto manager = std::make_unique<CAsyncExeMgr>();
        startResult = RunUIPublicInit(splash.get(), QString(), manager.get(), shared, &CUIPublic::Initialize);
        manager.reset();
        splash.reset();
    }

    COvAutoPtr<COVDeleteObjThread> registry(COVDeleteObjThread::GetInstance());
    auto qtTranslator = std::make_unique<QTranslator>();
    QTranslator* languageTranslator = nullptr;

    int restartMode = RESTART_LOGOFF;
    bool firstLogin = true;
    bool firstShow = true;
    while (restartMode != RESTART_QUIT) {
        InstallLanguageTranslator(*app, languageTranslator);
        InstallQtTranslator(*app, *qtTranslator);
        CopyLanguageConfig(*app);

        if (restartMode == RESTART_LOGOFF) {
            if ((startResult & KIND_MASK) != 0) {
                if (shared) {
                    shared->ShowError(startResult, nullptr);
                }
                break;
            }
            const bool suppress = !firstLogin;
            firstLogin = false;
            if (term->Received() || !RunLogin(suppress) || term->Received()) {
                break;
            }
        }

        QEventLoop loop;
        auto* window = new CMainWin(&loop);
        mainWin = window;
        window->resize(MainWindowSize());
        window->show();
        if (firstShow) {
            CUsageTracker().SendEvent(USAGE_EVENT_MAIN_WINDOW_SHOWN);
            firstShow = false;
        }
        loop.exec();
        WaitForLiveObjects(registry.Get(), loop);
        restartMode = term->Received() ? RESTART_QUIT : window->GetRestartMode();
        delete window;
    }

    QEventLoop finalLoop;
    WaitForLiveObjects(registry.Get(), finalLoop);
    // A running follow-us download is asked to stop before the objects it uses go.
    if (!CWeChatQQMgr::DeleteInstance(kFollowUsStopMs)) {
        WriteLog(u"the follow-us update did not stop in time");
    }
    if (shared) {
        shared->Release();
    }
    if (languageTranslator) {
        app->removeTranslator(languageTranslator);
        delete languageTranslator;
    }
    qtTranslator.reset();
    registry.Release();
    instanceServer.reset();
    term.reset();
    app.reset();
    return 0;
}
