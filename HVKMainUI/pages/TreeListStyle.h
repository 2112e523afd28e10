// The style of the tree lists and their headers: the base style without the widget frame.
#pragma once

#include <QProxyStyle>

class CTreeListStyle : public QProxyStyle {
public:
    // base: null means the application style.
    explicit CTreeListStyle(QStyle* base = nullptr);
    ~CTreeListStyle() override;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};
