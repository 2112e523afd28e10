// Colours and pictures that every list, table and header of the right-hand pages shares.
#pragma once

#include <QColor>
#include <QString>

// The accent of the pages (bars, strips, secondary texts).
QColor PageAccentColor();

// The sort arrow of a header: the full path of "../res/arrowD.png" for descending order,
// else of "../res/arrowU.png".
QString SortArrowPicture(Qt::SortOrder order);
