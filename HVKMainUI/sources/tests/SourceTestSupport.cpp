/*
 * Puts a scripted remote disk module in place of the real one, records what a file source emits,
 * and drives a modal window step by step. The module and DiskQueryState are shared by the whole
 * process, so a ScopedRemoteDisk has to exist before the pages under test and outlive them. The
 * recorder may be called on other threads and guards its list with a mutex, while the stepper
 * works from a timer on its own thread's event loop.
 */
#include "SourceTestSupport.h"

#include <gtest/gtest.h>

#include <QWindow>
#include <QtTest/QTest>

#include "DiskQueryState.h"
#include "RemoteDiskAccess.h"
#include "facelib/QFButtons.h"
#include "facelib/QFPopWnd.h"

// In the global namespace because GoogleTest finds it by the namespace of QString.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace srctest {

ScopedRemoteDisk::ScopedRemoteDisk() : m_disk(new ScriptedRemoteDisk())
{
    SetRemoteDiskMgrForTests(m_disk);
    DiskQueryState() = DISKQUERY_PENDING;
}

// The module is taken out of place before its reference is dropped, so no later caller is handed a
// released object.
ScopedRemoteDisk::~ScopedRemoteDisk()
{
    SetRemoteDiskMgrForTests(nullptr);
    m_disk->Release();
    DiskQueryState() = DISKQUERY_PENDING;
}

// The direct connection runs the lambda on the emitting thread, and the node is copied there
// instead of keeping its pointer. The source is the connection's context, so the connection ends
// with the source: the recorder must outlive its last emission.
AnswerRecorder::AnswerRecorder(IFileSource* source)
{
    QObject::connect(
        source, &IFileSource::DoAddItem, source,
        [this](QNode* node, int first, int second, NodeIndex index, qlonglong id) {
            Answer answer;
            answer.hasNode = node != nullptr;
            if (node) {
                answer.node = *node;
            }
            answer.first = first;
            answer.second = second;
            answer.index = index;
            answer.id = id;
            std::lock_guard<std::mutex> hold(m_lock);
            m_answers.push_back(answer);
        },
        Qt::DirectConnection);
}

// Empties the record while handing it over, so a second call gives only what came in between.
// Nodes() and Size() leave it as it is.
std::vector<Answer> AnswerRecorder::Take()
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<Answer> out;
    out.swap(m_answers);
    return out;
}

std::vector<QNode> AnswerRecorder::Nodes()
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<QNode> out;
    for (const Answer& answer : m_answers) {
        if (answer.hasNode) {
            out.push_back(answer.node);
        }
    }
    return out;
}

size_t AnswerRecorder::Size()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_answers.size();
}

// The clock starts here, so the first step's limit runs from construction.
Stepper::Stepper(CQFPopWnd* window, std::vector<Step> steps) : m_window(window), m_steps(std::move(steps))
{
    m_clock.start();
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
    m_timer.start();
}

void Stepper::Tick()
{
    if (m_next >= m_steps.size()) {
        m_timer.stop();
        return;
    }
    Step& step = m_steps[m_next];
    if (step.ready()) {
        // The step is counted off and the clock restarted before the action runs, so time spent in
        // the action counts against the next step.
        ++m_next;
        m_clock.restart();
        step.act();
        return;
    }
    if (m_clock.elapsed() > 150000) {
        ADD_FAILURE() << "not reached: " << step.what;
        m_timer.stop();
        // Through the native window, as a person's click comes (this library goes without
        // the GUI harness's header): a window that a modal one covers takes nothing.
        QWidget* cancel = m_window->GetBtn(CQFPopWnd::BTN_CANCEL);
        // The event goes to the top-level window, so the button's centre is mapped into that
        // window's coordinates. Without a native window nothing is clicked.
        if (QWindow* native = m_window->window()->windowHandle()) {
            QTest::mouseClick(native, Qt::LeftButton, Qt::NoModifier,
                              cancel->mapTo(m_window->window(), cancel->rect().center()));
        }
    }
}

// Labels and letters here decide the row texts the tests look for: "System" with 'C' shows as
// "System(C:)".
void FillStandardDisks(ScriptedRemoteDisk& disk)
{
    disk.disks = JsonValue::array({Disk(0, false, false, 2000000, 512), Disk(1, true, false, 1000, 4096, true, true)});
    disk.partitions[0] = JsonValue::array({Partition(1, 'D', u"Data", 1000, 400, 512, 4),
                                           Partition(2, 0, u"Recovery", 100, 50, 512, 4),
                                           Partition(3, 'C', u"System", 2048, 1024, 512, 4)});
    disk.partitions[1] = JsonValue::array({Partition(1, 'E', u"", 256, 0, 4096, 6)});
}

}  // namespace srctest
