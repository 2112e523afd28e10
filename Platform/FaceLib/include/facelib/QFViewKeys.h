// The keyboard of the library's lists, trees and tables, as on the rest of the desktop:
// Tab and Ctrl+Tab leave the view for the next stop of its window, Shift+Tab and
// Ctrl+Shift+Tab for the one before it, wherever the focus is inside the view (a widget in
// one of its cells included); the arrows move between its rows and cells. A widget placed in
// a cell (a drop-down in a column) is no Tab stop of its own: Enter or F2 on its row gives it
// the focus, Escape gives the focus back to the view, and the arrows, which move the view's
// current cell, take the focus back with them (a drop-down's list opens with Space, F4 or
// Alt+Down). A view that has the keyboard shows it: the focus ring around its current row
// (around the whole view while it has no rows), whatever its rows' delegate paints.
#pragma once

class QAbstractItemView;

namespace QFViewKeys {

// Sets up a view (the library's own views do it themselves); safe to call once per view.
void Install(QAbstractItemView* view);

}  // namespace QFViewKeys
