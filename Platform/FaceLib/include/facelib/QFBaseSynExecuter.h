// Worker threads that a window waits for while its events go on.
//
// An executor runs one call on a thread of its own (run(), overridden) and execute()
// waits for it in an event loop through its wait indicator. The executor holds a reference
// to itself from execute() until its thread has ended, so a wait ended early by the
// manager never frees a running thread. The manager knows every thread added to it until
// that thread has ended.
#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>

#include "OVObject.h"

class CAsyncExeMgr;
class CQFEvtLoop;
class CQFSyncObj;

class CQFBaseSynExecuter : public QThread, public virtual IOVObject {
    Q_OBJECT
public:
    // What execute() gives when the manager ended the wait before the call returned.
    static constexpr RESULT64 kWaitEnded = MakeResult(0x1f0, KIND_FAILED);
    // What execute() gives when the system could not start the thread.
    static constexpr RESULT64 kNoThread = MakeResult(0x1f1, KIND_FAILED);

    CQFBaseSynExecuter(CAsyncExeMgr* manager, CQFSyncObj* sync, const QString& name);
    ~CQFBaseSynExecuter() override;

    // Starts the thread and waits in an event loop (through the wait indicator) until it
    // has ended; returns what run() stored. Call once, on the GUI thread.
    RESULT64 execute();
    RESULT64 GetResult() const { return m_result; }
    // Ends a wait in execute() early (the thread goes on). GUI thread.
    void EndWait();

protected:
    // The override stores the call's result here before run() returns.
    void SetResult(RESULT64 result) { m_result = result; }

private:
    void OnThreadFinished();

    QPointer<CAsyncExeMgr> m_manager;
    CQFSyncObj* m_sync;
    CQFEvtLoop* m_loop = nullptr;
    RESULT64 m_result = 0;
    bool m_finished = false;
};

class CAsyncExeMgr : public QObject {
    Q_OBJECT
public:
    explicit CAsyncExeMgr(QObject* parent = nullptr);
    // Waits for the threads still counted.
    ~CAsyncExeMgr() override;

    // Counts the thread from now until it has ended (or is destroyed unstarted).
    void AddThread(QThread* thread);
    // Blocks until every thread added has ended.
    void WaitThreadExist();
    // Ends the waits of this manager's executors, so that pending execute() calls return.
    void NotifyLoopExit();
    bool IsAllThreadsExit() const;

private:
    void Forget(QThread* thread);

    mutable QMutex m_lock;
    QWaitCondition m_allEnded;
    QList<QThread*> m_threads;
};
