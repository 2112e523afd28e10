// The keyboard walk of one window, as a person who uses no mouse makes it: Tab from where the
// focus is round the whole window and back, Shift+Tab round the other way (keys handed to the
// window as the window system hands them), a picture of the window at each stop; Escape,
// Enter and the like through the X server. Only under Xvfb.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace keywalk {

// How long a key's effect (a window closed, a request made) may take once the key has
// reached the window: it only ends a failure.
constexpr int kKeyEffectMs = 30000;

// A control as a failure names it: class, object name and text.
QString Describe(const QWidget* widget);

// The controls of the window that Tab is to reach: shown, enabled, taking the focus by Tab,
// and not handing it on to another (a drop-down's own field hands it to the drop-down). Of a
// group of radio buttons the checked one is the group's stop; the arrow keys choose in it.
QList<QWidget*> FocusableControls(QWidget* window);

// The controls of the window that react to the mouse but that the keys never reach nor
// operate, each with why, found in the live widget tree (no list of classes kept here):
// - every shown, enabled widget that reacts to the mouse: a button, a field, a drop-down, an
//   item view, or any widget whose class handles a press, release or double click of its own
//   or has its click, press or hover signals connected. It must be one of the round's stops,
//   a part of one (a stop's keys work its parts), a holder of stops (its own click falls
//   between them), one of a row of alike controls whose stop the arrows move along, a widget
//   in the rows of a library view that is a stop (arrows and Enter reach it), or a button
//   whose key the library names (property "qfKeys");
// - every button that a row of a view shows under the pointer only: the pointer is moved onto
//   the view's current row through the window system, and what appears must have been a stop;
// - every view of the round whose items are checked on a click, or a tree whose delegate
//   handles the mouse itself: Space or Right on the current item (or on the next two), through
//   the window system, must change it (then the same key or Left puts it back).
// stops: the round's stops.
QStringList MouseOnlyControls(QWidget* window, const QList<QWidget*>& stops);

// Keys as xdotool names them ("Tab", "shift+Tab", "Return") through the X server to the
// window that has the keyboard; true once the last key's release has reached this program,
// or the window it went to has gone (a window that closes on the key).
bool PressKeys(const QString& keys);

// One way round: the stops in order (the last is the start again when the walk came back)
// and, when it did not, why.
struct Round {
    QList<QWidget*> stops;
    QString fault;
    QStringList unseen;  // stops whose picture did not change when the focus came to them
};

// Tab (or Shift+Tab) pressed from the focus until it is back where it began, at most bound
// times; the picture of each stop of the Tab round saved as <folder>/<name>-tab-NN.png (and
// of a key that stays as <name>-<tab|backtab>-trapped.png).
Round GoRound(QWidget* window, bool backwards, int bound, const QString& name);

// The whole walk, checked: the window gets the keyboard (a first Tab when nothing in it has
// the focus yet); Tab from that control reaches every control of FocusableControls once and
// comes back, each stop showing that it has the focus (a window with no control at all, only
// pictures and texts, has no round); Shift+Tab goes the same way back.
// No control that reacts to the mouse is left to the mouse alone (MouseOnlyControls).
// Of each group of mustReach (controls a mouse user clicks, such as a list of page headers
// that is one stop of Tab) one is reached too: itself, a part of it or the widget that holds it.
// A window the console does not make itself (the system's file dialog) is held only to the
// round: no key stays in a control and Tab and Shift+Tab come back.
enum class Walk { Whole, RoundOnly };
void WalkRound(QWidget* window, const QString& name, const QList<QList<QWidget*>>& mustReach = {},
               Walk walk = Walk::Whole);

// Where the pictures go: <screenshots>/keyboard-walk.
QString PictureFolder();

}  // namespace keywalk
