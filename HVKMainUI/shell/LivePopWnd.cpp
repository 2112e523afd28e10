#include "LivePopWnd.h"

#include <QCoreApplication>

#include "LiveObjects.h"

namespace {
constexpr int kExitCheckMs = 500;
}

CLivePopWnd::CLivePopWnd(QWidget* parent) : CQFPopWnd(parent)
{
    RegisterLiveObject(static_cast<IOVObject*>(this));
    m_exitTimer.setInterval(kExitCheckMs);
    connect(&m_exitTimer, &QTimer::timeout, this, &CLivePopWnd::onTimerExit);
}

CLivePopWnd::~CLivePopWnd() { m_exeMgr.WaitThreadExist(); }

void CLivePopWnd::UnRun()
{
    if (m_releasing) {
        return;
    }
    m_releasing = true;
    // Out of the parent's tree: the parent may go before the workers end.
    setParent(nullptr, windowFlags());
    m_exeMgr.NotifyLoopExit();
    CQFPopWnd::UnRun();
    m_exitTimer.start();
}

int CLivePopWnd::exec()
{
    ++m_runs;
    const int result = CQFPopWnd::exec();
    --m_runs;
    return result;
}

void CLivePopWnd::onTimerExit()
{
    if (m_runs > 0 || !m_exeMgr.IsAllThreadsExit()) {
        return;
    }
    m_exitTimer.stop();
    disconnect(&m_exitTimer, nullptr, this, nullptr);
    IOVObject* self = this;
    void* key = self;
    // Not from inside the timer's own signal: the timer goes with the window. Released
    // before it leaves the registry, so main never ends while it still exists.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, key] {
            self->Release();
            UnregisterLiveObject(key);
        },
        Qt::QueuedConnection);
}
