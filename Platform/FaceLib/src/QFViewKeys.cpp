#include "facelib/QFViewKeys.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QChildEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>
#include <QMouseEvent>
#include <QTreeView>
#include <QVariant>
#include <algorithm>

#include "facelib/QFButtons.h"

namespace {

constexpr char kKeysName[] = "qfViewKeys";
constexpr char kRowButton[] = "qfRowButton";

class CViewKeys : public QObject {
public:
    explicit CViewKeys(QAbstractItemView* view) : QObject(view), m_view(view)
    {
        setObjectName(QLatin1String(kKeysName));
        view->setTabKeyNavigation(false);
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        for (QObject* child : view->viewport()->children()) {
            if (child->isWidgetType()) {
                AdoptCell(static_cast<QWidget*>(child));
            }
        }
    }

    static CViewKeys* Of(const QAbstractItemView* view)
    {
        return view ? view->findChild<CViewKeys*>(QLatin1String(kKeysName), Qt::FindDirectChildrenOnly) : nullptr;
    }

    void SetRowButtons(std::function<void(int)> show)
    {
        m_show = std::move(show);
        m_view->viewport()->setMouseTracking(true);
        QAbstractItemModel* model = m_view->model();
        if (model) {
            // Rows that move lie under a pointer that did not: its row is known again on its next move.
            connect(model, &QAbstractItemModel::rowsInserted, this, [this] { RowsMoved(); });
            connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { RowsMoved(); });
            connect(model, &QAbstractItemModel::rowsMoved, this, [this] { RowsMoved(); });
            connect(model, &QAbstractItemModel::modelReset, this, [this] { RowsMoved(); });
            connect(model, &QAbstractItemModel::layoutChanged, this, [this] { RowsMoved(); });
        }
        UpdateRowButtons(true);
    }

