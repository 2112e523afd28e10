#include "ListFetch.h"

#include <QThread>
#include <QTimer>

namespace {

constexpr int kPollMs = 50;

}  // namespace

CListFetch::CListFetch(std::function<RESULT64()> fetch) : m_fetch(std::move(fetch)) {}

CListFetch::~CListFetch() { Wait(); }

bool CListFetch::TakeEnded()
{
    if (m_worker.IsStartAndRun())
        return false;
    if (m_worker.GetRunTime() <= 0) {
        m_worker.execute(this);
        return false;
    }
    m_worker.ResetRunTime();
    return true;
}

void CListFetch::Wait()
{
    while (m_worker.IsStartAndRun())
        QThread::msleep(kPollMs);
}

RESULT64 CListFetch::Run()
{
    const RESULT64 result = m_fetch();
    // Delivered on the GUI thread; dropped with the fetch, which outlives its worker.
    QMetaObject::invokeMethod(this, &CListFetch::onEnded, Qt::QueuedConnection);
    return result;
}

void CListFetch::onEnded()
{
    if (!m_mergeWhenEnded)
        return;
    if (m_worker.IsStartAndRun()) {
        // The worker has posted but not yet counted its run: look again in a moment.
        QTimer::singleShot(1, this, &CListFetch::onEnded);
        return;
    }
    m_mergeWhenEnded = false;
    emit sigFetched();
}
