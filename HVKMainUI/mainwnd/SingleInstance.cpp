/*
 * Keeps the console to one running copy per user by means of a file lock, and lets a second start
 * reach the first through a local socket. Lock and socket share a folder that must be private to
 * the user; without one, neither is available. CheckSingleInstance takes the lock's error, asks
 * the running console to show itself, and falls back to a message. CInstanceServer answers such a
 * request by calling the raise function it was given.
 */
#include "SingleInstance.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QElapsedTimer>
#include <QTranslator>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "MsgBox.h"
#include "StartUp.h"

namespace {

const char kInstanceName[] = "orvane-kivobackup-hvk";
// Each message ends in a newline, which lets both ends use canReadLine to tell a whole message
// from a partial one.
const QByteArray kRaiseRequest = "raise\n";
const QByteArray kShown = "shown\n";
const QByteArray kHidden = "hidden\n";

// A folder that is the user's alone: a real folder (no link), owned by the user, closed to
// everyone else.
bool PrivateFolder(const std::string& path)
{
    // lstat looks at the path itself and not at a link's target, so a link fails the folder test
    // even if it points to a private folder.
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
        return false;
    }
    // 077 masks the group and other bits: mode 0700 leaves 0 and passes, 0750 leaves 050 and
    // fails.
    return (info.st_mode & 077) == 0;
}

}  // namespace

QString CSingleInstanceLock::RuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && PrivateFolder(runtime)) {
        return QString::fromLocal8Bit(runtime);
    }
    const std::string fallback = "/tmp/runtime-" + std::to_string(getuid());
    // An existing fallback folder is no error here, since it may come from an earlier run; the
    // check below decides whether it can be used.
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
        return QString();
    }
    return PrivateFolder(fallback) ? QString::fromStdString(fallback) : QString();
}

QString CSingleInstanceLock::ServerPath()
{
    const QString folder = RuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(kInstanceName);
}

CSingleInstanceLock::CSingleInstanceLock()
{
    const QString folder = RuntimeFolder();
    if (folder.isEmpty()) {
        m_error = EACCES;
        return;
    }
    const QByteArray path = (folder + QLatin1Char('/') + QLatin1String(kInstanceName) + QStringLiteral(".lock")).toLocal8Bit();
    // O_CLOEXEC keeps the descriptor out of programs the console starts; an inherited copy would
    // hold the lock after the console had ended. O_NOFOLLOW refuses a link in place of the lock
    // file.
    m_fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_error = uint32_t(errno);
        return;
    }
    // LOCK_NB makes a held lock fail at once instead of waiting. The descriptor stays open on
    // failure, which is why Held also checks m_error.
    if (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        m_error = errno == EWOULDBLOCK ? kInstanceAlreadyRunning : uint32_t(errno);
    }
}

CSingleInstanceLock::~CSingleInstanceLock()
{
    if (m_fd >= 0) {
        // Closing the descriptor gives up the lock. The file stays behind, which does no harm, as
        // the lock counts and not the file's existence.
        close(m_fd);
    }
}

CInstanceServer::CInstanceServer(RaiseFunction raise, QObject* parent)
    : QObject(parent), m_raise(std::move(raise)), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &CInstanceServer::onNewConnection);
}

bool CInstanceServer::Listen(const QString& path)
{
    if (path.isEmpty()) {
        return false;
    }
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

void CInstanceServer::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // An unfinished line is left in the buffer until more arrives, but over 64 bytes
                // without a newline cannot be a request, and the connection is dropped.
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                }
                return;
            }
            const QByteArray request = socket->readLine(64);
            // The raise function runs only for an exact match, newline included; another line, or
            // an empty function, is answered "hidden".
            const bool shown = request == kRaiseRequest && m_raise && m_raise();
            socket->write(shown ? kShown : kHidden);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

bool RaiseConsoleWindow(QWidget* mainWindow)
{
    QWidget* shown = mainWindow && mainWindow->isVisible() ? mainWindow : QApplication::activeModalWidget();
    if (!shown || !shown->isVisible()) {
        return false;
    }
    if (shown->isMinimized()) {
        shown->showNormal();
    }
    shown->raise();
    shown->activateWindow();
    return true;
}

bool AskRunningConsoleToShow(const QString& path, int timeoutMs)
{
    if (path.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    QElapsedTimer clock;
    clock.start();
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(kRaiseRequest);
    // All steps share one time budget: if connecting took 300 of 2000 ms, 1700 remain. The lower
    // bound of 1 matters because Qt takes a timeout of -1 as no limit.
    if (!socket.waitForBytesWritten(int(std::max<qint64>(1, timeoutMs - clock.elapsed())))) {
        return false;
    }
    while (!socket.canReadLine()) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(int(left))) {
            return false;
        }
    }
    return socket.readLine(64) == kShown;
}

bool CheckSingleInstance(QApplication& app, uint32_t lockError, const QString& serverPath)
{
    // Other lock errors do not stop the start; the console then runs without the single-instance
    // guard.
    if (lockError != kInstanceAlreadyRunning) {
        return false;
    }
    if (AskRunningConsoleToShow(serverPath, kInstanceAnswerMs)) {
        return true;
    }
    QTranslator* translator = nullptr;
    // The translator and the style sheet must be in place before the box is made, since this
    // process ends before the normal start-up would set them.
    InstallLanguageTranslator(app, translator);
    CopyLanguageConfig(app);
    CMsgBox box;
    box.Exec(CMsgBox::MSGBOX_MESSAGE, QCoreApplication::translate("CMainWin", "The program is still running. Please try again later."),
             QString(), CQFPopWnd::BTN_OK, QString());
    if (translator) {
        // Taken out of the application before deletion, so that no later lookup reaches a deleted
        // translator.
        app.removeTranslator(translator);
        delete translator;
    }
    return true;
}
