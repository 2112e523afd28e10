// Whether a drop-down list shows its items whole, drawn the way the box's own style (a style
// sheet's included) draws it.
#pragma once

#include <QString>

class QComboBox;

namespace hvktest {

// The items the box cuts at its present width, one a line with where the text ends and where
// it would end whole; empty when every item shows whole. The box should have been shown (so
// that it is polished and laid out).
QString ComboItemsCut(const QComboBox* box);

}  // namespace hvktest
