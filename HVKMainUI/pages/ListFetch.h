// The worker of a page's list: it runs the list's fetch off the GUI thread, one fetch at a
// time, and hands its end back to the GUI thread. The list merges what a fetch read at the
// page's refresh (TakeEnded); a fetch that a showing of the list asked for is merged as soon as
// it ends instead (MergeWhenEnded, then sigFetched).
#pragma once

#include <QObject>
#include <functional>

#include "ResultCode.h"
#include "facelib/QTSingleThread.h"

class CListFetch : public QObject, public IQTSingThreadImp {
    Q_OBJECT
public:
    // fetch runs on the worker thread.
    explicit CListFetch(std::function<RESULT64()> fetch);
    ~CListFetch() override;

    // The loading protocol: the first call starts a fetch (false), calls while it runs give
    // false, the next one gives true (the caller takes what the fetch read) and the one after
    // starts again.
    bool TakeEnded();
    // The fetch under way (one runs after a TakeEnded that gave false) is merged as soon as it
    // ends: sigFetched then, on the GUI thread.
    void MergeWhenEnded() { m_mergeWhenEnded = true; }
    // True while a fetch runs.
    bool IsRunning() const { return m_worker.IsStartAndRun(); }
    // Waits until no fetch runs.
    void Wait();

    // The worker's body: the fetch, then its end posted to the GUI thread.
    RESULT64 Run() override;

signals:
    void sigFetched();

private slots:
    void onEnded();

private:
    std::function<RESULT64()> m_fetch;
    CQTSingleThread m_worker;
    // Set when the running fetch is to be merged as soon as it ends (GUI thread only).
    bool m_mergeWhenEnded = false;
};
