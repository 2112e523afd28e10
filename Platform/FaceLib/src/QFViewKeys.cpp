#include "facelib/QFViewKeys.h"

#include <QAbstractItemView>
#include <QChildEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>

#include "facelib/QFButtons.h"
#include <QVariant>

namespace {

class CViewKeys : public QObject {
public:
    explicit CViewKeys(QAbstractItemView* view) : QObject(view), m_view(view)
    {
        view->setTabKeyNavigation(false);
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        for (QObject* child : view->viewport()->children()) {
            if (child->isWidgetType()) {
                AdoptCell(static_cast<QWidget*>(child));
            }
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == m_view->viewport()) {
            return PaintWithRing(event);
        }
        if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && watched == m_view) {
            m_view->viewport()->update();
        }
        if (event->type() == QEvent::ChildAdded && watched != m_view) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType()) {
                AdoptCell(static_cast<QWidget*>(child));
            }
        } else if (event->type() == QEvent::KeyPress && watched->isWidgetType() && watched != m_view->viewport()) {
            return OnKey(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event));
        }
        return false;
    }

private:
    // The view's own picture, then the focus ring around its current row (its current cell
    // when it selects cells, the whole view when it has no rows), so that a view reached by Tab shows it has the keyboard whatever
    // its rows' delegate paints.
    bool PaintWithRing(QEvent* event)
    {
        if (m_painting) {
            return false;
        }
        m_painting = true;
        QCoreApplication::sendEvent(m_view->viewport(), event);
        m_painting = false;
        QRect ring;
        const QModelIndex current = m_view->currentIndex();
        if (m_view->hasFocus() && m_view->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            // An empty view: around the whole of it.
            ring = current.isValid() ? m_view->visualRect(current) : m_view->viewport()->rect().adjusted(1, 1, -1, -1);
            if (current.isValid() && m_view->selectionBehavior() == QAbstractItemView::SelectRows) {
                ring = QRect(0, ring.top(), m_view->viewport()->width(), ring.height());
            }
        }
        if (!ring.isEmpty()) {
            QPainter painter(m_view->viewport());
            PaintFocusRing(m_view, painter, ring.adjusted(-1, -1, 1, 1));
        }
        // Moved since it was last painted (a repaint of the cells alone would leave the old
        // ring behind): the whole view again.
        if (ring != m_ring) {
            m_ring = ring;
            m_view->viewport()->update();
        }
        return true;
    }

    // A cell widget and everything in it: no Tab stop, its keys watched.
    void AdoptCell(QWidget* widget)
    {
        widget->installEventFilter(this);
        if (widget->focusPolicy() & Qt::TabFocus) {
            widget->setFocusPolicy(Qt::FocusPolicy(widget->focusPolicy() & ~Qt::TabFocus));
        }
        for (QObject* child : widget->children()) {
            if (child->isWidgetType()) {
                AdoptCell(static_cast<QWidget*>(child));
            }
        }
    }

    bool OnKey(QWidget* target, QKeyEvent* key)
    {
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Tab && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
            return Leave(true);
        }
        if ((key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Tab) &&
            (mods == Qt::ShiftModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier) ||
             (key->key() == Qt::Key_Backtab && mods == Qt::ControlModifier))) {
            return Leave(false);
        }
        if (mods != Qt::NoModifier) {
            return false;
        }
        if (target == m_view) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_F2) {
                return EnterCell();
            }
            return false;
        }
        switch (key->key()) {
        case Qt::Key_Escape:
            m_view->setFocus(Qt::OtherFocusReason);
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right: {
            if (target->inherits("QLineEdit") || target->inherits("QAbstractSpinBox") ||
                target->inherits("QTextEdit") || target->inherits("QPlainTextEdit")) {
                return false;
            }
            m_view->setFocus(Qt::OtherFocusReason);
            QKeyEvent moved(QEvent::KeyPress, key->key(), key->modifiers());
            QCoreApplication::sendEvent(m_view, &moved);
            return true;
        }
        default:
            return false;
        }
    }

    // Into the widget of the current cell, else the first cell widget of the current row.
    bool EnterCell()
    {
        const QModelIndex current = m_view->currentIndex();
        if (!current.isValid()) {
            return false;
        }
        QWidget* target = FocusableIn(m_view->indexWidget(current));
        for (int column = 0; !target && column < current.model()->columnCount(current.parent()); ++column) {
            target = FocusableIn(m_view->indexWidget(current.sibling(current.row(), column)));
        }
        if (!target) {
            return false;
        }
        m_view->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        target->setFocus(Qt::OtherFocusReason);
        return true;
    }

    static QWidget* FocusableIn(QWidget* widget)
    {
        if (!widget || !widget->isVisible() || !widget->isEnabled()) {
            return nullptr;
        }
        if (widget->focusPolicy() & Qt::ClickFocus) {
            return widget;
        }
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            if ((child->focusPolicy() & Qt::ClickFocus) && child->isVisibleTo(widget) && child->isEnabled()) {
                return child;
            }
        }
        return nullptr;
    }

    // To the next (previous) stop of the window outside the view, as Tab moves the focus.
    bool Leave(bool next)
    {
        QWidget* window = m_view->window();
        QWidget* candidate = m_view;
        for (;;) {
            candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
            if (!candidate || candidate == m_view) {
                return true;  // nothing else takes the focus: it stays
            }
            if (candidate == window || m_view->isAncestorOf(candidate) || candidate->window() != window) {
                continue;
            }
            if ((candidate->focusPolicy() & Qt::TabFocus) && candidate->isVisibleTo(window) &&
                candidate->isEnabled() && !candidate->focusProxy()) {
                break;
            }
        }
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

    QAbstractItemView* m_view;
    QRect m_ring;
    bool m_painting = false;
};

}  // namespace

namespace QFViewKeys {

void Install(QAbstractItemView* view)
{
    if (view && !view->property("qfViewKeys").toBool()) {
        view->setProperty("qfViewKeys", true);
        new CViewKeys(view);
    }
}

}  // namespace QFViewKeys
