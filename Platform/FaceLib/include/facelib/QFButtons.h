// The console's buttons. CBtnObj keeps a button's pointer state and its colours per state
// (0 normal, 1 hover, 2 pressed, 3 disabled); CQFPushBtn paints itself from them.
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QVector>

#include "facelib/QFSyncObj.h"

class QMenu;
class QPainter;
class QTimer;
class CQFMenu;

// The focus ring that every widget painting itself draws last, just inside its edge, while it
// has the focus and the keyboard has moved the focus in its window (as the platform style
// shows it on its own buttons and check boxes): a line in the style's highlight colour with a
// white one inside, so that it shows on a white widget and on a coloured one alike. area:
// where the painter draws the widget (its own rectangle when left empty), for a widget that
// draws its ring on a part of itself.
void PaintFocusRing(QWidget* widget, QPainter& painter, const QRect& area = QRect());

class CBtnObj {
public:
    enum State { STATE_NORMAL = 0, STATE_HOVER = 1, STATE_PRESSED = 2, STATE_DISABLED = 3 };

    CBtnObj();
    virtual ~CBtnObj();

    int state() const { return m_state; }
    void setState(int state);
    // Four colours each, in state order; a shorter list repeats its last colour.
    void setTextColor(const QVector<QColor>& colours);
    void setFrmColor(const QVector<QColor>& colours);
    void setBgColor(const QVector<QColor>& colours);
    QColor textColor(int state) const;
    QColor frmColor(int state) const;
    QColor bgColor(int state) const;
    // Corner radii: x then y; 0 is square.
    void setRadius(const QVector<int>& radii);
    QVector<int> radius() const { return m_radius; }
    QIcon::Mode iconMode() const;

protected:
    // Called when the state changed (repaint).
    virtual void OnStateChanged() {}

private:
    static QColor Pick(const QVector<QColor>& colours, int state);

    int m_state = STATE_NORMAL;
    QVector<QColor> m_text;
    QVector<QColor> m_frame;
    QVector<QColor> m_background;
    QVector<int> m_radius;
};

// Never the default by its place (autoDefault off): Enter presses it when it has the focus,
// and in a field Enter goes to the window's default button (see CQFPopWnd).
class CQFPushBtn : public QPushButton, public CBtnObj {
    Q_OBJECT
public:
    explicit CQFPushBtn(QWidget* parent = nullptr);
    explicit CQFPushBtn(const QString& text, QWidget* parent = nullptr);
    ~CQFPushBtn() override;

protected:
    void OnStateChanged() override { update(); }
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The state the button shows now (3 when disabled).
    int PaintState() const;
};

// A push button that is also a wait indicator: while a wait runs it shows its waiting
// text and animation frames (or a moving ellipsis without frames).
class CQFWaitBtn : public CQFPushBtn, public CQFSyncObj {
    Q_OBJECT
public:
    explicit CQFWaitBtn(QWidget* parent = nullptr);
    CQFWaitBtn(const QList<QPixmap>& frames, const QString& text, const QString& waitText,
               QWidget* parent = nullptr, bool disableWhileWaiting = true);
    ~CQFWaitBtn() override;

    void SetFrames(const QList<QPixmap>& frames);
    // The frames as picture files, each read when it is first shown: a button whose wait
    // ends before the next frame never reads the others. Files that do not exist are left out.
    void SetFramePaths(const QStringList& paths);
    void SetWaitText(const QString& text);
    // Starts (true) or stops (false) the waiting state.
    void Show(bool waiting);
    bool isWaitting() const { return m_waiting; }
    QPixmap currentPixmap() const;

    void run(CQFEvtLoop* loop) override;
    void exit(CQFEvtLoop* loop) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnTick();

    // With frame files, a frame not read yet is null until it is first shown.
    mutable QList<QPixmap> m_frames;
    mutable QStringList m_framePaths;  // emptied as each frame is read
    QString m_text;
    QString m_waitText;
    bool m_disableWhileWaiting = true;
    bool m_enabledBefore = true;
    bool m_waiting = false;
    int m_frame = 0;
    QTimer* m_timer = nullptr;
};

// A picture button: four pictures (normal, hover, pressed, disabled) and an id.
class CQFImageButton : public QPushButton, public CBtnObj {
    Q_OBJECT
public:
    CQFImageButton(const QStringList& pictures, int id, QWidget* parent = nullptr);
    int GetBtnID() const { return m_id; }
    void SetPictures(const QStringList& pictures);

signals:
    void btn_released(int id);

protected:
    void OnStateChanged() override { update(); }
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QSize sizeHint() const override;

private:
    QList<QPixmap> m_pictures;
    int m_id;
};

// A tool button: picture above (or beside) its text, an id, and optionally a drop-down
// menu. icon() is the picture's path. A stop of Tab; Space or Enter presses it.
class CQFToolButton : public QWidget, public CBtnObj {
    Q_OBJECT
public:
    enum ENAlign { ALIGN_BESIDE = 0, ALIGN_BELOW = 1 };

    CQFToolButton(const QStringList& pictures, const QString& text, int id, int align = ALIGN_BELOW,
                  QWidget* parent = nullptr);
    int GetBtnID() const { return m_id; }
    QString text() const { return m_text; }
    void setText(const QString& text);
    // The path of the normal picture.
    QString icon() const;
    void SetMenu(QMenu* menu);
    QMenu* GetMenu() const { return m_menu; }
    // Without its text the button shows its picture alone; its tool tip then begins with the
    // text, and the text stays its accessible name.
    void SetTextShown(bool shown);
    bool IsTextShown() const { return m_textShown; }
    // The size the button asks for with or without its text.
    QSize SizeFor(bool textShown) const;
    QSize sizeHint() const override;

signals:
    void sigClick(int id);
    void sigActionTriggered(QAction* action);

protected:
    void OnStateChanged() override { update(); }
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // A click, or Space or Enter with the focus: the menu, or sigClick.
    void Press();

    QStringList m_pictures;
    QString m_text;
    int m_id;
    int m_align;
    QMenu* m_menu = nullptr;
    bool m_textShown = true;
};

// A text that reads as a link and reports a click.
class CQFLinkerButton : public QPushButton {
    Q_OBJECT
public:
    enum ENLinkerType { LINK_PLAIN = 0, LINK_UNDERLINED = 1, LINK_ACTION = 2 };

    explicit CQFLinkerButton(const QString& text = QString(), int type = LINK_UNDERLINED,
                             int id = 255, QWidget* parent = nullptr);
    int GetLinkId() const { return m_id; }
    void SetLinkId(int id) { m_id = id; }

signals:
    void sigLinkerClick();
    void sigLinkerClick(int id);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_id;
};

// A button with a drop-down arrow: the button part emits sigBtnClicked, the menu's entries
// sigMenuItemClicked with their index.
class CQFDropdownBtn : public QWidget {
    Q_OBJECT
public:
    explicit CQFDropdownBtn(const QString& text, const QStringList& menuItems = QStringList(),
                            int id = 0, QWidget* parent = nullptr);
    void SetMenuItems(const QStringList& items);
    QPushButton* Button() const { return m_button; }
    QPushButton* ArrowButton() const { return m_arrow; }
    QMenu* Menu() const { return m_menu; }

signals:
    void sigBtnClicked(int id);
    void sigMenuItemClicked(int index);

private:
    QPushButton* m_button;
    QPushButton* m_arrow;
    QMenu* m_menu;
    int m_id;
};
