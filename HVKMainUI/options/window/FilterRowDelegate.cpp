#include "FilterRowDelegate.h"

#include <QPainter>

#include "FilterListView.h"

namespace {

// The text colour of a switched-off list, as the console's disabled labels have it.
const QColor kDisabledText(0xa8, 0xab, 0xb2);
// The console's hovered row.
const QColor kHoverBackground(237, 247, 248);

}  // namespace

CFilterRowDelegate::CFilterRowDelegate(CFilterListView* view) : QStyledItemDelegate(view), m_view(view) {}

void CFilterRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.row() == m_view->ButtonRow()) {
        painter->fillRect(option.rect, kHoverBackground);
    }
    QStyledItemDelegate::paint(painter, option, index);
}

QSize CFilterRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return {QStyledItemDelegate::sizeHint(option, index).width(), CFilterListView::kRowHeight};
}

void CFilterRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The row's own elision (to the room of its buttons); the style must not cut it again.
    option->text = m_view->ShownText(index.row(), option->rect.width());
    option->textElideMode = Qt::ElideNone;
    option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    option->rect.adjust(8, 0, -8, 0);
    if (!(option->state & QStyle::State_Enabled)) {
        option->palette.setColor(QPalette::Text, kDisabledText);
    }
}
