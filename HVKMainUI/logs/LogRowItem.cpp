/*
 * Compares two rows by the sorted column, and by log id when their cells are equal.
 */
#include "LogRowItem.h"

#include <QTreeWidget>

#include "LogCells.h"

bool CLogRowItem::operator<(const QTreeWidgetItem& other) const
{
    // A row outside a tree compares by column 0.
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (column == LOG_COLUMN_START_TIME || column == LOG_COLUMN_START_TIME + 1) {
        const qulonglong mine = data(column, kTimeRole).toULongLong();
        const qulonglong theirs = other.data(column, kTimeRole).toULongLong();
        if (mine != theirs)
            return mine < theirs;
    } else {
        // Plain comparison by character code: case counts, the locale does not.
        const int c = text(column).compare(other.text(column));
        if (c != 0)
            return c < 0;
    }
    return data(0, kIdRole).toULongLong() < other.data(0, kIdRole).toULongLong();
}
