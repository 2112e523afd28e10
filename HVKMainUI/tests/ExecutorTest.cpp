// Executors: results and arguments as they pass, the event loop while a worker runs, a
// worker that ends before the wait begins, an executor that cannot be made, a pop-up
// closed while its worker runs, and an owner that waits for its workers.
#include <gtest/gtest.h>

#include <QPointer>
#include <QSemaphore>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "AsynExec.h"
#include "LiveObjects.h"
#include "LivePopWnd.h"
#include "facelib/QFButtons.h"
#include "facelib/QFEvtLoop.h"
#include "facelib/QFSyncObj.h"
#include "hvktest/GuiTest.h"

namespace {

// A value that writes what it holds into a shared log when it goes, so a test can see
// what every copy held at its end.
struct Tracked {
    std::shared_ptr<QStringList> log;
    QString value;
    ~Tracked()
    {
        if (log) {
            log->append(value);
        }
    }
};

// Its copy fails when asked to, as an executor that cannot be made.
struct FragileCopy {
    bool failCopy = false;
    FragileCopy() = default;
    FragileCopy(FragileCopy&&) = default;
    FragileCopy(const FragileCopy& other) : failCopy(other.failCopy)
    {
        if (other.failCopy) {
            throw std::bad_alloc();
        }
    }
};

class Worker {
public:
    RESULT64 Return(RESULT64 value)
    {
        ++calls;
        return value;
    }
    RESULT64 ChangeByRef(QString& text)
    {
        seen = text;
        text = QStringLiteral("changed by the worker");
        return 0;
    }
    RESULT64 ChangeByValue(Tracked tracked)
    {
        seen = tracked.value;
        tracked.value = QStringLiteral("changed by the worker");
        return 0;
    }
    RESULT64 ChangeTrackedByRef(Tracked& tracked)
    {
        tracked.value = QStringLiteral("changed by the worker");
        return 0;
    }
    RESULT64 Unsigned(unsigned int value, int* out)
    {
        *out = static_cast<int>(value) + 40;
        return value;
    }
    RESULT64 Nine(int a, int b, int c, int d, int e, int f, int g, int h, const QString& i)
    {
        return static_cast<RESULT64>(a + b + c + d + e + f + g + h + i.toInt());
    }
    RESULT64 Fragile(FragileCopy)
    {
        ++calls;
        return 0;
    }
    RESULT64 WaitForLatch()
    {
        worker = QThread::currentThread();
        return latch.tryAcquire(1, 10000) ? 7 : 99;
    }
    RESULT64 EndAtOnce()
    {
        worker = QThread::currentThread();
        returned = true;
        return 5;
    }

    std::atomic<int> calls{0};
    QString seen;
    QSemaphore latch;
    std::atomic<QThread*> worker{nullptr};
    std::atomic<bool> returned{false};
};

// Begins its wait only after the worker's thread has fully ended.
class LateWaiter : public CQFSyncObj {
public:
    explicit LateWaiter(Worker* worker) : m_worker(worker) {}
    void run(CQFEvtLoop* loop) override
    {
        while (!m_worker->returned || !m_worker->worker) {
            QThread::yieldCurrentThread();
        }
        m_worker->worker.load()->wait();
        ranAfterEnd = true;
        CQFSyncObj::run(loop);
    }
    void exit(CQFEvtLoop* loop) override
    {
        exited = true;
        CQFSyncObj::exit(loop);
    }
    bool ranAfterEnd = false;
    bool exited = false;

private:
    Worker* m_worker;
};

}  // namespace

TEST(Executor, ResultsPassUnchanged)
{
    Worker worker;
    CAsyncExeMgr manager;
    for (RESULT64 value : {RESULT64(0), RESULT64(1), RESULT64(0x1234567890abcdefULL), ~RESULT64(0)}) {
        EXPECT_EQ(RunAsynExec(nullptr, QString(), &manager, &worker, &Worker::Return, value), value);
    }
    EXPECT_EQ(worker.calls, 4);
    EXPECT_TRUE(manager.IsAllThreadsExit());
}

