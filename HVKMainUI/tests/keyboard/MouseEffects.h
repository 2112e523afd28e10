// What a mouse gesture on a control sets off beyond the control, and whether a key sets off
// the same: the walk's check that a press, a double click or a hover that the program listens
// to has a key doing its work, taken from the live widgets (their connected signals and their
// classes' own mouse handlers), not from a list kept here. Only under Xvfb.
#pragma once

#include <QList>
#include <QStringList>

class QWidget;

namespace keywalk {

// The cases, from the window's shown, enabled controls:
// - every item view with a mouse signal that something beyond Qt listens to (pressed, clicked,
//   doubleClicked, activated, entered, and the item and cell forms of the item widgets): the
//   press, double click or hover on a row other than the current one, through the window
//   system;
// - every other control of the program's own classes with a mouse handler of its own (buttons
//   aside: Space clicks them, and their click is their signal): a click where no child lies.
// The gesture's effect is what it sets off beyond the control: the signals of the program's
// own classes that other objects emit (the first of each chain; what they set off in turn
// follows from them), a page that a stacked or tab widget switches to, a window, menu or
// pop-up that opens, an editor opened on a row, a link or file dialog asked for; for a view's
// signal, only what that signal sets off. Then keys through the window system to the control
// that the Tab round stops at for it: for a view, from the row the gesture left, an arrow to
// another row, Enter, Space and F2; for another control Space, the arrows and Enter. One key
// alone must set off all of the gesture's effect.
// Returns one line per gesture without such a key: the control, its signals, the effect and
// the keys tried. Windows that opened are ended and editors closed. stops: the round's stops.
QStringList KeysWithoutMouseEffects(QWidget* window, const QList<QWidget*>& stops);

}  // namespace keywalk
