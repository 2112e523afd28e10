#include "LogExportRun.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <thread>

namespace {

constexpr int kPollMs = 50;
// A short export ends before its window would show: only a long one puts it up.
constexpr int kShowAfterMs = 400;

}  // namespace

LogExportOutcome RunLogExport(QWidget* parent, const QString& label, const QString& cancelText,
                              const std::function<LogExportOutcome(LogExportProgress&)>& work)
{
    LogExportProgress progress;
    LogExportOutcome outcome;
    std::atomic<bool> done{false};

    // Busy until the worker knows how many rows the file takes.
    QProgressDialog window(label, cancelText, 0, 0, parent);
    window.setWindowModality(Qt::WindowModal);
    window.setMinimumDuration(kShowAfterMs);
    window.setAutoClose(false);
    window.setAutoReset(false);
    QObject::connect(&window, &QProgressDialog::canceled, [&progress] { progress.cancel.store(true); });

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const int total = progress.total.load();
        if (total != window.maximum())
            window.setMaximum(total);
        if (total > 0)
            window.setValue(progress.written.load());
        if (done.load())
            loop.quit();
    });
    std::thread worker([&] {
        outcome = work(progress);
        done.store(true);
    });
    poll.start();
    window.setValue(0);
    if (!done.load())
        loop.exec();
    worker.join();
    poll.stop();
    return outcome;
}
