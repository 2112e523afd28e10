#include "hvktest/GuiTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QPointer>
#include <QRadioButton>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QSettings>
#include <QTextStream>
#include <QTreeWidget>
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

std::deque<std::function<void(QFileDialog*)>> g_fileDialogScripts;

// Runs the system's dialog (what the console shows) while the first waiting script answers it.
template <typename Call>
auto RunRealDialog(Call call) -> decltype(call(static_cast<IQFFileDialogs*>(nullptr)))
{
    std::function<void(QFileDialog*)> script = std::move(g_fileDialogScripts.front());
    g_fileDialogScripts.pop_front();
    QTimer finder;
    finder.setInterval(20);
    QObject::connect(&finder, &QTimer::timeout, [&finder, &script] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible() || !dialog->windowHandle() || !dialog->windowHandle()->isExposed()) {
                continue;
            }
            finder.stop();
            QPointer<QFileDialog> watched(dialog);
            // The script's own waits bound it (a long keyboard walk takes a while); the watch
            // bounds what follows it, so it starts once the script has returned.
            script(dialog);
            if (!watched) {
                return;
            }
            QTimer::singleShot(10000, watched, [watched] {
                if (watched && watched->isVisible()) {
                    ADD_FAILURE() << "file dialog \"" << watched->windowTitle().toStdString()
                                  << "\" still open 10 s after its script";
                    watched->reject();
                }
            });
            return;
        }
    });
    finder.start();
    IQFFileDialogs* scripted = QFServices::FileDialogs();
    QFServices::SetFileDialogs(nullptr);  // the system's dialogs, as the console has them
    auto answer = call(QFServices::FileDialogs());
    QFServices::SetFileDialogs(scripted);
    return answer;
}

class ScriptedFileDialogs : public IQFFileDialogs {
public:
    QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filter) override
    {
        if (!g_fileDialogScripts.empty()) {
            captions << caption;
            return RunRealDialog([&](IQFFileDialogs* real) { return real->GetOpenFileName(parent, caption, folder, filter); });
        }
        return Next(caption);
    }
    QStringList GetOpenFileNames(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter) override
    {
        if (!g_fileDialogScripts.empty()) {
            captions << caption;
            return RunRealDialog([&](IQFFileDialogs* real) { return real->GetOpenFileNames(parent, caption, folder, filter); });
        }
        const QString answer = Next(caption);
        return answer.isEmpty() ? QStringList() : answer.split(QLatin1Char('\n'));
    }
    QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filter) override
    {
        if (!g_fileDialogScripts.empty()) {
            captions << caption;
            return RunRealDialog([&](IQFFileDialogs* real) { return real->GetSaveFileName(parent, caption, folder, filter); });
        }
        return Next(caption);
    }
    QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& folder) override
    {
        if (!g_fileDialogScripts.empty()) {
            captions << caption;
            return RunRealDialog([&](IQFFileDialogs* real) { return real->GetExistingDirectory(parent, caption, folder); });
        }
        return Next(caption);
    }
    QString GetSaveFileNameAndType(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                                   QString* chosenFilter) override
    {
        offers << folder + QLatin1Char('|') + filter;
        if (!g_fileDialogScripts.empty()) {
            captions << caption;
            return RunRealDialog([&](IQFFileDialogs* real) {
                return real->GetSaveFileNameAndType(parent, caption, folder, filter, chosenFilter);
            });
        }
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
std::function<void(CQFPopWnd*)> g_catcher;

void EndWindow(CQFPopWnd* window)
{
    window->SetResult(CQFPopWnd::BTN_CANCEL);
    window->UnRun();
}

void OnModalStarted(CQFPopWnd* window)
{
    if (g_scripts.empty() && g_catcher) {
        QPointer<CQFPopWnd> caught(window);
        g_catcher(window);
        if (caught && !caught->IsEnded()) {
            EndWindow(caught);
        }
        return;
    }
    if (g_scripts.empty()) {
        ADD_FAILURE() << "a modal window (\"" << window->GetWindowTitle().toStdString()
                      << "\") opened with no script waiting for it";
        EndWindow(window);
        return;
    }
    ModalScript next = std::move(g_scripts.front());
    g_scripts.pop_front();
    QPointer<CQFPopWnd> watched(window);
    // The script's own waits bound it (a slow machine only makes it take longer); the
    // watchdog bounds what follows it, so it starts once the script has returned.
    next.script(window);
    if (!watched || watched->IsEnded() || !watched->isVisible()) {
        return;
    }
    auto* watchdog = new QTimer(watched);
    watchdog->setSingleShot(true);
    QObject::connect(watchdog, &QTimer::timeout, watched, [watched, ms = next.watchdogMs] {
        if (watched && !watched->IsEnded() && watched->isVisible()) {
            ADD_FAILURE() << "modal window \"" << watched->GetWindowTitle().toStdString()
                          << "\" still open " << ms << " ms after its script";
            EndWindow(watched);
        }
    });
    QObject::connect(watched, &QDialog::finished, watchdog, &QTimer::stop);
    watchdog->start(next.watchdogMs);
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
    g_catcher = nullptr;
    g_fileDialogScripts.clear();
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
    if (!g_fileDialogScripts.empty()) {
        ADD_FAILURE() << g_fileDialogScripts.size() << " file dialog script(s) never ran: no file dialog opened";
        g_fileDialogScripts.clear();
    }
    g_folders = GuiTestFolders();
}

}  // namespace guistate