TEST(Executor, ReferenceAndValueParametersLeaveTheCallersVariable)
{
    Worker worker;
    CAsyncExeMgr manager;
    QString text = QStringLiteral("caller's text");
    EXPECT_EQ(RunAsynExec(nullptr, QString(), &manager, &worker, &Worker::ChangeByRef, text), 0u);
    EXPECT_EQ(worker.seen, QStringLiteral("caller's text"));
    EXPECT_EQ(text, QStringLiteral("caller's text"));

    // By value: only the member's own copy changes; the executor's copy ends as it was.
    auto log = std::make_shared<QStringList>();
    {
        Tracked tracked{log, QStringLiteral("original")};
        EXPECT_EQ(RunAsynExec(nullptr, QString(), &manager, &worker, &Worker::ChangeByValue, tracked), 0u);
        EXPECT_EQ(tracked.value, QStringLiteral("original"));
        EXPECT_EQ(worker.seen, QStringLiteral("original"));
        // The executor's own copy goes with its last reference, which its thread's end
        // hands back through the event loop: the launcher's argument has gone by now, the
        // executor's copy is waited for, since a busy machine may take a while.
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return log->count(QStringLiteral("original")) >= 2; },
                                          hvktest::kAnswerMs));
    }
    EXPECT_EQ(log->count(QStringLiteral("changed by the worker")), 1) << log->join(QLatin1Char('|')).toStdString();
    EXPECT_GE(log->count(QStringLiteral("original")), 3) << "caller, launcher argument, executor's copy";

    // By reference: the executor's copy is the one that changes.
    log->clear();
    {
        Tracked tracked{log, QStringLiteral("original")};
        EXPECT_EQ(RunAsynExec(nullptr, QString(), &manager, &worker, &Worker::ChangeTrackedByRef, tracked), 0u);
        EXPECT_EQ(tracked.value, QStringLiteral("original"));
        // The executor's copy, the one changed, goes with its last reference as above.
        EXPECT_TRUE(hvktest::ProcessUntil(
            [&] { return log->contains(QStringLiteral("changed by the worker")); }, hvktest::kAnswerMs));
    }
    EXPECT_EQ(log->count(QStringLiteral("changed by the worker")), 1);
}

TEST(Executor, KeptTypesConvertAndPointersReachTheCaller)
{
    Worker worker;
    CAsyncExeMgr manager;
    int out = 0;
    EXPECT_EQ(RunAsynExec(nullptr, QString(), &manager, &worker, &Worker::Unsigned, true, &out), 1u);
    EXPECT_EQ(out, 41);
    EXPECT_EQ(RunAsynExec(nullptr, QString(), &manager, &worker, &Worker::Nine, 1, 2, 3, 4, 5, 6, 7, 8,
                          QStringLiteral("9")),
              45u);
}

TEST(Executor, ExecutorThatCannotBeMadeGivesOneAndRunsNothing)
{
    Worker worker;
    CAsyncExeMgr manager;
    FragileCopy fragile;
    fragile.failCopy = true;
    EXPECT_EQ(RunAsynExec(nullptr, QString(), &manager, &worker, &Worker::Fragile, std::move(fragile)), 1u);
    EXPECT_EQ(worker.calls, 0);
    EXPECT_TRUE(manager.IsAllThreadsExit());
}

TEST(Executor, EventsGoOnWhileTheWorkerRuns)
{
    Worker worker;
    CAsyncExeMgr manager;
    bool fired = false;
    QTimer::singleShot(30, [&] {
        fired = true;
        EXPECT_FALSE(manager.IsAllThreadsExit()) << "the worker is still waiting for this timer";
        worker.latch.release();
    });
    QWidget owner;
    CQFUISyncWaiter waiter(QStringLiteral("Working"), &owner);
    EXPECT_EQ(RunAsynExec(&waiter, QString(), &manager, &worker, &Worker::WaitForLatch), 7u);
    EXPECT_TRUE(fired);
    EXPECT_FALSE(waiter.isVisible()) << "the indicator hides when the wait ends";
}

TEST(Executor, WorkerThatEndsBeforeTheWaitBeginsStillReturns)
{
    Worker worker;
    CAsyncExeMgr manager;
    LateWaiter waiter(&worker);
    EXPECT_EQ(RunAsynExec(&waiter, QString(), &manager, &worker, &Worker::EndAtOnce), 5u);
    EXPECT_TRUE(waiter.ranAfterEnd);
    EXPECT_TRUE(waiter.exited);
}

TEST(Executor, WaitButtonAnimatesWhileTheWorkerRuns)
{
    Worker worker;
    CAsyncExeMgr manager;
    CQFWaitBtn button({}, QStringLiteral("Save"), QStringLiteral("Saving"));
    bool waitingSeen = false;
    QTimer::singleShot(20, [&] {
        waitingSeen = button.isWaitting() && !button.isEnabled();
        worker.latch.release();
    });
    EXPECT_EQ(RunAsynExec(&button, QString(), &manager, &worker, &Worker::WaitForLatch), 7u);
    EXPECT_TRUE(waitingSeen);
    EXPECT_FALSE(button.isWaitting());
    EXPECT_TRUE(button.isEnabled());
}

namespace {

std::atomic<int> g_liveWindows{0};

class ClosingWindow : public CLivePopWnd {
public:
    explicit ClosingWindow(QWidget* parent) : CLivePopWnd(parent)
    {
        ++g_liveWindows;
        AppendBtn(BTN_OK | BTN_CANCEL);
        ShowTitleBtn(TITLE_BTN_CLOSE, true);
        SetBtnClickCB(&ClosingWindow::OnButton, this);
    }
    ~ClosingWindow() override { --g_liveWindows; }

    static int OnButton(int id, void* context)
    {
        auto* self = static_cast<ClosingWindow*>(context);
        if (id != BTN_OK) {
            return 0;
        }
        self->workResult = RunAsynExec(self->GetBtn(BTN_OK), QString(), self->ExeMgr(), self, &ClosingWindow::Work);
        return self->IsEnded() ? -1 : 0;
    }
    RESULT64 Work()
    {
        started.release();
        latch.acquire();
        return 3;
    }

