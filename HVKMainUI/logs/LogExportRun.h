// An export as the user watches it: the rows are written on a worker while a progress
// window shows how many are done and offers to cancel (a cancelled export leaves no file).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "LogExport.h"

class QWidget;

// Writes count rows (rowAt(i) runs on the worker) and returns when the worker has ended;
// the window's event loop runs meanwhile.
LogExportOutcome RunLogExport(QWidget* parent, const QString& label, const QString& cancelText, int count,
                              const std::function<QStringList(int)>& rowAt, int32_t mode, const QString& path);
