/*
 * A focusable header made of a text and a thin strip, used alone or in a group where one header is
 * current. SetFocused holds the group's rule: making one header current clears the others, moves
 * the Tab stop and emits FocusChanged. Mouse, keys and window shortcuts all end there. Being
 * current (m_focused) is separate from having Qt's keyboard focus: the first colours the text and
 * strip, the second makes the ring overlay repaint.
 */
#include "FoucsLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QShortcut>
#include <QSpacerItem>

#include "facelib/QFButtons.h"
#include "facelib/QFWidgets.h"

namespace {

void Pack(CQFBox* box, QWidget* widget) { box->PackStart(widget, false, false, 0); }

}  // namespace

CFoucsLabel::CFoucsLabel(const QString& text, int stripPosition, int gap, QWidget* parent,
                         const QString& objectName)
    : QWidget(parent), m_stripPosition(stripPosition)
{
    setObjectName(objectName);
    setFocusPolicy(Qt::TabFocus);
    m_text = new CQFLabel(text, m_normalColour);
    m_strip = new CQFLabel();
    // The strip is a plain label; its colour is painted from eventFilter.
    m_strip->installEventFilter(this);
    auto* gapLabel = new CQFLabel();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // The strip is 3 pixels thick, and gap is the distance between it and the text, so the two
    // branches fix heights here and widths below.
    if (stripPosition == STRIP_TOP || stripPosition == STRIP_BOTTOM) {
        gapLabel->setFixedHeight(gap);
        m_strip->setFixedHeight(3);
        auto* column = new CQFBox(true);
        column->SetBorderWidth(0);
        column->SetSpacing(0);
        auto* textRow = new CQFBox(false);
        Pack(textRow, m_text);
        textRow->Layout()->setAlignment(m_text, Qt::AlignHCenter);
        if (stripPosition == STRIP_TOP) {
            Pack(column, m_strip);
            Pack(column, gapLabel);
            Pack(column, textRow);
        } else {
            Pack(column, textRow);
            Pack(column, gapLabel);
            Pack(column, m_strip);
        }
        column->AddSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
        layout->addWidget(column);
    } else if (stripPosition == STRIP_LEFT || stripPosition == STRIP_RIGHT) {
        gapLabel->setFixedWidth(gap);
        m_strip->setFixedWidth(3);
        auto* row = new CQFBox(false);
        row->SetBorderWidth(0);
        row->SetSpacing(0);
        if (stripPosition == STRIP_LEFT) {
            Pack(row, m_strip);
            Pack(row, gapLabel);
            Pack(row, m_text);
        } else {
            Pack(row, m_text);
            Pack(row, gapLabel);
            Pack(row, m_strip);
        }
        // Takes the spare width, so the three pieces stay together at the left.
        row->AddSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        layout->addWidget(row);
    } else {
        // Nothing to lay out: the pieces still belong to this object.
        m_text->setParent(this);
        m_strip->setParent(this);
        gapLabel->setParent(this);
        m_text->hide();
        m_strip->hide();
        gapLabel->hide();
    }
}

CFoucsLabel::~CFoucsLabel() = default;

void CFoucsLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Made on the first resize, after the constructor has placed the other pieces, and then fitted
    // to the new size each time.
    if (!m_ring) {
        // Over the text and the strip, which cover the header's own face: the focus ring.
        m_ring = new QWidget(this);
        // The ring covers the whole header, so clicks must pass through it to what lies below.
        m_ring->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_ring->setAttribute(Qt::WA_NoSystemBackground);
        m_ring->installEventFilter(this);
        m_ring->show();
    }
    m_ring->setGeometry(rect());
    m_ring->raise();
}

// Clearing a header never touches the group, so the calls made from the loop go one level deep.
// Setting the state it already has does nothing and emits nothing.
void CFoucsLabel::SetFocused(bool focused)
{
    if (focused == m_focused) {
        return;
    }
    m_focused = focused;
    if (focused) {
        const QList<CFoucsLabel*> group = m_group;
        for (CFoucsLabel* other : group) {
            if (other && other != this) {
                other->SetFocused(false);
                // One stop of Tab for the group, its current header; the arrows reach the rest.
                other->setFocusPolicy(Qt::ClickFocus);
            }
        }
        // The header may have been left with ClickFocus when another one was current; as the
        // current one it must be reachable by Tab again.
        setFocusPolicy(Qt::TabFocus);
    }
    m_text->SetTextColor(focused ? m_focusColour : m_normalColour);
    m_text->update();
    m_strip->update();
    // Emitted last, when the others are cleared and the colours set, and only by the header that
    // becomes current.
    if (focused) {
        emit FocusChanged(this);
    }
}

void CFoucsLabel::SetGroup(const QList<CFoucsLabel*>& group) { m_group = group; }

void CFoucsLabel::SetText(const QString& text) { m_text->setText(text); }

