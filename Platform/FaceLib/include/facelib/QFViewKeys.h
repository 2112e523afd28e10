// The keyboard of the library's lists, trees and tables, as on the rest of the desktop:
// Tab and Ctrl+Tab leave the view for the next stop of its window, Shift+Tab and
// Ctrl+Shift+Tab for the one before it, wherever the focus is inside the view (a widget in
// one of its cells included); the arrows move between its rows and cells.
//
// A widget placed in a cell (a drop-down in a column) is no Tab stop of its own: Enter on its
// row gives it the focus, Escape gives the focus back to the view, and the arrows, which move
// the view's current cell, take the focus back with them (a drop-down's list opens with Space,
// F4 or Alt+Down). F2 edits the current cell when it is editable and the view edits on a key
// (EditKeyPressed), else it enters the cell widget as Enter does.
//
// Space checks or unchecks the current item: its delegate gets the key first (a delegate that
// checks items on a click handles it there), else an item with a check state is toggled
// through the model. In a tree, Right and + open the current node, Left and - close it (again
// the delegate first, so that a tree which lists a node's children only when it is opened
// lists them); Right on an open node and Left on a closed one move as usual.
//
// Row buttons (Delete, Apply to All) that a row shows only while it is the row in hand: the
// row the user came to last, by the pointer (the row under it) or by keys (the current row,
// while the keyboard is in the view). Tab from the
// view goes through the current row's buttons, left to right, before it leaves the view;
// Shift+Tab into the view comes to the last of them, and from the first back to the view.
//
// A view that has the keyboard shows it: the focus ring around its current row (around the
// whole view while it has no rows), whatever its rows' delegate paints.
#pragma once

#include <functional>

class QAbstractItemView;
class QWidget;

namespace QFViewKeys {

// Sets up a view (the library's own views do it themselves); safe to call once per view.
void Install(QAbstractItemView* view);

// Row buttons of a view (installs the view's keys too): show(row) shows the buttons of that
// row and hides those of every other row (-1: none), each button marked with MarkRowButton.
// The library calls it whenever the row in hand changes.
void SetRowButtons(QAbstractItemView* view, std::function<void(int row)> show);
// Marks a row button: a stop of Tab from its view while shown, never a cell widget.
void MarkRowButton(QWidget* button);
// The row that shows its buttons now (-1: none).
int RowButtonsRow(const QAbstractItemView* view);

}  // namespace QFViewKeys
