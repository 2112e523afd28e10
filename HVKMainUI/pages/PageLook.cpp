/*
 * Gives a fixed accent colour and resolves the sort arrow's relative picture path through Util.
 */
#include "PageLook.h"

#include "facelib/Util.h"

QColor PageAccentColor() { return QColor(75, 174, 178); }

QString SortArrowPicture(Qt::SortOrder order)
{
    return Util::getResFullPath(order == Qt::DescendingOrder ? QStringLiteral("../res/arrowD.png")
                                                             : QStringLiteral("../res/arrowU.png"));
}
