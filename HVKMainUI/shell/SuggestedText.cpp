#include "SuggestedText.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace {

// Selects the line edit's text whenever its field gets the focus.
class CSuggestedTextFilter : public QObject {
public:
    CSuggestedTextFilter(QWidget* field, QLineEdit* edit) : QObject(field), m_edit(edit) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && m_edit) {
            // A press places the cursor after the focus came: the selection is made after it.
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
                QTimer::singleShot(0, m_edit.data(), &QLineEdit::selectAll);
            } else {
                m_edit->selectAll();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QLineEdit> m_edit;
};

}  // namespace

void SelectSuggestedText(QWidget* field, QLineEdit* edit)
{
    if (!field || !edit) {
        return;
    }
    field->installEventFilter(new CSuggestedTextFilter(field, edit));
    field->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

void SelectSuggestedText(QLineEdit* field) { SelectSuggestedText(field, field); }
