/*
 * Swallows the shaped-frame element, so nothing is drawn for it, and passes every other control
 * element on to the base style.
 */
#include "TreeListStyle.h"

// QProxyStyle takes ownership of the base style, so the caller must not delete it.
CTreeListStyle::CTreeListStyle(QStyle* base) : QProxyStyle(base) {}

CTreeListStyle::~CTreeListStyle() = default;

void CTreeListStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    if (element == QStyle::CE_ShapedFrame)
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}
