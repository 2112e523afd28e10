#include "facelib/QFBaseSynExecuter.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include "facelib/QFEvtLoop.h"
#include "facelib/QFSyncObj.h"

CQFBaseSynExecuter::CQFBaseSynExecuter(CAsyncExeMgr* manager, CQFSyncObj* sync, const QString& name)
    : m_manager(manager), m_sync(sync)
{
    if (!name.isEmpty()) {
        setObjectName(name);
    }
}

CQFBaseSynExecuter::~CQFBaseSynExecuter()
{
    // The last reference may go while the thread is still leaving (after finished); a
    // QThread must not be destroyed before it has.
    wait();
}

RESULT64 CQFBaseSynExecuter::execute()
{
    CQFEvtLoop loop;
    m_loop = &loop;
    m_finished = false;
    // Queued, and made before the thread starts: a thread that ends before the loop runs
    // ends it as soon as it does.
    connect(this, &QThread::finished, &loop, [this] { OnThreadFinished(); }, Qt::QueuedConnection);
    // Held until the thread has ended, even when the wait ends early.
    AddRef();
    QObject* releaser = QCoreApplication::instance() ? static_cast<QObject*>(QCoreApplication::instance())
                                                     : static_cast<QObject*>(this);
    const QMetaObject::Connection release =
        connect(this, &QThread::finished, releaser, [this] { Release(); }, Qt::QueuedConnection);
    start();
    if (!isRunning() && !isFinished()) {
        // No thread: nothing will end the wait or take the reference back.
        disconnect(release);
        m_loop = nullptr;
        Release();
        return kNoThread;
    }
    if (m_sync) {
        m_sync->run(&loop);
    }
    loop.Run();
    m_loop = nullptr;
    return m_finished ? m_result : kWaitEnded;
}

void CQFBaseSynExecuter::OnThreadFinished()
{
    m_finished = true;
    EndWait();
}

void CQFBaseSynExecuter::EndWait()
{
    if (!m_loop || m_loop->IsExited()) {
        return;
    }
    if (m_sync) {
        m_sync->exit(m_loop);
    }
    m_loop->Exit();
}

CAsyncExeMgr::CAsyncExeMgr(QObject* parent) : QObject(parent) {}

CAsyncExeMgr::~CAsyncExeMgr() { WaitThreadExist(); }

void CAsyncExeMgr::AddThread(QThread* thread)
{
    if (!thread) {
        return;
    }
    {
        QMutexLocker lock(&m_lock);
        if (m_threads.contains(thread)) {
            return;
        }
        m_threads.append(thread);
    }
    // Direct: counted out on the worker itself, so a GUI thread blocked in WaitThreadExist
    // is woken without an event loop.
    connect(thread, &QThread::finished, this, [this, thread] { Forget(thread); }, Qt::DirectConnection);
    connect(thread, &QObject::destroyed, this, [this, thread] { Forget(thread); }, Qt::DirectConnection);
}

void CAsyncExeMgr::Forget(QThread* thread)
{
    QMutexLocker lock(&m_lock);
    m_threads.removeAll(thread);
    if (m_threads.isEmpty()) {
        m_allEnded.wakeAll();
    }
}

void CAsyncExeMgr::WaitThreadExist()
{
    QMutexLocker lock(&m_lock);
    while (!m_threads.isEmpty()) {
        m_allEnded.wait(&m_lock);
    }
}

void CAsyncExeMgr::NotifyLoopExit()
{
    QList<QThread*> threads;
    {
        QMutexLocker lock(&m_lock);
        threads = m_threads;
    }
    // Only the GUI thread removes executors (their last release), so those listed are alive.
    for (QThread* thread : threads) {
        if (auto* executor = qobject_cast<CQFBaseSynExecuter*>(thread)) {
            executor->EndWait();
        }
    }
}

bool CAsyncExeMgr::IsAllThreadsExit() const
{
    QMutexLocker lock(&m_lock);
    return m_threads.isEmpty();
}
