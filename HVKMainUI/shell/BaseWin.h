// The base of the console's main window: a frameless Qt window that draws its own title
// band (logo, product name, title buttons), border and colours. Moves and resizes are
// handed to the window system (QWindow::startSystemMove/startSystemResize) where it offers
// them, a manual move otherwise. A click on a title button becomes a title command that a
// subclass may take over (OnTitleCommand); F1 is title command 2 (help). The menu button is
// also a stop of Tab, and F10 or Alt alone opens the menu (title command 1, see
// TitleMenuKeys.h).
//
// The product name is the window's title: a second start of the program asks the running
// one to raise it.
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QPoint>
#include <QStringList>

#include "TitleBarLayout.h"

class CTitleMenuStop;

class CBaseWin : public QMainWindow {
    Q_OBJECT
public:
    explicit CBaseWin(QWidget* parent = nullptr);
    ~CBaseWin() override;

    // Measures in device-independent pixels of this window: the border, the title band's
    // height (border included) and the scale (the screen's logical DPI / 96).
    int FrameWidth() const;
    int TitleHeight() const;
    double Scale() const;

    // The title band as it is laid out now, and what lies under a point of the window.
    TitleBarLayout CurrentLayout() const;
    int HitTestTitleButton(const QPoint& windowPoint) const;
    // 0 normal, 1 hover, 2 pressed, 3 disabled.
    int ButtonState(int id) const { return m_states.value(id); }
    void SetButtonState(int id, int state);
    QString TitleText() const { return m_title; }

    // Runs OnTitleCommand and, when it declines, the button's own action: 4 minimises,
    // 5 maximises or restores, 6 closes (OnClose); the others do nothing.
    void RunTitleCommand(int id);
    // True while a title command given by the keyboard runs (a menu then opens under its
    // button rather than at the pointer).
    bool TitleCommandByKeyboard() const { return m_byKeyboard; }
    // The Tab stop over the menu button (made when the window first shows).
    QWidget* MenuStop() const;

    // Tests set the scale of windows made afterwards (0 takes the screen's again).
    static void SetScaleForTests(double scale);

protected:
    // Hides the window and ends the application's event loop.
    virtual void OnClose();
    // True when the subclass took the command.
    virtual bool OnTitleCommand(int id);

    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString ButtonImage(int id) const;
    Qt::Edges EdgesAt(const QPoint& point) const;
    void UpdateMargins();
    void ClearStates();
    void PlaceMenuStop();

    QMap<int, QStringList> m_images;
    QMap<int, int> m_states;
    QStringList m_restoreImages;
    QString m_logoPath;
    QString m_title;
    int m_pressed = -1;
    bool m_manualMove = false;
    bool m_byKeyboard = false;
    CTitleMenuStop* m_menuStop = nullptr;
    QPoint m_moveOffset;
};
