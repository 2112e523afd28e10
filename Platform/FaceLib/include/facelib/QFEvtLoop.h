// The event loop a caller waits in while a worker runs. Exit before Run makes Run return
// at once, so an end that comes first is never lost.
#pragma once

#include <QEventLoop>

class CQFEvtLoop : public QEventLoop {
    Q_OBJECT
public:
    explicit CQFEvtLoop(QObject* parent = nullptr);
    // Runs the loop until Exit (returns at once when Exit came first).
    void Run();
    void Exit();
    bool IsExited() const { return m_exited; }

private:
    bool m_exited = false;
};