const GuiTestFolders& CurrentGuiFolders() { return g_folders; }

void OnNextModal(std::function<void(CQFPopWnd*)> script, int watchdogMs)
{
    g_scripts.push_back(ModalScript{std::move(script), watchdogMs});
}

void CatchUnscriptedModals(std::function<void(CQFPopWnd*)> catcher) { g_catcher = std::move(catcher); }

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

void OnNextFileDialog(std::function<void(QFileDialog*)> script) { g_fileDialogScripts.push_back(std::move(script)); }

namespace {

// The native window the widget is shown in, and the point in it.
QWindow* WindowAt(QWidget* widget, QPoint& pos, bool pointer = true)
{
    if (!widget) {
        ADD_FAILURE() << "input for a widget that is gone";
        return nullptr;
    }
    // A person points at a window once it shows. Until a real X server has mapped it, the
    // window may still take a size it was given before (a configure notice that arrives
    // late) and move its content under the pointer: a click given then lands beside its
    // button. The notices come before the window's expose, so pointer input waits for that.
    if (pointer && widget->window()->isVisible() && widget->window()->windowHandle() &&
        !widget->window()->windowHandle()->isExposed()) {
        QPointer<QWidget> alive(widget);
        ProcessUntil(
            [&] {
                QWindow* shown = alive ? alive->window()->windowHandle() : nullptr;
                return !shown || shown->isExposed() || !alive->window()->isVisible();
            },
            kAnswerMs);
        if (!alive) {
            ADD_FAILURE() << "input for a widget that went while its window was being shown";
            return nullptr;
        }
        if (alive->window()->isVisible() && alive->window()->windowHandle() &&
            !alive->window()->windowHandle()->isExposed()) {
            ADD_FAILURE() << "input for a window that never showed (" << widget->metaObject()->className() << ")";
        }
    }
    // A layout still pending moves the widget before the input arrives; a person acts on
    // the window as it shows once laid out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (pos.isNull()) {
        pos = widget->rect().center();
    }
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    if (!window || !top->isVisible()) {
        ADD_FAILURE() << "input for a widget whose window is not shown (" << widget->metaObject()->className()
                      << ")";
        return nullptr;
    }
    pos = widget->mapTo(top, pos);
    // The pointer is where the person acts (code that asks QCursor::pos sees it there).
    if (pointer) {
        QCursor::setPos(window->mapToGlobal(pos));
    }
    return window;
}

}  // namespace

