#include "hvktest/ComboWidth.h"

#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace hvktest {
namespace {

// The box drawn as its paint event draws it, at the width given, showing text.
QImage Draw(const QComboBox* box, int width, const QString& text)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.rect = QRect(0, 0, width, box->height());
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    option.subControls = QStyle::SC_All;
    option.iconSize = box->iconSize();
    option.currentText = text;
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(box->font());
    box->style()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, box);
    box->style()->drawControl(QStyle::CE_ComboBoxLabel, &option, &painter, box);
    return image;
}

// The rightmost column where the box showing text differs from the box showing nothing;
// -1 when the text leaves no mark.
int RightmostInk(const QComboBox* box, int width, const QString& text)
{
    const QImage shown = Draw(box, width, text);
    const QImage empty = Draw(box, width, QString());
    for (int x = width - 1; x >= 0; --x) {
        for (int y = 0; y < shown.height(); ++y) {
            if (shown.pixel(x, y) != empty.pixel(x, y)) {
                return x;
            }
        }
    }
    return -1;
}

}  // namespace

QString ComboItemsCut(const QComboBox* box)
{
    QString cut;
    for (int i = 0; i < box->count(); ++i) {
        const QString text = box->itemText(i);
        // The text starts at the same place in a box wide enough for any item, and ends
        // there where it ends whole.
        const int whole = RightmostInk(box, box->width() + 1000, text);
        const int shown = RightmostInk(box, box->width(), text);
        if (shown != whole) {
            cut += QStringLiteral("\"%1\" ends at %2 of a %3 pixel box, whole it ends at %4\n")
                       .arg(text)
                       .arg(shown)
                       .arg(box->width())
                       .arg(whole);
        }
    }
    return cut;
}

}  // namespace hvktest
