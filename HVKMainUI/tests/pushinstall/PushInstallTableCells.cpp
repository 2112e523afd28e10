/*
 * Finds a computer's row in the window's table by the exact text of its machine cell, case
 * included; Cell builds on RowOf and turns a missing row or item into an empty string.
 */
#include "PushInstallTableCells.h"

#include "PushInstallColumns.h"
#include "PushInstallWnd.h"
#include "facelib/QFItemViews.h"

namespace pushinstalltest {

int RowOf(CPushInstallWnd& w, const QString& machine)
{
    for (int row = 0; row < w.Table()->rowCount(); ++row) {
        if (w.Table()->item(row, PI_COL_MACHINE)->text() == machine) {
            return row;
        }
    }
    return -1;
}

QString Cell(CPushInstallWnd& w, const QString& machine, int column)
{
    const int row = RowOf(w, machine);
    const QTableWidgetItem* item = row < 0 ? nullptr : w.Table()->item(row, column);
    return item ? item->text() : QString();
}

}  // namespace pushinstalltest
