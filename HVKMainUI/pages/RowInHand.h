// The one rule of the row in hand, for every action of every page, from its title bar or from
// its row menu: an action on rows takes the selected rows, and the view's current row must be
// one of them (an action on one row takes that current row). Rows selected while the current
// row is outside them (Ctrl and an arrow moved it off the selection) put no row in hand: every
// action on rows then refuses (its button and menu entry disabled, its handler does nothing).
// Nothing selected puts no row in hand either; only the page's own actions remain.
#pragma once

class QAbstractItemView;

enum class RowsInHand {
    None,       // nothing selected
    Selection,  // the selected rows, the current row among them (or no current row at all)
    Refused,    // rows selected, the current row another, unselected row
};

RowsInHand HeldRows(const QAbstractItemView* view);

// The actions of a page (PageKind) that take rows when rows are selected; the rest act on the
// page's own item (its group or task) whatever is selected.
int RowActionsMask(int pageKind);
