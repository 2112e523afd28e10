// The keyboard's way to the main window's menu, which the title band only paints: a stop of
// Tab lying over the painted menu button (it shows the focus ring; Space or Enter opens the
// menu), and F10 or Alt pressed and released alone, as desktop programs open their menus.
// Clicks go through the stop to the window, which keeps handling the painted buttons.
#pragma once

#include <QObject>
#include <QWidget>
#include <functional>

class CTitleMenuStop : public QWidget {
    Q_OBJECT
public:
    // open: opens the menu (run from the event loop, after the key).
    CTitleMenuStop(QWidget* window, std::function<void()> open);

    // Any press of F10 or a lone Alt while the window is the active one and nothing pops up.
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OpenLater();

    std::function<void()> m_open;
    bool m_altAlone = false;
};
