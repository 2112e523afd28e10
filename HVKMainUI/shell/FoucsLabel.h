// A clickable header: a text and a thin strip beside it (left, top, right or bottom) that
// is painted in the focus colour while the header is the current one. The labels of one
// group give up their focus when one of them takes it.
//
// By keyboard: the current header of a group (every header before one is current) is a stop
// of Tab that shows the focus ring; Space or Enter makes a header current, the arrows move to
// the header before or after it and make that one current, and Ctrl+Tab / Ctrl+Shift+Tab
// anywhere in the window make the next / previous header of the group current, the
// keyboard's focus going along.
#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class CQFLabel;

class CFoucsLabel : public QWidget {
    Q_OBJECT
public:
    enum StripPosition { STRIP_LEFT = 0, STRIP_TOP = 1, STRIP_RIGHT = 2, STRIP_BOTTOM = 3 };

    // gap: pixels between the text and the strip. Any other strip position lays out nothing.
    CFoucsLabel(const QString& text, int stripPosition, int gap, QWidget* parent = nullptr,
                const QString& objectName = QString());
    ~CFoucsLabel() override;

    // Nothing happens when the state does not change. Taking the focus unfocuses the rest of
    // the group and emits FocusChanged; losing it emits nothing.
    void SetFocused(bool focused);
    bool IsFocused() const { return m_focused; }
    void SetGroup(const QList<CFoucsLabel*>& group);
    void SetText(const QString& text);
    QString GetText() const;
    void SetTextHeight(int pixels);
    // Seen from the next change of the focused state (text) and the next repaint (strip).
    void SetColors(const QColor& focus, const QColor& normal);
    void SetStripEnabled(bool enabled);

    CQFLabel* TextLabel() const { return m_text; }
    CQFLabel* Strip() const { return m_strip; }

signals:
    void FocusChanged(CFoucsLabel* focusLabel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The header step places after (before) this one in the group that can be shown.
    CFoucsLabel* Neighbour(int step) const;
    // Makes the header current and gives it the keyboard.
    void TakeByKeyboard();

    CQFLabel* m_text = nullptr;
    CQFLabel* m_strip = nullptr;
    QColor m_focusColour{QStringLiteral("#4baeb2")};
    QColor m_normalColour{102, 102, 102, 255};
    QList<CFoucsLabel*> m_group;
    bool m_focused = false;
    int m_stripPosition = STRIP_LEFT;
    bool m_stripEnabled = true;
    bool m_shortcutsMade = false;
    QWidget* m_ring = nullptr;
};
