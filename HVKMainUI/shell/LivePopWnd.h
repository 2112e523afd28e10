// A pop-up whose workers may outlive its modal run (the login window, the network
// browser, the disk picker). It is created with new and registered as a live object; its
// end of run hides it at once (detached from its parent, waits of its workers ended), and
// once every thread of its manager has ended a 500 ms timer releases it and removes it
// from the registry. The opener reads the result right after Run and never deletes it.
#pragma once

#include <QTimer>

#include "OVObject.h"
#include "facelib/QFBaseSynExecuter.h"
#include "facelib/QFPopWnd.h"

class CLivePopWnd : public CQFPopWnd, public virtual IOVObject {
    Q_OBJECT
public:
    explicit CLivePopWnd(QWidget* parent = nullptr);

    CAsyncExeMgr* ExeMgr() { return &m_exeMgr; }
    void UnRun() override;
    int exec() override;

protected:
    // Waits for the manager's threads before anything else goes.
    ~CLivePopWnd() override;

private slots:
    void onTimerExit();

private:
    CAsyncExeMgr m_exeMgr;
    QTimer m_exitTimer;
    bool m_releasing = false;
    // Modal runs not yet returned: the window is released only after the last one, since
    // events handled inside a run that has been ended (the ending click still being
    // answered) may outlast the exit check.
    int m_runs = 0;
};