void UserClick(QWidget* widget, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    QPointer<QWidget> alive(widget);
    if (QWindow* window = WindowAt(widget, pos)) {
        QTest::mouseMove(window, pos);
        QTest::mousePress(window, button, modifiers, pos);
        // The press may end the window (a pop-up closing, a dialog accepted).
        if (window == (alive ? alive->window()->windowHandle() : nullptr)) {
            QTest::mouseRelease(window, button, modifiers, pos);
        }
        QCoreApplication::processEvents();
    }
}

namespace {

QPoint IndicatorCentre(QAbstractButton* box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QStyle::SubElement element =
        qobject_cast<QRadioButton*>(box) ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator;
    const QRect indicator = box->style()->subElementRect(element, &option, box);
    return indicator.isValid() ? indicator.center() : QPoint(6, box->height() / 2);
}

}  // namespace

void UserTick(QAbstractButton* box)
{
    if (!box) {
        ADD_FAILURE() << "a tick for a box that is gone";
        return;
    }
    UserClick(box, IndicatorCentre(box));
}

void UserClickRow(QTreeWidget* tree, QTreeWidgetItem* row)
{
    if (!tree || !row) {
        ADD_FAILURE() << "a click on a row that is not there";
        return;
    }
    tree->scrollToItem(row);
    const int x = tree->columnViewportPosition(0) + qMin(tree->columnWidth(0), tree->viewport()->width()) / 2;
    UserClick(tree->viewport(), QPoint(x, tree->visualItemRect(row).center().y()));
}

void UserDoubleClick(QWidget* widget, QPoint pos)
{
    if (QWindow* window = WindowAt(widget, pos)) {
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, pos);
        QCoreApplication::processEvents();
    }
}

void UserMove(QWidget* widget, QPoint pos)
{
    // What the X server said of the real pointer before this move (a window that closed
    // under it makes the window below it entered there) comes before the move, as it does
    // for a person: handled after it, it would tell Qt the pointer is somewhere else and the
    // next move would leave the wrong widget.
    QPointer<QWidget> alive(widget);
    QGuiApplication::sync();
    if (!alive) {
        return;
    }
    if (QWindow* window = WindowAt(widget, pos)) {
        QTest::mouseMove(window, pos);
        QCoreApplication::processEvents();
    }
}

void UserDrag(QWidget* widget, QPoint from, QPoint to)
{
    QPoint end = widget ? widget->mapTo(widget->window(), to) : to;
    if (QWindow* window = WindowAt(widget, from)) {
        QTest::mouseMove(window, from);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        constexpr int kSteps = 8;
        for (int step = 1; step <= kSteps; ++step) {
            const QPoint at = from + (end - from) * step / kSteps;
            QCursor::setPos(window->mapToGlobal(at));
            QTest::mouseMove(window, at);
            QCoreApplication::processEvents();
        }
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, end);
        QCoreApplication::processEvents();
    }
}

void UserKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QPoint pos;
    if (QWindow* window = WindowAt(widget, pos, false)) {
        QTest::keyClick(window, key, modifiers);
        QCoreApplication::processEvents();
    }
}

void UserType(QWidget* widget, const QString& text)
{
    if (widget && !widget->hasFocus()) {
        UserClick(widget);
    }
    QPoint pos;
    if (QWindow* window = WindowAt(widget, pos, false)) {
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(window, c.toLatin1());
                continue;
            }
            // A character with no key of its own arrives as text, as from an input method.
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                qt_handleKeyEvent(window, type, 0, Qt::NoModifier, QString(c));
            }
        }
        QCoreApplication::processEvents();
    }
}

bool DesktopRun() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

