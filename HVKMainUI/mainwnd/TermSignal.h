// SIGTERM ends the console as its close button does: the signal handler only writes a byte
// to a pipe; in the event loop the watcher runs the given action (close what is open), so
// the program leaves through its normal end with status 0.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

class CTermSignal : public QObject {
    Q_OBJECT
public:
    // One at a time; SIGTERM is back at its default once this goes.
    explicit CTermSignal(std::function<void()> onTerm);
    ~CTermSignal() override;

    // True once a SIGTERM has arrived (and stays so).
    bool Received() const { return m_received; }

private slots:
    void OnReadable();

private:
    std::function<void()> m_onTerm;
    QSocketNotifier* m_notifier = nullptr;
    bool m_received = false;
};
