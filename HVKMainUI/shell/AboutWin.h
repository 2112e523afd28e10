// The About box: the product's picture, name and version, the copyright line and the
// product page (opened only when it is an http or https address).
#pragma once

#include "facelib/QFPopWnd.h"

class QLabel;

class CAboutWin : public CQFPopWnd {
    Q_OBJECT
public:
    explicit CAboutWin(QWidget* parent = nullptr);
    bool proceedBtnClicked(int id) override;

    QLabel* CopyrightLabel() const { return m_copyright; }
    QLabel* LinkLabel() const { return m_link; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_copyright = nullptr;
    QLabel* m_link = nullptr;
};


