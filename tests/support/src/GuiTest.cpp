#include "hvktest/GuiTest.h"

#include <gtest/gtest.h>

#include <deque>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>

#include "GuiTestState.h"
#include "facelib/QFPopWnd.h"
#include "facelib/QFServices.h"
#include "facelib/Util.h"

namespace hvktest {

namespace {

struct ModalScript {
    std::function<void(CQFPopWnd*)> script;
    int watchdogMs;
};

class RecordingUrlOpener : public IQFUrlOpener {
public:
    bool OpenUrl(const QUrl& url) override
    {
        urls.append(url);
        return true;
    }
    QList<QUrl> urls;
};

class ScriptedFileDialogs : public IQFFileDialogs {
public:
    QString GetOpenFileName(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        return Next(caption);
    }
    QStringList GetOpenFileNames(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        const QString answer = Next(caption);
        return answer.isEmpty() ? QStringList() : answer.split(QLatin1Char('\n'));
    }
    QString GetSaveFileName(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        return Next(caption);
    }
    QString GetExistingDirectory(QWidget*, const QString& caption, const QString&) override
    {
        return Next(caption);
    }
    QString GetSaveFileNameAndType(QWidget*, const QString& caption, const QString& folder, const QString& filter,
                                   QString* chosenFilter) override
    {
        offers << folder + QLatin1Char('|') + filter;
        QString chosen;
        const QString answer = Next(caption, &chosen);
        if (chosenFilter && !chosen.isEmpty()) {
            *chosenFilter = chosen;
        }
        return answer;
    }

    QString Next(const QString& caption, QString* chosen = nullptr)
    {
        captions << caption;
        if (answers.isEmpty()) {
            return QString();
        }
        const QString filter = filters.takeFirst();
        if (chosen) {
            *chosen = filter;
        }
        return answers.takeFirst();
    }

    QStringList answers;
    QStringList filters;  // beside answers: the file type of each answer, empty for none
    QStringList captions;
    QStringList offers;
};

GuiTestFolders g_folders;
std::deque<ModalScript> g_scripts;
RecordingUrlOpener* g_opener = nullptr;
ScriptedFileDialogs* g_dialogs = nullptr;

void EndWindow(CQFPopWnd* window)
{
    window->SetResult(CQFPopWnd::BTN_CANCEL);
    window->UnRun();
}

void OnModalStarted(CQFPopWnd* window)
{
    if (g_scripts.empty()) {
        ADD_FAILURE() << "a modal window (\"" << window->GetWindowTitle().toStdString()
                      << "\") opened with no script waiting for it";
        EndWindow(window);
        return;
    }
    ModalScript next = std::move(g_scripts.front());
    g_scripts.pop_front();
    QPointer<CQFPopWnd> watched(window);
    auto* watchdog = new QTimer(window);
    watchdog->setSingleShot(true);
    QObject::connect(watchdog, &QTimer::timeout, window, [watched, ms = next.watchdogMs] {
        if (watched && !watched->IsEnded() && watched->isVisible()) {
            ADD_FAILURE() << "modal window \"" << watched->GetWindowTitle().toStdString()
                          << "\" still open " << ms << " ms after its script";
            EndWindow(watched);
        }
    });
    QObject::connect(window, &QDialog::finished, watchdog, &QTimer::stop);
    watchdog->start(next.watchdogMs);
    next.script(window);
}

}  // namespace

namespace guistate {

void Install()
{
    g_opener = new RecordingUrlOpener();
    g_dialogs = new ScriptedFileDialogs();
    QFServices::SetUrlOpener(g_opener);
    QFServices::SetFileDialogs(g_dialogs);
    QFServices::SetModalHook(&OnModalStarted);
}

void Uninstall()
{
    QFServices::SetModalHook(nullptr);
    QFServices::SetUrlOpener(nullptr);
    QFServices::SetFileDialogs(nullptr);
    delete g_opener;
    delete g_dialogs;
    g_opener = nullptr;
    g_dialogs = nullptr;
}

void BeginTest(const GuiTestFolders& folders)
{
    g_folders = folders;
    g_scripts.clear();
    g_opener->urls.clear();
    g_dialogs->answers.clear();
    g_dialogs->filters.clear();
    g_dialogs->captions.clear();
    g_dialogs->offers.clear();
    Util::ResetExitExe();
}

void EndTest()
{
    if (!g_scripts.empty()) {
        // Reported through the test's own result: gtest still counts failures here.
        ADD_FAILURE() << g_scripts.size() << " modal script(s) never ran: no window opened for them";
        g_scripts.clear();
    }
    g_folders = GuiTestFolders();
}

}  // namespace guistate

const GuiTestFolders& CurrentGuiFolders() { return g_folders; }

void OnNextModal(std::function<void(CQFPopWnd*)> script, int watchdogMs)
{
    g_scripts.push_back(ModalScript{std::move(script), watchdogMs});
}

int PendingModalScripts() { return static_cast<int>(g_scripts.size()); }

QList<QUrl> OpenedUrls() { return g_opener ? g_opener->urls : QList<QUrl>(); }

void QueueFileDialogAnswer(const QString& answer)
{
    if (g_dialogs) {
        g_dialogs->answers << answer;
        g_dialogs->filters << QString();
    }
}

void QueueFileDialogAnswer(const QString& answer, const QString& chosenFilter)
{
    if (g_dialogs) {
        g_dialogs->answers << answer;
        g_dialogs->filters << chosenFilter;
    }
}

QStringList FileDialogCaptions() { return g_dialogs ? g_dialogs->captions : QStringList(); }

QStringList FileDialogOffers() { return g_dialogs ? g_dialogs->offers : QStringList(); }

bool ProcessUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() >= ms) {
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(2);
    }
    return true;
}

void ProcessFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(2);
    }
}

QImage Grab(QWidget* widget)
{
    if (!widget) {
        return QImage();
    }
    widget->ensurePolished();
    return widget->grab().toImage();
}

QColor PixelAt(QWidget* widget, const QPoint& point)
{
    const QImage image = Grab(widget);
    if (!image.valid(point)) {
        return QColor();
    }
    return image.pixelColor(point);
}

int TextWidth(const QWidget* widget, const QString& text)
{
    return QFontMetrics(widget->font()).horizontalAdvance(text);
}

int TextWidth(const QFont& font, const QString& text) { return QFontMetrics(font).horizontalAdvance(text); }

bool ScreenshotRun() { return !qEnvironmentVariableIsEmpty("HVK_SCREENSHOT_DIR"); }

bool SaveScreenshot(QWidget* widget, const QString& name)
{
    if (!ScreenshotRun() || !widget) {
        return false;
    }
    QWidget* window = widget->window();
    if (!window->isVisible()) {
        window->show();
    }
    if (!QTest::qWaitForWindowExposed(window, 5000)) {
        return false;
    }
    ProcessFor(100);
    const QString folder = qEnvironmentVariable("HVK_SCREENSHOT_DIR");
    QDir().mkpath(folder);
    return window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
}

}  // namespace hvktest
