/*
 * Gives a widget a font by family and pixel size; null widgets are skipped.
 */
#include "GroupsLook.h"

#include <QFont>
#include <QWidget>

void SetWidgetFont(QWidget* widget, const QString& family, int pixelSize)
{
    if (!widget) {
        return;
    }
    QFont font(family.size() < 2 ? QStringLiteral("Segoe UI") : family);
    font.setPixelSize(pixelSize);
    widget->setFont(font);
}
