/*
 * Sets up the library's trees and tables with a common look and key handling, paints their rows
 * through a delegate, and provides a row of clickable headings. In the heading row, m_items holds
 * the labels and m_focus the index of the current one. Arrow keys and clicks both go through
 * setFocusItem, which restyles the labels, and then emit sigFocusItemChanged; a call from outside
 * changes the look without the signal.
 */
#include "facelib/QFItemViews.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "facelib/QFButtons.h"
#include "facelib/QFViewKeys.h"
#include "facelib/Util.h"

// ---- CQFTreeWidget, CQFTreeView, CQFTableWidget ----

CQFTreeWidget::CQFTreeWidget(QWidget* parent) : CQFTreeWidget(false, parent) {}

CQFTreeWidget::CQFTreeWidget(bool flat, QWidget* parent) : QTreeWidget(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Lets Qt take the height of one row for all of them, which speeds up long trees but requires
    // that rows really are equally high.
    setUniformRowHeights(true);
    // A flat tree has no expand marks and no indentation, so it looks like a plain list with
    // columns.
    if (flat) {
        setRootIsDecorated(false);
        setIndentation(0);
    }
    QFViewKeys::Install(this);
}

CQFTreeView::CQFTreeView(QWidget* parent) : QTreeView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setUniformRowHeights(true);
    QFViewKeys::Install(this);
}

CQFTableWidget::CQFTableWidget(QWidget* parent) : QTableWidget(parent)
{
    setFrameShape(QFrame::NoFrame);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    QFViewKeys::Install(this);
}

CQFTableWidget::CQFTableWidget(int rows, int columns, QWidget* parent) : CQFTableWidget(parent)
{
    setRowCount(rows);
    setColumnCount(columns);
}

// ---- CTreeItemDelegate ----

CTreeItemDelegate::CTreeItemDelegate(QObject* parent, int rowHeight)
    : QStyledItemDelegate(parent), m_rowHeight(rowHeight)
{
}

void CTreeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    // The option is const, so the flags are changed in a copy.
    QStyleOptionViewItem adjusted(option);
    if (adjusted.state & QStyle::State_Selected) {
        painter->fillRect(option.rect, QColor(226, 242, 243));
        // With the flag left on, the style would paint its own highlight over this tint and use
        // the text colour of selected rows. Selection is tested first, so a selected row under the
        // pointer keeps the selection tint.
        adjusted.state &= ~QStyle::State_Selected;
    } else if (adjusted.state & QStyle::State_MouseOver) {
        painter->fillRect(option.rect, QColor(237, 247, 248));
    }
    // Leaves out the style's dotted frame around the current cell.
    adjusted.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, adjusted, index);
}

QSize CTreeItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // m_rowHeight is a minimum: a row whose content needs more keeps its greater height.
    size.setHeight(qMax(size.height(), m_rowHeight));
    return size;
}

// ---- CFocusTabHeader ----

CFocusTabHeader::CFocusTabHeader(QWidget* parent) : QWidget(parent)
{
    // One stop of Tab for the row: the arrows choose the item, the ring shows around it.
    setFocusPolicy(Qt::TabFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    layout->addStretch(1);
}

// The index is the caller's own number for the item, not its position in the row; lookups and
// signals use it.
void CFocusTabHeader::appendHeaderItem(const QString& text, int index, const QString& id)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(id);
    label->setCursor(Qt::PointingHandCursor);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(32);
    label->installEventFilter(this);
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    // The stretch from the constructor must stay last to keep the items at the left. With two
    // items the count is 3, and the new label goes in at 2.
    layout->insertWidget(layout->count() - 1, label);
    m_items.append(Item{index, label, true});
    Restyle();
}

void CFocusTabHeader::setFocusItem(int index)
{
    m_focus = index;
    Restyle();
    update();
}

void CFocusTabHeader::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool back = key == Qt::Key_Left || key == Qt::Key_Up;
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier ||
        (!back && key != Qt::Key_Right && key != Qt::Key_Down)) {
        QWidget::keyPressEvent(event);
        return;
    }
    int at = -1;
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i].index == m_focus) {
            at = i;
        }
    }
    // Walks on from the current item past disabled ones and stops at the ends without wrapping.
    // With three items and the middle one disabled, Right on the first chooses the third. If
    // m_focus matches no item, at is -1: Right then finds the first enabled item, and Left finds
    // none.
    for (int i = at + (back ? -1 : 1); i >= 0 && i < m_items.size(); i += back ? -1 : 1) {
        if (m_items[i].enabled) {
            setFocusItem(m_items[i].index);
            emit sigFocusItemChanged(m_items[i].index);
            break;
        }
    }
}

void CFocusTabHeader::focusInEvent(QFocusEvent* event)
{
    update();
    QWidget::focusInEvent(event);
}

void CFocusTabHeader::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

void CFocusTabHeader::paintEvent(QPaintEvent*)
{
    if (QWidget* current = itemWidget(m_focus)) {
        QPainter painter(this);
        // The area is wider than the label because the ring is drawn two pixels inside it. For a
        // label 60 wide at x 100, the ring covers columns 98 to 161 and so stays clear of the text
        // at the sides.
        PaintFocusRing(this, painter, current->geometry().adjusted(-4, -1, 4, 1));
    }
}

// Disabling the current item does not move m_focus; choosing another item is up to the caller.
void CFocusTabHeader::setItemEnabled(int index, bool enabled)
{
    for (Item& item : m_items) {
        if (item.index == index) {
            item.enabled = enabled;
            item.label->setEnabled(enabled);
        }
    }
    Restyle();
}

// An index that no item has counts as disabled.
bool CFocusTabHeader::isItemEnabled(int index) const
{
    for (const Item& item : m_items) {
        if (item.index == index) {
            return item.enabled;
        }
    }
    return false;
}

QWidget* CFocusTabHeader::itemWidget(int index) const
{
    for (const Item& item : m_items) {
        if (item.index == index) {
            return item.label;
        }
    }
    return nullptr;
}

// Receives the labels' events. A click on the current item changes nothing and emits no signal.
bool CFocusTabHeader::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (const Item& item : m_items) {
            if (item.label == watched && item.enabled && item.index != m_focus) {
                setFocusItem(item.index);
                emit sigFocusItemChanged(item.index);
                // Leaves the loop directly after the signal, so it does not go on over m_items if
                // a receiver has added items.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CFocusTabHeader::Restyle()
{
    const QString accent = Util::GetWindowTitleColor().name();
    for (const Item& item : m_items) {
        // Tested before the focus, so a disabled current item is shown in grey and without the
        // underline.
        if (!item.enabled) {
            item.label->setStyleSheet(QStringLiteral("QLabel{color:#aaaaaa;font-size:15px;padding:0 4px;}"));
        } else if (item.index == m_focus) {
            item.label->setStyleSheet(QStringLiteral("QLabel{color:%1;font-size:15px;padding:0 4px;"
                                                     "border-bottom:3px solid %1;}")
                                          .arg(accent));
        } else {
            item.label->setStyleSheet(QStringLiteral("QLabel{color:#333333;font-size:15px;padding:0 4px;}"));
        }
    }
}