QString CFoucsLabel::GetText() const { return m_text ? m_text->text() : QString(); }

void CFoucsLabel::SetTextHeight(int pixels) { m_text->setFixedHeight(pixels); }

// Only stores the colours: the text takes them at the next change of SetFocused, the strip when it
// is next painted.
void CFoucsLabel::SetColors(const QColor& focus, const QColor& normal)
{
    m_focusColour = focus;
    m_normalColour = normal;
}

void CFoucsLabel::SetStripEnabled(bool enabled)
{
    m_stripEnabled = enabled;
    m_strip->update();
}

bool CFoucsLabel::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the ring from painting itself afterwards.
    if (watched == m_ring && event->type() == QEvent::Paint) {
        QPainter painter(m_ring);
        PaintFocusRing(this, painter, m_ring->rect());
        return true;
    }
    if (watched == m_strip && event->type() == QEvent::Paint && m_text && m_stripEnabled) {
        QPainter painter(m_strip);
        // When the header is not current, the strip takes the text's base colour. With the strip
        // disabled this branch is skipped and the label paints itself.
        painter.fillRect(m_strip->rect(), m_focused ? m_focusColour : m_text->palette().color(QPalette::Base));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CFoucsLabel::mouseReleaseEvent(QMouseEvent* event)
{
    SetFocused(true);
    QWidget::mouseReleaseEvent(event);
}

// Walks the group in the given direction, round its ends, to the first header that is visible and
// enabled. Gives null when this header is in no group or no other one qualifies.
CFoucsLabel* CFoucsLabel::Neighbour(int step) const
{
    const int at = m_group.indexOf(const_cast<CFoucsLabel*>(this));
    if (at < 0) {
        return nullptr;
    }
    for (int i = 1; i < m_group.size(); ++i) {
        // The remainder can be negative in C++, so the size is added before the second one: from 0
        // with step -1 in a group of 4, -1 becomes 3.
        CFoucsLabel* other = m_group.value(((at + step * i) % m_group.size() + m_group.size()) % m_group.size());
        if (other && other->isVisible() && other->isEnabled()) {
            return other;
        }
    }
    return nullptr;
}

// setFocus works whatever the focus policy is, so it also reaches a header that Tab skips. The
// window attribute marks the focus change as made by keyboard.
void CFoucsLabel::TakeByKeyboard()
{
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    setFocus(Qt::TabFocusReason);
    SetFocused(true);
}

void CFoucsLabel::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is ignored so that the keypad's Enter and arrows work too; with Ctrl, Alt or
    // Shift the key goes to the base class.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            SetFocused(true);
            return;
        case Qt::Key_Up:
        case Qt::Key_Left:
        case Qt::Key_Down:
        case Qt::Key_Right: {
            const bool back = event->key() == Qt::Key_Up || event->key() == Qt::Key_Left;
            if (CFoucsLabel* other = Neighbour(back ? -1 : 1)) {
                other->TakeByKeyboard();
            }
            // The arrow is used up even when there is no neighbour, so it does not travel on to
            // the parent.
            return;
        }
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void CFoucsLabel::focusInEvent(QFocusEvent* event)
{
    // The ring exists only after the first resize, and focus may come earlier.
    if (m_ring) {
        m_ring->update();
    }
    QWidget::focusInEvent(event);
}

void CFoucsLabel::focusOutEvent(QFocusEvent* event)
{
    if (m_ring) {
        m_ring->update();
    }
    QWidget::focusOutEvent(event);
}

void CFoucsLabel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // One pair of window shortcuts per group, made by its first header once it is in its window.
    if (m_shortcutsMade || m_group.isEmpty() || m_group.first() != this || window() == this) {
        return;
    }
    // Remembered because showEvent comes again after each hide, which would add the shortcuts
    // twice.
    m_shortcutsMade = true;
    // The shortcuts belong to the window, so the step starts from the group's current header,
    // wherever the keyboard focus is. Without a current header nothing happens.
    auto step = [this](int direction) {
        for (CFoucsLabel* label : m_group) {
            if (label && label->IsFocused()) {
                if (CFoucsLabel* other = label->Neighbour(direction)) {
                    other->TakeByKeyboard();
                }
                return;
            }
        }
    };
    const QKeySequence forward[] = {QKeySequence(Qt::CTRL | Qt::Key_Tab)};
    // Qt can report Tab with Shift as Backtab, with or without the Shift flag, so each form is
    // registered.
    const QKeySequence backward[] = {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                     QKeySequence(Qt::CTRL | Qt::Key_Backtab)};
    for (const QKeySequence& keys : forward) {
        connect(new QShortcut(keys, window()), &QShortcut::activated, this, [step] { step(1); });
    }
    for (const QKeySequence& keys : backward) {
        connect(new QShortcut(keys, window()), &QShortcut::activated, this, [step] { step(-1); });
    }
}