namespace {

// xdotool with the arguments, the events going on while it runs (the input it gives is
// answered by this process).
bool RunDesktopTool(const QStringList& arguments)
{
    if (!DesktopRun()) {
        return false;
    }
    // What this process asked of the X server (a window shown, moved, a grab let go) is done
    // there before the tool acts on it.
    QGuiApplication::sync();
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    const bool ended = ProcessUntil([&] { return tool.state() == QProcess::NotRunning; }, kAnswerMs);
    if (!ended) {
        ADD_FAILURE() << "xdotool " << arguments.join(QLatin1Char(' ')).toStdString() << " did not end";
        tool.kill();
        tool.waitForFinished();
        return false;
    }
    // The tool's input has reached the server; the round trip brings its events here, and
    // handling them lets a caller that looks at once see their first effects (callers that
    // depend on a later effect wait on it).
    QGuiApplication::sync();
    ProcessPosted();
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// True once the widget shows on the screen: its window mapped by the X server (a window
// not yet mapped, or a pop-up still opening, lets a click through to what lies below).
bool WaitShown(QWidget* widget)
{
    QPointer<QWidget> alive(widget);
    const bool shown = ProcessUntil(
        [&] {
            if (!alive || !alive->isVisible()) {
                return false;
            }
            QWindow* window = alive->window()->windowHandle();
            return window && window->isExposed();
        },
        kAnswerMs);
    if (!shown) {
        ADD_FAILURE() << "the widget to act on never showed ("
                      << (alive ? alive->metaObject()->className() : "gone") << ")";
    }
    return shown;
}

// True once keys reach the window a person would type into: the modal window when one
// runs (else the active one) holds the X server's input focus, as Qt has heard from it.
bool WaitKeyboardFocus()
{
    const bool ready = ProcessUntil(
        [] {
            QWindow* focus = QGuiApplication::focusWindow();
            if (!focus || !focus->isExposed()) {
                return false;
            }
            QWidget* modal = QApplication::activeModalWidget();
            return !modal || (modal->windowHandle() == focus && QApplication::focusWidget() &&
                              QApplication::focusWidget()->window() == modal);
        },
        kAnswerMs);
    if (!ready) {
        ADD_FAILURE() << "no window took the keyboard focus to type into";
    }
    return ready;
}

}  // namespace

namespace {

// The first mouse press this process gets while it lives, and whether it came down on the
// target as the target lies at that moment.
class PressWatch : public QObject {
public:
    explicit PressWatch(QWidget* target) : m_target(target) { qApp->installEventFilter(this); }
    ~PressWatch() override { qApp->removeEventFilter(this); }

    bool Seen() const { return m_seen; }
    bool OnTarget() const { return m_onTarget; }
    // The widget that took the press is the target's container (a point where the target
    // no longer lies, or its background): a click there changed nothing.
    bool OnContainer() const { return m_receiver && m_target && m_receiver->isAncestorOf(m_target); }
    QString Receiver() const { return m_receiver ? QString::fromLatin1(m_receiver->metaObject()->className()) : "none"; }
    QPoint At() const { return m_at; }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::MouseButtonPress && object->isWidgetType()) {
            m_seen = true;
            m_receiver = static_cast<QWidget*>(object);
            m_at = static_cast<QMouseEvent*>(event)->globalPos();
            m_onTarget = m_target && m_target->isVisible() && m_target->rect().contains(m_target->mapFromGlobal(m_at));
        }
        return false;
    }

private:
    QPointer<QWidget> m_target;
    QPointer<QWidget> m_receiver;
    QPoint m_at;
    bool m_seen = false;
    bool m_onTarget = false;
};

