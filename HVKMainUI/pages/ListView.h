// What every list of a page's tab shares as a view, whichever kind of view it is: no frame,
// whole rows selected (several with Shift or Ctrl), the hovered row followed, no branch
// decoration, the rows drawn by the list's delegate under the list header (CListHeader),
// and the right button asking for the list's own menu (customContextMenuRequested), as the
// Menu key and Shift+F10 do for the current row.
#pragma once

class QAbstractItemDelegate;
class QTreeView;

void SetUpListView(QTreeView* view, QAbstractItemDelegate* delegate);
