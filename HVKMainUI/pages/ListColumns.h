// The column widths of the right-hand lists, kept per page kind in "userconfig" (section
// "page<kind>", key "header-width", decimal texts; the last column is never stored).
#pragma once

#include <QList>
#include <QStringList>

class QTreeView;

// The widths stored for the page kind; empty when none or not all decimal texts.
QStringList ReadColumnWidths(int pageKind);
// Column i gets saved width i for every saved width, or defaults[i] when none was saved.
void ApplyColumnWidths(QTreeView* view, const QStringList& saved, const QList<int>& defaults);
// Stores the widths of every column of view but the last (nothing for a single column).
void StoreColumnWidths(int pageKind, QTreeView* view);