bool DesktopClicks(QWidget* widget, QPoint pos, int clicks)
{
    // A layout that changed (a row removed, a label hidden) moves the widget only once its
    // layout request has been handled, and on a busy machine that can come after the point
    // was worked out: a click that landed where the widget no longer lies, on its container,
    // is given again at its new place. A click that reached nothing is reported.
    constexpr int kAttempts = 3;
    QPointer<QWidget> alive(widget);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (!alive || !DesktopRun() || !WaitShown(alive)) {
            return false;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QPoint global = alive->mapToGlobal(pos.isNull() ? alive->rect().center() : pos);
        PressWatch press(alive);
        // Repeated clicks back to back: the X server stamps them, and Qt takes two as a double
        // click only within its interval (400 ms), which a pause of the tool on a busy machine
        // could otherwise pass.
        if (!RunDesktopTool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                             QString::number(global.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                             QString::number(clicks), QStringLiteral("--delay"), QStringLiteral("0"),
                             QStringLiteral("1")})) {
            return false;
        }
        if (!ProcessUntil([&] { return press.Seen(); }, kAnswerMs)) {
            ADD_FAILURE() << "the click at " << global.x() << "," << global.y() << " on a "
                          << (alive ? alive->metaObject()->className() : "gone")
                          << " reached no widget of this program (its window blocked, or the input lost)";
            return false;
        }
        if (press.OnTarget() || !press.OnContainer()) {
            if (!press.OnTarget()) {
                std::fprintf(stderr, "DesktopClick: the click at %d,%d meant for a %s went to a %s\n", global.x(),
                             global.y(), alive ? alive->metaObject()->className() : "gone",
                             press.Receiver().toLatin1().constData());
            }
            return true;
        }
        std::fprintf(stderr,
                     "DesktopClick: the click at %d,%d (attempt %d) missed the %s, which had moved; clicked again\n",
                     global.x(), global.y(), attempt, alive ? alive->metaObject()->className() : "gone");
    }
    ADD_FAILURE() << "the widget to click kept moving away from the clicks (" << kAttempts << " attempts)";
    return false;
}

// Where a person clicks to open the drop-down: anywhere on a plain box, on the arrow of one
// that can be typed into (a click on its text only places the cursor).
QPoint OpeningPoint(QComboBox* box)
{
    if (!box->isEditable()) {
        return box->rect().center();
    }
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
    return arrow.isEmpty() ? QPoint(box->width() - 6, box->height() / 2) : arrow.center();
}

}  // namespace

bool DesktopClick(QWidget* widget, QPoint pos) { return DesktopClicks(widget, pos, 1); }

bool DesktopDoubleClick(QWidget* widget, QPoint pos) { return DesktopClicks(widget, pos, 2); }

bool DesktopChoose(QComboBox* box, int index)
{
    if (!box || index < 0 || index >= box->count() || !DesktopClick(box, OpeningPoint(box))) {
        return false;
    }
    QAbstractItemView* list = box->view();
    if (!ProcessUntil([&] { return list->isVisible(); }, kAnswerMs)) {
        ADD_FAILURE() << "the drop-down's list did not open";
        return false;
    }
    const QModelIndex item = box->model()->index(index, box->modelColumn(), box->rootModelIndex());
    list->scrollTo(item);
    // On the part of the row that shows: a row can be laid out wider than the list.
    const QRect shown = list->visualRect(item).intersected(list->viewport()->rect());
    if (shown.isEmpty() || !DesktopClick(list->viewport(), shown.center())) {
        return false;
    }
    return ProcessUntil([&] { return !list->isVisible(); }, kAnswerMs) && box->currentIndex() == index;
}

bool DesktopTrigger(QMenu* menu, QAction* action)
{
    if (!menu || !action || !DesktopRun()) {
        return false;
    }
    QPointer<QMenu> alive(menu);
    if (!ProcessUntil([&] { return alive && alive->isVisible(); }, kAnswerMs)) {
        ADD_FAILURE() << "the menu did not open";
        return false;
    }
    if (!DesktopClick(menu, menu->actionGeometry(action).center())) {
        return false;
    }
    return ProcessUntil([&] { return !alive || !alive->isVisible(); }, kAnswerMs);
}

bool DesktopTick(QAbstractButton* box)
{
    if (!box || !DesktopRun()) {
        return false;
    }
    const bool before = box->isChecked();
    QPointer<QAbstractButton> alive(box);
    return DesktopClick(box, IndicatorCentre(box)) &&
           ProcessUntil([&] { return alive && alive->isChecked() != before; }, kAnswerMs);
}

