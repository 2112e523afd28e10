// Small look helpers of the Groups page's windows.
#pragma once

#include <QString>

class QWidget;

// The widget's font: the family ("Segoe UI" when it has fewer than two characters) at the
// pixel size.
void SetWidgetFont(QWidget* widget, const QString& family, int pixelSize);
