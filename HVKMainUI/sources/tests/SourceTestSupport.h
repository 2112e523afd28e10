// What the source tests share: the scripted remote disk module put in place for one test
// (and DiskQueryState back at 0), and a recorder of a source's answers.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <mutex>
#include <ostream>
#include <vector>

#include "EnglishCatalogue.h"
#include "FileSource.h"
#include "ScriptedRemoteDisk.h"

class CQFPopWnd;

// QString in test messages.
void PrintTo(const QString& text, std::ostream* out);

namespace srctest {

class ScopedRemoteDisk {
public:
    ScopedRemoteDisk();
    ~ScopedRemoteDisk();
    ScopedRemoteDisk(const ScopedRemoteDisk&) = delete;
    ScopedRemoteDisk& operator=(const ScopedRemoteDisk&) = delete;
    ScriptedRemoteDisk* operator->() const { return m_disk; }
    ScriptedRemoteDisk& operator*() const { return *m_disk; }

private:
    ScriptedRemoteDisk* m_disk;
};

using uifakes::EnglishCatalogue;

struct Answer {
    bool hasNode = false;
    QNode node;
    int first = 0;
    int second = 0;
    NodeIndex index = 0;
    qlonglong id = 0;
};

// Every DoAddItem of the source, copied on the emitting thread.
class AnswerRecorder {
public:
    explicit AnswerRecorder(IFileSource* source);
    std::vector<Answer> Take();
    std::vector<QNode> Nodes();  // the nodes of what was recorded so far
    size_t Size();

private:
    std::mutex m_lock;
    std::vector<Answer> m_answers;
};

// Steps a running window through its event loop: each step waits (polled every 50 ms)
// until its condition holds, then acts. A step that is not reached within 150 s (a listing
// of thousands of folders through a loaded machine's service takes more than a minute) fails
// the test and cancels the window. (Waiting inside the modal driver's script would stall
// the queued calls the wizard's pages wait for.)
class Stepper : public QObject {
public:
    struct Step {
        const char* what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    Stepper(CQFPopWnd* window, std::vector<Step> steps);

private:
    void Tick();

    CQFPopWnd* m_window;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
};

// The standard disks: disk 0 (MBR) with D: "Data" listed before C: "System" and a partition
// without a letter; disk 1 (GPT, offline, read-only) with E:.
void FillStandardDisks(ScriptedRemoteDisk& disk);

}  // namespace srctest
