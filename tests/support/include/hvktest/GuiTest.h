// The harness of the GUI tests (library hvk_gui_test_support, which brings its own main).
//
// main makes one QApplication: QT_QPA_PLATFORM offscreen and QT_FONT_DPI 96 unless the
// environment names others (the screenshot runs use xcb under Xvfb), the Fusion style and
// DejaVu Sans, locale en_GB, TZ UTC, and the console's own style sheet applied as the console
// program applies it. Every test gets a fresh HOME, XDG_CONFIG_HOME,
// XDG_CACHE_HOME and data root (HVK_COMMON_APPDATA) of its own; links go to a recording
// opener and file dialogs to a scripted one, so nothing reaches the desktop.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <string>

class CQFPopWnd;
class QAbstractButton;
class QComboBox;
class QFileDialog;
class QFont;
class QLineEdit;
class QMenu;
class QAction;
class QObject;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace hvktest {

struct GuiTestFolders {
    std::string home;
    std::string config;   // XDG_CONFIG_HOME
    std::string cache;    // XDG_CACHE_HOME
    std::string dataRoot; // HVK_COMMON_APPDATA
};
// The folders of the running test.
const GuiTestFolders& CurrentGuiFolders();

// How long a wait on the window's answer to input may last (a window shown, a list opened,
// a key's effect): generous, since it only bounds a failure, and a machine busy with many
// tests at once can be slow to answer.
constexpr int kAnswerMs = 120000;

// Modal driver: the next pop-up that enters its modal run gets the script (first queued,
// first used). When the window is still running watchdogMs after the script has returned,
// the test fails and the window is ended with 0x100; a modal window with no script waiting
// fails the test and is ended at once. Scripts left over at the end of a test fail it.
void OnNextModal(std::function<void(CQFPopWnd*)> script, int watchdogMs = kAnswerMs);
int PendingModalScripts();
// While set, a modal window that opens with no script waiting goes to the catcher instead of
// failing the test, and is ended after it (for a check that opens whatever a key or a click
// opens and looks only at what opened). Set empty to fail on such windows again; each test
// begins with none.
void CatchUnscriptedModals(std::function<void(CQFPopWnd*)> catcher);

// Links offered to the system during the running test.
QList<QUrl> OpenedUrls();

// File dialogs: each call takes the next queued answer (an empty text when none is
// queued) and is recorded by its caption.
void QueueFileDialogAnswer(const QString& answer);
QStringList FileDialogCaptions();
// A save dialog that tells its file type: the answer, and the type the user "chose" (empty:
// the one the caller preselected stays).
void QueueFileDialogAnswer(const QString& answer, const QString& chosenFilter);
// What the save dialogs that tell their file type were offered, "folder|filter" each.
QStringList FileDialogOffers();

// Real file dialogs: the next file dialog the code asks for is the system's own, run
// modally; the script gets it once it shows and answers it as a person does (UserType into
// its file name, UserKey Enter). Scripts waiting go before queued answers.
void OnNextFileDialog(std::function<void(QFileDialog*)> script);

// Input through the window system, as a person gives it: the event is handed to the native
// window the widget is shown in, and Qt routes it from there. So a window blocked by a
// modal one gets nothing, a pop-up gets its clicks only when it is a window of its own that
// Qt lets through, and keys go to the focus of the window. pos is in the widget's
// coordinates (its centre when left out). The widget's window must be shown.
void UserClick(QWidget* widget, QPoint pos = QPoint(), Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void UserDoubleClick(QWidget* widget, QPoint pos = QPoint());
// Clicks a check box or radio button on its indicator (a box wider than its text takes
// clicks on its text only).
void UserTick(QAbstractButton* box);
// Clicks a row of a tree on its first cell, scrolled into sight first, as a person picks it.
void UserClickRow(QTreeWidget* tree, QTreeWidgetItem* row);
// The pointer moves onto pos of the widget (the widget it leaves gets its leave event).
void UserMove(QWidget* widget, QPoint pos = QPoint());
// The left button pressed at from, the pointer moved to to in steps, and released there
// (both in the widget's coordinates when the drag starts), as a person drags a handle.
void UserDrag(QWidget* widget, QPoint from, QPoint to);
// A key pressed and released in the window the widget is shown in (it goes to that
// window's focus widget, which need not be this one).
void UserKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Types the text key by key into the widget (clicked into first when it has no focus).
void UserType(QWidget* widget, const QString& text);

// In the screenshot runs (a real X server): once the widget's window is mapped, the pointer
// moves to the point of the widget and clicks there through xdotool, so the X server, the
// window stacking and Qt's own handling of X input all take part. False when there is no X
// server, the widget never showed or xdotool failed.
bool DesktopRun();
bool DesktopClick(QWidget* widget, QPoint pos = QPoint());
// The same with two clicks in quick succession, which Qt takes as a double click.
bool DesktopDoubleClick(QWidget* widget, QPoint pos = QPoint());
// Opens the drop-down with a click (on its arrow when the box can be typed into), clicks its
// item at index in the list that pops up, and waits until the list has closed: false unless
// the box then shows that item.
bool DesktopChoose(QComboBox* box, int index);
// Clicks the entry of a menu once the menu has popped up (the click that opened it comes
// first), and waits until the menu has closed: false unless it did. What the entry opens
// (a modal window) runs inside the click.
bool DesktopTrigger(QMenu* menu, QAction* action);
// Clicks a check box on its indicator (a box wider than its text takes clicks on its text
// only) and waits until its state has turned: false unless it did.
bool DesktopTick(QAbstractButton* box);
// Keys through the X server to the window that has the focus, once the modal window (if
// one runs) holds it: text typed as it stands, or keys as xdotool names them ("Return",
// "ctrl+a"). The caller waits on their effect.
bool DesktopType(const QString& text);
bool DesktopKeys(const QString& keys);
// Clicks into the field, empties it and types the text, as a person replaces what a field
// holds: false unless the field then shows the text.
bool DesktopRetype(QLineEdit* field, const QString& text);

// The console program's style sheet: its font line and res/StyleSheet.css (empty when the
// file cannot be read).
QString ConsoleStyleSheet();

// Runs the action from the event loop once the condition holds (looked at every few ms),
// for a step that must come while the code waits on something, e.g. inside the wait a click
// starts (input through the window system lets queued calls run before the click itself).
// When the condition does not hold within ms the test fails and the action runs all the
// same (so that what it releases is not left held). Ends with context.
void WhenTrue(QObject* context, std::function<bool()> condition, std::function<void()> action, int ms = kAnswerMs);

// Processes events until the condition holds or ms pass; the last answer is the result.
bool ProcessUntil(const std::function<bool()>& condition, int ms);
// Processes events until what was posted before the call has been handled, and what that
// posted in turn (a layout and its repaint, a queued call, a timer started with no delay):
// the widgets settled after a step that needs no other process and no timer to answer.
// Fails the test when the events are not handled within kAnswerMs.
void ProcessPosted();
// Processes events for about ms: only where the passing of time is what a test looks at
// ("nothing more happens meanwhile"), never to wait on an answer.
void ProcessFor(int ms);

// Pixel probes: the widget rendered as it would paint now.
QImage Grab(QWidget* widget);
QColor PixelAt(QWidget* widget, const QPoint& point);
// The width a text takes in the widget's font (as the widget measures it).
int TextWidth(const QWidget* widget, const QString& text);
int TextWidth(const QFont& font, const QString& text);

// In the screenshot runs (HVK_SCREENSHOT_DIR set): shows the widget's window, waits until
// it is exposed and saves what it shows as <dir>/<name>.png. False elsewhere, or when it
// could not be saved.
bool SaveScreenshot(QWidget* widget, const QString& name);
bool ScreenshotRun();

}  // namespace hvktest
