// Colours, pictures and texts that every list, table, header and page of the right side shares.
#pragma once

#include <QColor>
#include <QString>

// The accent of the pages (bars, strips, secondary texts).
QColor PageAccentColor();

// The sort arrow of a header: the full path of "../res/arrowD.png" for descending order,
// else of "../res/arrowU.png".
QString SortArrowPicture(Qt::SortOrder order);

// A text of the pages through the translator (context "Pages"); key is the untranslated text.
QString PageText(const char* key);
