/*
 * Paints a row in up to three layers: the hover background, the check mark by the style's own
 * primitive, and the text by the base class. The base class calls back initStyleOption, which puts
 * in the text already cut by the view. The delegate keeps no state of a row: the button row and
 * the cut text come from the view, the check state from the model.
 */
#include "FilterRowDelegate.h"

#include <QCheckBox>
#include <QPainter>

#include "FilterListView.h"

namespace {

// The text colour of a switched-off list, as the console's disabled labels have it.
const QColor kDisabledText(0xa8, 0xab, 0xb2);
// ShownText in the view reckons with the same margin; a change here needs the same change there.
constexpr int kMargin = 8;
constexpr int kMarkSpacing = 6;
// The console's hovered row.
const QColor kHoverBackground(237, 247, 248);

}  // namespace

CFilterRowDelegate::CFilterRowDelegate(CFilterListView* view)
    : QStyledItemDelegate(view), m_view(view), m_checkLook(new QCheckBox(view))
{
    // A child widget would otherwise appear together with its parent view.
    m_checkLook->hide();
}

void CFilterRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.row() == m_view->ButtonRow()) {
        painter->fillRect(option.rect, kHoverBackground);
    }
    const QVariant check = index.data(Qt::CheckStateRole);
    // Rows of the exclusion list give no check state, so they are text only.
    if (!check.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyle* style = m_checkLook->style();
    QStyleOptionButton mark;
    mark.initFrom(m_checkLook);
    const int width = style->pixelMetric(QStyle::PM_IndicatorWidth, &mark, m_checkLook);
    const int height = style->pixelMetric(QStyle::PM_IndicatorHeight, &mark, m_checkLook);
    mark.rect = QRect(option.rect.left() + kMargin, option.rect.center().y() - height / 2 + 1, width, height);
    // Replaces the state that initFrom took from the hidden box, which says nothing about this
    // row.
    mark.state = (option.state & QStyle::State_Enabled) ? QStyle::State_Enabled : QStyle::State_None;
    mark.state |= check.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &mark, painter, m_checkLook);
    // The text right of the mark.
    QStyleOptionViewItem text = option;
    // The margin is taken off because initStyleOption adds it again. With the row at 0 and a mark
    // 16 wide, the mark ends at pixel 23, the left edge becomes 23 + 1 + 6 - 8 = 22, and the text
    // starts at 30.
    text.rect.setLeft(mark.rect.right() + 1 + kMarkSpacing - kMargin);
    QStyledItemDelegate::paint(painter, text, index);
}

// The fixed height is what the view's FitHeight and its uniform item sizes rely on.
QSize CFilterRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return {QStyledItemDelegate::sizeHint(option, index).width(), CFilterListView::kRowHeight};
}

// The width comes from visualRect, not from option->rect: paint may have moved that rect past the
// mark, and ShownText takes off the mark's room itself, so it would be counted twice.
void CFilterRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The row's own elision (to the room of its buttons); the style must not cut it again.
    option->text = m_view->ShownText(index.row(), m_view->visualRect(index).width());
    option->textElideMode = Qt::ElideNone;
    option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    // The base class sets this flag for a row with a check state; left on, it would draw a second
    // mark beside the one from paint.
    option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
    option->rect.adjust(kMargin, 0, -kMargin, 0);
    if (!(option->state & QStyle::State_Enabled)) {
        option->palette.setColor(QPalette::Text, kDisabledText);
    }
}
