// One console per user session. The first console holds an exclusive lock (flock) on
// "orvane-kivobackup-hvk.lock" in the user's runtime folder from before main to its end, and
// listens on a local socket "orvane-kivobackup-hvk" in the same folder. A second start finds
// the lock held and asks the running console, through that socket, to bring its main window
// (or its login window) to the front; when it does not answer within two seconds, or has no visible main window,
// the second console tells the user that the program is still running. Either way the
// second process ends.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class QApplication;
class QLocalServer;
class QWidget;

// What CSingleInstanceLock::Error gives when another process holds the lock.
constexpr uint32_t kInstanceAlreadyRunning = 183;
// How long a second start waits for the running console's answer.
constexpr int kInstanceAnswerMs = 2000;

class CSingleInstanceLock {
public:
    CSingleInstanceLock();
    virtual ~CSingleInstanceLock();
    CSingleInstanceLock(const CSingleInstanceLock&) = delete;
    CSingleInstanceLock& operator=(const CSingleInstanceLock&) = delete;

    // 0 when this process holds the lock, kInstanceAlreadyRunning when another does, else
    // the system error that kept the lock from being taken (the console then runs alone).
    uint32_t Error() const { return m_error; }
    bool Held() const { return m_fd >= 0 && m_error == 0; }

    // The user's runtime folder ($XDG_RUNTIME_DIR, else a private /tmp/runtime-<uid>); empty
    // when there is none that belongs to the user alone.
    static QString RuntimeFolder();
    // The path of the running console's local socket.
    static QString ServerPath();

private:
    uint32_t m_error = 0;
    int m_fd = -1;
};

// The running console's end of the socket: each request "raise" is answered "shown" when
// the raise function brought a visible window to the front, else "hidden".
class CInstanceServer : public QObject {
    Q_OBJECT
public:
    using RaiseFunction = std::function<bool()>;
    explicit CInstanceServer(RaiseFunction raise, QObject* parent = nullptr);
    // Listens at path (a stale socket left there is removed first: the caller holds the lock).
    bool Listen(const QString& path);

private slots:
    void onNewConnection();

private:
    RaiseFunction m_raise;
    QLocalServer* m_server = nullptr;
};

// What a second start brings to the front: the main window when it is shown, else the
// window the console runs modally (the login window before the main window exists). True
// when one was shown and raised.
bool RaiseConsoleWindow(QWidget* mainWindow);

// A second start: asks the console listening at path to show its window; true when it
// answered "shown" within timeoutMs.
bool AskRunningConsoleToShow(const QString& path, int timeoutMs);

// True when this process must end at once: another console holds the lock (lockError is
// kInstanceAlreadyRunning) and either showed its window or the user was told, translated and
// styled, that the program is still running.
bool CheckSingleInstance(QApplication& app, uint32_t lockError, const QString& serverPath);
