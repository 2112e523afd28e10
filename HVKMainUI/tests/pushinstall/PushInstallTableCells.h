// Reading the remote installation window's table as its user sees it: the row of a computer
// and the text of one of its cells.
#pragma once

#include <QString>

class CPushInstallWnd;

namespace pushinstalltest {

// The row of the computer, or -1.
int RowOf(CPushInstallWnd& w, const QString& machine);
// The text of the computer's cell in that column; empty when there is none.
QString Cell(CPushInstallWnd& w, const QString& machine, int column);

}  // namespace pushinstalltest
