// The process-wide registry of live objects: windows whose workers may still run after
// they closed. main processes events until it is empty before it deletes the main window
// and ends. The registry's own thread ends once it has been asked to stop and is empty.
// While anything is registered the registry holds a reference to itself, so a window that
// registers before main took its reference never leaves a registry that waits for it.
//
// GetInstance and the last Release belong to the GUI thread; Add, Remove and Count may be
// called from any thread.
#pragma once

#include <QList>
#include <QMutex>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "OVObject.h"
#include "facelib/QTSingleThread.h"

class COVDeleteObjThread : public IQTSingThreadImp, public IOVObject {
public:
    // The registry with one reference for the caller (made on the first call).
    static COVDeleteObjThread* GetInstance();

    // A null pointer is ignored; the same pointer may be listed twice.
    void Add(void* object);
    // Erases the first entry equal to object; nothing when it is not listed.
    void Remove(void* object);
    int Count() const;
    // True while the registry's thread runs.
    bool IsWorkerRunning() const;

    RESULT64 Run() override;

protected:
    // Asks the thread to stop and waits until it has ended (the list is empty by then).
    ~COVDeleteObjThread() override;

private:
    COVDeleteObjThread();

    CQTSingleThread m_worker;
    mutable QMutex m_lock;
    QList<void*> m_objects;
    std::atomic<int> m_stop{0};
    // Wakes the thread's check at once when the registry goes, so that the end of the
    // program does not wait out a check interval.
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
};

void RegisterLiveObject(void* object);
void UnregisterLiveObject(void* object);