    int ShownRow() const { return m_shownRow; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == m_view->viewport()) {
            return PaintWithRing(event);
        }
        if (event->type() == QEvent::FocusIn && watched == m_view && m_show && !m_focusing) {
            return FocusIn(static_cast<QFocusEvent*>(event));
        }
        if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && watched == m_view) {
            m_view->viewport()->update();
        }
        if (m_show) {
            if (event->type() == QEvent::FocusOut) {
                LaterUpdate(false);  // when the focus has come where it goes
            }
            WatchPointer(watched, event);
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
    // ---- Row buttons ----

    // The row whose buttons show: the current row while the keyboard is in the view, else the
    // row under the pointer.
    void UpdateRowButtons(bool force = false)
    {
        if (!m_show) {
            return;
        }
        if (m_view->selectionModel() != m_selection) {
            if (m_selection) {
                disconnect(m_selection, nullptr, this, nullptr);
            }
            m_selection = m_view->selectionModel();
            if (m_selection) {
                connect(m_selection, &QItemSelectionModel::currentChanged, this, [this] {
                    m_byKeys = true;
                    UpdateRowButtons();
                });
            }
        }
        // The focus of the view's window (kept while a question of its own is open over it).
        const QWidget* focus = m_view->window()->focusWidget();
        const bool keyboardIn = focus && (focus == m_view || m_view->isAncestorOf(focus));
        const QModelIndex current = m_view->currentIndex();
        // The row the user came to last: by keys (the current row), or by the pointer.
        int row = keyboardIn && current.isValid() && (m_byKeys || m_pointerRow < 0) ? current.row() : m_pointerRow;
        const QAbstractItemModel* model = m_view->model();
        if (!m_view->isEnabled() || !model || row >= model->rowCount(current.isValid() ? current.parent() : QModelIndex())) {
            row = -1;
        }
        // Forced after rows came or went: the row of that number may be another now (but
        // rows that show nothing need no call, however many come).
        if (row == m_shownRow && (!force || row < 0)) {
            return;
        }
        m_shownRow = row;
        m_show(row);
    }

    void RowsMoved()
    {
        m_pointerRow = -1;
        LaterUpdate(true);
    }

    // Once when the events of the moment are done, however many rows came or went meanwhile
    // (never while the window that holds the view is being taken down: the call goes with
    // this object).
    void LaterUpdate(bool force)
    {
        m_forceLater = m_forceLater || force;
        if (m_updateLater) {
            return;
        }
        m_updateLater = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                const bool forced = m_forceLater;
                m_updateLater = false;
                m_forceLater = false;
                UpdateRowButtons(forced);
            },
            Qt::QueuedConnection);
    }

    void WatchPointer(QObject* watched, QEvent* event)
    {
        if (watched == m_view->viewport()) {
            switch (event->type()) {
            case QEvent::MouseMove:
                m_pointerRow = m_view->indexAt(static_cast<QMouseEvent*>(event)->pos()).row();
                m_byKeys = false;
                break;
            case QEvent::Enter:
                m_pointerRow = m_view->indexAt(static_cast<QEnterEvent*>(event)->pos()).row();
                m_byKeys = false;
                break;
            case QEvent::Leave:
            case QEvent::Wheel:  // the rows scroll under a pointer that does not move
                m_pointerRow = -1;
                break;
            default:
                return;
            }
            UpdateRowButtons();
        } else if (watched == m_view) {
            // Back in a window with the pointer elsewhere: a leave that never came.
            if (event->type() == QEvent::ActivationChange && m_pointerRow >= 0 &&
                !m_view->viewport()->rect().contains(m_view->viewport()->mapFromGlobal(QCursor::pos()))) {
                m_pointerRow = -1;
            }
            if (event->type() == QEvent::ActivationChange || event->type() == QEvent::EnabledChange) {
                UpdateRowButtons();
            }
        }
    }

    // The shown row's buttons, left to right.
    QList<QWidget*> RowButtons() const
    {
        QList<QWidget*> buttons;
        for (QWidget* widget : m_view->viewport()->findChildren<QWidget*>()) {
            if (widget->property(kRowButton).toBool() && widget->isVisibleTo(m_view) && widget->isEnabled()) {
                buttons << widget;
            }
        }
        std::sort(buttons.begin(), buttons.end(), [this](QWidget* a, QWidget* b) {
            const QPoint pa = a->mapTo(m_view->viewport(), QPoint());
            const QPoint pb = b->mapTo(m_view->viewport(), QPoint());
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        return buttons;
    }

    // Shift+Tab into the view comes to the last button of the current row, the way Tab left.
    bool FocusIn(QFocusEvent* event)
    {
        m_focusing = true;
        QCoreApplication::sendEvent(m_view, event);  // the view's own: it may make a row current
        m_focusing = false;
        m_view->viewport()->update();
        if (event->reason() != Qt::MouseFocusReason) {
            m_byKeys = true;
        }
        UpdateRowButtons();
        if (event->reason() == Qt::BacktabFocusReason && !m_fromButton) {
            const QList<QWidget*> buttons = RowButtons();
            if (!buttons.isEmpty()) {
                buttons.last()->setFocus(Qt::BacktabFocusReason);
            }
        }
        return true;
    }

    // Tab among the row buttons: true when it moved the focus to one of them (or to the view).
    bool TabAmongButtons(QWidget* target, bool next)
    {
        const QList<QWidget*> buttons = RowButtons();
        const int at = buttons.indexOf(target);
        if (at < 0 && target != m_view && (!next || target->property(kRowButton).toBool())) {
            return false;
        }
        QWidget* to = nullptr;
        if (next) {
            to = buttons.value(at + 1, nullptr);  // from the view or a cell (-1): the first
            if (at < 0 && !buttons.isEmpty()) {
                to = buttons.first();
            }
        } else if (at >= 0) {
            to = at > 0 ? buttons[at - 1] : m_view;
        }
        if (!to) {
            return false;
        }
        m_view->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        m_fromButton = to == m_view;  // back from the row's first button: no way round to its last
        to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        m_fromButton = false;
        return true;
    }

    // ---- Keys for the current item ----

    // The key for the current item's delegate (a delegate that acts on a click acts on it
    // here); true when the delegate took it.
    bool ToDelegate(QKeyEvent* key)
    {
        const QModelIndex current = m_view->currentIndex();
        QAbstractItemDelegate* delegate = current.isValid() ? m_view->itemDelegate(current) : nullptr;
        if (!delegate) {
            return false;
        }
        QStyleOptionViewItem option;
        option.initFrom(m_view);
        option.rect = m_view->visualRect(current);
        option.index = current;
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
        if (!delegate->editorEvent(&copy, m_view->model(), option, current)) {
            return false;
        }
        m_view->viewport()->update();
        return true;
    }

    // Space: the delegate's, else the item's check state through the model.
    bool Check(QKeyEvent* key)
    {
        if (ToDelegate(key)) {
            return true;
        }
        const QModelIndex current = m_view->currentIndex();
        const QVariant state = current.isValid() ? current.data(Qt::CheckStateRole) : QVariant();
        if (!state.isValid() || !(current.flags() & Qt::ItemIsEnabled)) {
            return false;
        }
        const Qt::CheckState next = state.toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
        return m_view->model()->setData(current, next, Qt::CheckStateRole);
    }

    bool F2()
    {
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid() && (current.flags() & Qt::ItemIsEditable) &&
            (m_view->editTriggers() & QAbstractItemView::EditKeyPressed)) {
            m_view->edit(current);
            return true;
        }
        return EnterCell();
    }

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

    // A cell widget and everything in it: no Tab stop of the window's (the view leads to it),
    // its keys watched.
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
            return TabAmongButtons(target, true) || Leave(true);
        }
        if ((key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Tab) &&
            (mods == Qt::ShiftModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier) ||
             (key->key() == Qt::Key_Backtab && mods == Qt::ControlModifier))) {
            return TabAmongButtons(target, false) || Leave(false);
        }
        if (mods != Qt::NoModifier) {
            return false;
        }
        if (target == m_view) {
            const bool tree = qobject_cast<QTreeView*>(m_view) != nullptr;
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                return EnterCell();
            case Qt::Key_F2:
                return F2();
            case Qt::Key_Space:
                return Check(key);
            case Qt::Key_Right:
            case Qt::Key_Left:
            case Qt::Key_Plus:
            case Qt::Key_Minus:
                return tree && ToDelegate(key);
            default:
                return false;
            }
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
    bool m_focusing = false;
    bool m_fromButton = false;
    bool m_byKeys = false;
    bool m_updateLater = false;
    bool m_forceLater = false;
    std::function<void(int)> m_show;
    QPointer<QItemSelectionModel> m_selection;
    int m_pointerRow = -1;
    int m_shownRow = -1;
};

}  // namespace

namespace QFViewKeys {

void Install(QAbstractItemView* view)
{
    if (view && !view->property(kKeysName).toBool()) {
        view->setProperty(kKeysName, true);
        new CViewKeys(view);
    }
}

void SetRowButtons(QAbstractItemView* view, std::function<void(int row)> show)
{
    Install(view);
    if (CViewKeys* keys = CViewKeys::Of(view)) {
        keys->SetRowButtons(std::move(show));
    }
}

void MarkRowButton(QWidget* button)
{
    if (button) {
        button->setProperty(kRowButton, true);
    }
}

int RowButtonsRow(const QAbstractItemView* view)
{
    const CViewKeys* keys = CViewKeys::Of(view);
    return keys ? keys->ShownRow() : -1;
}

}  // namespace QFViewKeys
