// The detail window of one log entry: the row's seven cells under their column titles, and
// the entry's detail text below them. Everything shows as plain text: task and computer
// names come from managed computers.
#pragma once

#include <QString>
#include <QStringList>

#include "facelib/QFPopWnd.h"

class QFormLayout;

class CLogDetailWin : public CQFPopWnd {
    Q_OBJECT
public:
    explicit CLogDetailWin(QWidget* parent);

    // One label per text, in rows 0, 1, 2 … of the form, in the label column (role 0) or
    // the field column (role 1).
    void SetRows(const QStringList& texts, int role);
    // A read-only text box with the text in the field column of the form's last row.
    void SetDetailText(const QString& text);

    QFormLayout* Form() const { return m_form; }

private:
    QFormLayout* m_form;
};
