// The Logs list's first column widths. Each column but the task name gets the room its widest
// text needs in the cells' font and the current language (its title's too), no more, so that
// at the main window's usual width every column shows whole, Result too, with the vertical bar
// beside it; every column can be widened.
#pragma once

#include <QList>

class QTreeWidget;

// The widths of the seven columns of list (polished, its header titles set); the last is the
// least the Result column needs.
QList<int> LogColumnWidths(const QTreeWidget& list);
