// Whether a window shows its texts whole, measured in the fonts the window really uses (its
// style sheet's included): the one check of every window test that looks for cut texts.
#pragma once

#include <QStringList>

class QWidget;

namespace hvktest {

// The texts the window cuts: each visible button, check box and radio button, one-line
// plain label, list or table header section, drop-down item and list, table or tree cell in
// sight narrower than its text (a cell as its delegate measures it; a cell whose tip holds
// its whole text may show it shortened), one a line saying where (class and object name),
// the text and the pixels it has and needs. Empty when everything shows whole. The window
// should be shown and laid out.
QStringList CutTexts(QWidget* window);

}  // namespace hvktest