bool DesktopType(const QString& text)
{
    return DesktopRun() && WaitKeyboardFocus() &&
           RunDesktopTool({QStringLiteral("type"), QStringLiteral("--"), text});
}

bool DesktopKeys(const QString& keys)
{
    return DesktopRun() && WaitKeyboardFocus() &&
           RunDesktopTool(QStringList{QStringLiteral("key"), QStringLiteral("--")} +
                          keys.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

bool DesktopRetype(QLineEdit* field, const QString& text)
{
    QPointer<QLineEdit> alive(field);
    return field && DesktopClick(field) && DesktopKeys(QStringLiteral("ctrl+a BackSpace")) &&
           (text.isEmpty() || DesktopType(text)) &&
           ProcessUntil([&] { return alive && alive->text() == text; }, kAnswerMs);
}

QString ConsoleStyleSheet()
{
    QSettings defaults(QStringLiteral(HVK_CONSOLE_DEFAULTS), QSettings::IniFormat);
    defaults.beginGroup(QStringLiteral("main"));
    QString sheet = QStringLiteral("*{font-size:%1;font-family:\"%2\";}\r\n")
                        .arg(defaults.value(QStringLiteral("font_size")).toString(),
                             defaults.value(QStringLiteral("font_name")).toString());
    QFile file(QStringLiteral(HVK_CONSOLE_STYLE_SHEET));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QString();
    }
    return sheet + QTextStream(&file).readAll();
}

QStringList FileDialogCaptions() { return g_dialogs ? g_dialogs->captions : QStringList(); }

QStringList FileDialogOffers() { return g_dialogs ? g_dialogs->offers : QStringList(); }

void WhenTrue(QObject* context, std::function<bool()> condition, std::function<void()> action, int ms)
{
    auto* poll = new QTimer(context);
    poll->setInterval(5);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, context,
                     [poll, clock, ms, condition = std::move(condition), action = std::move(action)] {
                         if (condition()) {
                             poll->stop();
                             poll->deleteLater();
                             action();
                         } else if (clock->elapsed() >= ms) {
                             poll->stop();
                             poll->deleteLater();
                             ADD_FAILURE() << "the condition a step waited on did not hold within " << ms << " ms";
                             action();  // what it releases is not left held
                         }
                     });
    poll->start();
}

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

void ProcessPosted()
{
    // Each round ends once a queued call and a timer, both started after what was posted
    // before, have run: the queued call runs after the events posted before it, the timer
    // after the timers started before it with no or a token delay (as a widget's deferred
    // layout and a window's first step start theirs). What those events posted is handled by
    // the next round.
    for (int round = 0; round < 3; ++round) {
        auto called = std::make_shared<bool>(false);
        auto timed = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(qApp, [called] { *called = true; }, Qt::QueuedConnection);
        auto* timer = new QTimer(qApp);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, timed] {
            *timed = true;
            timer->deleteLater();
        });
        timer->start(2);
        if (!ProcessUntil([&] { return *called && *timed; }, kAnswerMs)) {
            ADD_FAILURE() << "the events posted were not handled within " << kAnswerMs << " ms";
            return;
        }
    }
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
    // The layouts and repaints that showing it posted are done, and the animations that end
    // (a button fading in) have ended, before the picture is taken.
    ProcessPosted();
    const auto animationsEnded = [window] {
        for (const QAbstractAnimation* animation : window->findChildren<QAbstractAnimation*>()) {
            if (animation->state() == QAbstractAnimation::Running && animation->totalDuration() >= 0) {
                return false;
            }
        }
        return true;
    };
    if (!ProcessUntil(animationsEnded, kAnswerMs)) {
        ADD_FAILURE() << "an animation in " << name.toStdString() << " did not end";
    }
    ProcessPosted();
    const QString folder = qEnvironmentVariable("HVK_SCREENSHOT_DIR");
    QDir().mkpath(folder);
    return window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
}

}  // namespace hvktest
