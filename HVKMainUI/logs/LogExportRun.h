// An export as the user watches it: the rows are written on a worker while a progress
// window shows how many are done and offers to cancel (a cancelled export leaves no file).
#pragma once

#include <QString>

#include <functional>

#include "LogExport.h"

class QWidget;

// Runs work on a worker and returns its outcome when it has ended; the window's event loop
// runs meanwhile. The bar moves while work counts written rows of a known total, and is
// busy while the total is not known yet; Cancel sets the progress's cancel.
LogExportOutcome RunLogExport(QWidget* parent, const QString& label, const QString& cancelText,
                              const std::function<LogExportOutcome(LogExportProgress&)>& work);
