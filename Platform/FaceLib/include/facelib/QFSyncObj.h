// Wait indicators: what a caller shows while it waits for a worker. run is entered when
// the wait begins and runs the loop; exit is called when the wait ends and ends the loop.
// A subclass animates around the base's operations.
#pragma once

#include <QString>
#include <QWidget>

class CQFEvtLoop;
class QLabel;
class QTimer;

class CQFSyncObj {
public:
    CQFSyncObj();
    virtual ~CQFSyncObj();
    virtual void run(CQFEvtLoop* loop);
    virtual void exit(CQFEvtLoop* loop);
};

// A text with a moving ellipsis over a widget, shown while the wait lasts.
class CQFUISyncWaiter : public QWidget, public CQFSyncObj {
    Q_OBJECT
public:
    CQFUISyncWaiter(const QString& text, QWidget* parent);
    ~CQFUISyncWaiter() override;
    QString Text() const { return m_text; }
    void run(CQFEvtLoop* loop) override;
    void exit(CQFEvtLoop* loop) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_text;
    QTimer* m_timer = nullptr;
    int m_step = 0;
};
