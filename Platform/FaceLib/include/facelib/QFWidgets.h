// Plain building blocks of the console's windows.
#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QWidget>

class QSpacerItem;

// A widget that paints the background its style sheet gives it.
class CQFWidget : public QWidget {
    Q_OBJECT
public:
    explicit CQFWidget(QWidget* parent = nullptr);
    // An opaque background of one colour (an invalid colour removes it).
    void SetBgColor(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_background;
};

// A label with its own text colour and pixel size (0 keeps the font's size).
class CQFLabel : public QLabel {
    Q_OBJECT
public:
    explicit CQFLabel(QWidget* parent = nullptr);
    CQFLabel(const QString& text, const QColor& colour, int pixelSize = 0, QWidget* parent = nullptr);
    void SetTextColor(const QColor& colour);
    void SetPixelSize(int pixelSize);
};

// A one-pixel line.
class CQFLine : public QFrame {
    Q_OBJECT
public:
    explicit CQFLine(bool horizontal = true, const QColor& colour = QColor(221, 221, 221),
                     QWidget* parent = nullptr);
    void SetColor(const QColor& colour);
};

// A picture from a file; a missing file shows nothing.
class CQFImage : public QLabel {
    Q_OBJECT
public:
    explicit CQFImage(const QString& path = QString(), QWidget* parent = nullptr);
    void SetImage(const QString& path);
    QString ImagePath() const { return m_path; }

private:
    QString m_path;
};

// A box of widgets, vertical or horizontal, optionally framed.
class CQFBox : public QWidget {
    Q_OBJECT
public:
    explicit CQFBox(bool vertical = true, bool drawFrame = false, QWidget* parent = nullptr);
    // expand: takes a share of spare room; fill: grows into it; padding: room on both sides.
    void PackStart(QWidget* widget, bool expand = false, bool fill = true, int padding = 0);
    void PackStart(QLayout* layout, bool expand = false, int padding = 0);
    // The box owns the item afterwards.
    void AddSpacerItem(QSpacerItem* item);
    void AddStretch(int stretch = 1);
    void SetSpacing(int spacing);
    void SetBorderWidth(int width);
    void SetBorderWidth(int left, int top, int right, int bottom);
    void SetFrameColor(const QColor& colour);
    QBoxLayout* Layout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBoxLayout* m_layout;
    bool m_vertical;
    bool m_drawFrame;
    QColor m_frameColour = QColor(221, 221, 221);
};

class CQFScrollWnd : public QScrollArea {
    Q_OBJECT
public:
    explicit CQFScrollWnd(QWidget* parent = nullptr);
};

// A rich-text label with one link that the keyboard reaches: while the text holds a link, the
// label is a stop of Tab, framed while it has the focus, and Enter or Space follows the link
// as a click does (linkActivated); a text without a link is no stop. Qt's own label would take
// the focus showing nothing, select the link only at the next Tab, and find a link that
// stands at either end of its text again and again, holding Tab.
class CQFLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit CQFLinkLabel(const QString& text = QString(), QWidget* parent = nullptr);
    // The text, always rich text; the label's stop of Tab follows it.
    void SetLinkText(const QString& text);
    // The first link's address; empty when the text holds none.
    QString Link() const { return m_link; }

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_link;
};

// A splitter with a thin handle of the console's colour.
class CQFSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit CQFSplitter(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
};

// A selectable row widget with a state (0 normal, 1 hover, 2 selected, 3 disabled) and
// hooks for its subclass.
class CQFStateWidget : public QWidget {
    Q_OBJECT
public:
    enum State { STATE_NORMAL = 0, STATE_HOVER = 1, STATE_SELECTED = 2, STATE_DISABLED = 3 };

    explicit CQFStateWidget(QWidget* parent = nullptr);
    void SetState(int state);
    int GetState() const { return m_state; }
    void SetSelected(bool selected);
    bool IsSelected() const { return m_selected; }
    // Background colours per state.
    void SetStateColors(const QColor& normal, const QColor& hover, const QColor& selected,
                        const QColor& disabled);

signals:
    void sigClicked();

protected:
    // Called before the row paints (its size is known then).
    virtual void OnExpose() {}
    virtual void onEnter() {}
    virtual void onLeave() {}

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The leave step, also for a leave that never came.
    void DropHover();

    int m_state = STATE_NORMAL;
    bool m_selected = false;
    QColor m_colours[4];
};
