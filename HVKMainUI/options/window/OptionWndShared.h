// Small helpers the pages of the options window share.
#pragma once

#include <QString>
#include <QStringList>

#include "ResultCode.h"

class CQFBox;
class CQFComboBox;
class CQFLabel;
class CQFLineEdit;
class CQFWaitBtn;
class QComboBox;
class QWidget;

namespace optionwnd {

// A page: a widget with a vertical layout holding one vertical box, which is returned.
CQFBox* NewPageBox(QWidget*& page);
// A caption in the windows' text colour.
CQFLabel* NewCaption(const QString& text);
// A line edit with the style-sheet name "DefaultLineEdit", an optional leading picture
// ("../res/…", resolved) and a placeholder.
CQFLineEdit* NewLineEdit(const QString& placeholder, const QString& icon = QString());
// Shows a stored text in a field. A text longer than the field takes (written by another
// console or an older one) is shown whole, the field's limit raised to it, so that saving the
// task again does not cut it without a word.
void ShowStoredText(CQFLineEdit* edit, const QString& text);
// A combo box whose list is a list view over the console's combo model, filled with the
// items, the first current.
CQFComboBox* NewListCombo(const QStringList& items);
// Makes the item of that text current; false when the box has none.
bool SelectText(QComboBox* box, const QString& text);
// A button that shows the waiting animation while a worker runs with it as indicator.
CQFWaitBtn* NewWaitButton(const QString& text, const QString& waitText);

// The console's boxes, over parent.
void ShowInformation(QWidget* parent, const QString& text);
void ShowFailure(QWidget* parent, RESULT64 code);

}  // namespace optionwnd
