// The title bar of the Logs page: the tool buttons of the page's three operations with a
// search box before them. The box is polled every 80 ms; a text that differs from the one
// last handed on is emitted as sigSearch, and so is a text the page put into the box since
// the last poll (the page may have searched another text meanwhile).
#pragma once

#include <QString>
#include <QTimer>

#include "RightTitle.h"

class CQFLineEdit;

class CLogTitle : public CRightTitle {
    Q_OBJECT
public:
    CLogTitle();
    ~CLogTitle() override;

    // Makes the buttons of Log Detail, Export Logs and Delete Logs, shows them disabled, and
    // puts the search box before them (the mask argument is not used).
    void Init(int opMask) override;
    // The buttons fit into what the search box leaves of the width.
    void LayoutToolBtns(QSize area) override;
    // The operations the list allows now (a mask of the three). All three buttons always show,
    // each in its place, and one it does not allow is disabled: a button that came and went
    // with the selection (or with an empty list) moved the others and the search box.
    void ShowOperations(int allowed);
    using CRightTitle::ShowOperations;

    // Puts the text into the box; the next poll hands it on even when it equals the text
    // last handed on.
    void SetSearchText(const QString& text);
    CQFLineEdit* SearchBox() const { return m_search; }
    QTimer* PollTimer() { return &m_timer; }

signals:
    void sigSearch(QString text);

public slots:
    void onTimeout();

private:
    CQFLineEdit* m_search = nullptr;
    QTimer m_timer;
    QString m_lastText;
    bool m_textSet = false;
};