    QSemaphore started;
    QSemaphore latch;
    RESULT64 workResult = 0;
};

int LiveCount()
{
    COvAutoPtr<COVDeleteObjThread> registry(COVDeleteObjThread::GetInstance());
    return registry->Count();
}

}  // namespace

TEST(Executor, PopupClosedWhileItsWorkerRunsHidesAtOnceAndGoesAfterTheWorker)
{
    const int liveBefore = LiveCount();
    auto* parent = new QWidget();
    auto* window = new ClosingWindow(parent);
    QPointer<ClosingWindow> watched(window);
    EXPECT_EQ(LiveCount(), liveBefore + 1);
    hvktest::OnNextModal([](CQFPopWnd* shown) {
        auto* w = static_cast<ClosingWindow*>(shown);
        // Close from the title bar once the worker has started; the click below waits in
        // the worker's loop meanwhile. The start is looked for, not waited on: the loop must
        // go on, since it hands the OK click to the window only after what was queued.
        hvktest::WhenTrue(w, [w] { return w->started.tryAcquire(); },
                          [w] { hvktest::UserClick(w->GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE)); });
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_OK));
        EXPECT_EQ(w->workResult, CQFBaseSynExecuter::kWaitEnded) << "the wait ended with the window";
    });
    EXPECT_EQ(window->Run(), 0x100);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), nullptr);
    delete parent;  // the opener may go; the window lives on while its worker runs
    // A time wait over several exit checks: nothing may release the window while its worker
    // is held (only a release that should not come would end it early).
    hvktest::ProcessFor(700);
    ASSERT_TRUE(watched) << "released while its worker still runs";
    EXPECT_EQ(LiveCount(), liveBefore + 1);
    EXPECT_FALSE(window->ExeMgr()->IsAllThreadsExit());

    window->latch.release();
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return watched.isNull() && LiveCount() == liveBefore; }, 2000))
        << "released and unregistered after its worker";
    EXPECT_EQ(g_liveWindows, 0);
}

// A window ended inside its own modal run, whose run goes on answering events for longer
// than the exit check (the ending click still being handled), is released only once its run
// has returned.
TEST(Executor, APopupEndedInsideItsRunGoesOnlyAfterTheRunReturns)
{
    const int liveBefore = LiveCount();
    auto* window = new ClosingWindow(nullptr);
    QPointer<ClosingWindow> watched(window);
    bool aliveInRun = false;
    hvktest::OnNextModal([&](CQFPopWnd* shown) {
        hvktest::UserClick(shown->GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE));
        // A time wait: two exit checks and more pass inside the run, none may release it.
        hvktest::ProcessFor(1200);
        aliveInRun = !watched.isNull();
    });
    EXPECT_EQ(window->Run(), 0x100);
    EXPECT_TRUE(aliveInRun) << "released inside its own run";
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return watched.isNull() && LiveCount() == liveBefore; }, hvktest::kAnswerMs))
        << "released and unregistered once the run returned";
}

namespace {

class Owner {
public:
    explicit Owner(std::shared_ptr<QStringList> log, std::mutex* logLock) : m_log(log), m_logLock(logLock) {}
    ~Owner()
    {
        entered = true;
        m_manager.WaitThreadExist();
        Log(QStringLiteral("destructor returned"));
    }
    void Log(const QString& line)
    {
        std::lock_guard<std::mutex> lock(*m_logLock);
        m_log->append(line);
    }
    RESULT64 Latched()
    {
        latch.acquire();
        Log(QStringLiteral("worker ended"));
        return 0;
    }
    CAsyncExeMgr* Manager() { return &m_manager; }

    QSemaphore latch;
    std::atomic<bool> entered{false};

private:
    std::shared_ptr<QStringList> m_log;
    std::mutex* m_logLock;
    CAsyncExeMgr m_manager;
};

}  // namespace

TEST(Executor, DestructorWaitsForALatchedWorker)
{
    auto log = std::make_shared<QStringList>();
    std::mutex logLock;
    auto* owner = new Owner(log, &logLock);
    auto* executor = new CAsynExecT0<Owner, RESULT64 (Owner::*)()>(owner->Manager(), nullptr, QString(), owner,
                                                                  &Owner::Latched);
    owner->Manager()->AddThread(executor);
    executor->start();

    std::thread letGo([&] {
        while (!owner->entered) {
            std::this_thread::yield();
        }
        // Long enough for a destructor that did not wait to have returned already.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        {
            std::lock_guard<std::mutex> lock(logLock);
            log->append(QStringLiteral("latch released"));
        }
        owner->latch.release();
    });
    delete owner;
    letGo.join();
    EXPECT_EQ(*log, (QStringList{QStringLiteral("latch released"), QStringLiteral("worker ended"),
                                 QStringLiteral("destructor returned")}));
    static_cast<IOVObject*>(executor)->Release();
}
