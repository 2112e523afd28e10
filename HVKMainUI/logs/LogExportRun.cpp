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

LogExportOutcome RunLogExport(QWidget* parent, const QString& label, const QString& cancelText, int count,
                              const std::function<QStringList(int)>& rowAt, int32_t mode, const QString& path)
{
    LogExportProgress progress;
    LogExportOutcome outcome;
    std::atomic<bool> done{false};

    QProgressDialog window(label, cancelText, 0, count, parent);
    window.setWindowModality(Qt::WindowModal);
    window.setMinimumDuration(kShowAfterMs);
    window.setAutoClose(false);
    window.setAutoReset(false);
    QObject::connect(&window, &QProgressDialog::canceled, [&progress] { progress.cancel.store(true); });

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        window.setValue(progress.written.load());
        if (done.load())
            loop.quit();
    });
    std::thread worker([&] {
        outcome = StreamLogExportFile(count, rowAt, mode, path, &progress);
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
