// A field that opens with a text the user is likely to keep or to replace as a whole (a name
// the window suggests, the entry remembered from last time, the name being edited): what is
// typed replaces that text rather than being appended to it.
#pragma once

class QLineEdit;
class QWidget;

// Gives the field the focus with its text selected, and selects the text again whenever the
// focus comes back to the field (after a click once the press has placed the cursor). field
// is the widget that takes the focus (a line edit, or an editable combo box whose line edit
// is edit); the selection lives as long as the field.
void SelectSuggestedText(QWidget* field, QLineEdit* edit);
void SelectSuggestedText(QLineEdit* field);
