/*
 * Draws each section from the table's own header items and drives the sort arrow and separators. A
 * press on a sortable column turns the arrow on for good and then goes to the base class, and the
 * base's sort indicator tells paintSection which section carries the arrow and in which direction.
 * The column lists given to the setters are read at each press or paint.
 */
#include "TableHeader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTableWidget>

#include "PageLook.h"

CTableHeader::CTableHeader(QTableWidget* table, bool separatorsAfterListedOnly, int stripHeight)
    : QHeaderView(Qt::Horizontal, nullptr),
      m_table(table),
      m_separatorsAfterListedOnly(separatorsAfterListedOnly),
      m_stripHeight(stripHeight > 0 ? stripHeight : 0)
{
    setSectionsClickable(true);
}

CTableHeader::~CTableHeader() = default;

void CTableHeader::SetUnsortableColumns(const QList<int>& columns) { m_unsortable = columns; }

void CTableHeader::SetSeparatorColumns(const QList<int>& columns) { m_separators = columns; }

QSize CTableHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    // The height is fixed whatever the font or style asks for; only the width comes from the base.
    size.setHeight(24);
    return size;
}

QString CTableHeader::SortArrowFor(int logicalIndex) const
{
    // The base has an indicator section even before the first sort, so m_sortArrow holds the arrow
    // back until a press.
    if (!m_sortArrow || logicalIndex != sortIndicatorSection())
        return QString();
    return SortArrowPicture(sortIndicatorOrder());
}

bool CTableHeader::HasSeparatorAfter(int logicalIndex) const
{
    if (m_separatorsAfterListedOnly)
        return m_separators.contains(logicalIndex);
    // With 8 columns, sections 0 to 6 get a line and section 7 none.
    return m_table && logicalIndex < m_table->columnCount() - 1;
}

void CTableHeader::mousePressEvent(QMouseEvent* event)
{
    // A press on an unsortable column never reaches the base, so it neither sorts nor
    // reports a click.
    if (m_unsortable.contains(logicalIndexAt(event->pos())))
        return;
    // Set before the base handles the press, so that repaints it causes already show the arrow.
    m_sortArrow = true;
    QHeaderView::mousePressEvent(event);
}

void CTableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    QTableWidgetItem* item = m_table ? m_table->horizontalHeaderItem(logicalIndex) : nullptr;
    if (!item) {
        // A section without a header item has no title to draw here and keeps the standard look.
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->fillRect(rect, Qt::white);
    if (m_stripHeight > 0)
        painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), m_stripHeight), PageAccentColor());

    const QRect titleRect = rect.adjusted(10, m_stripHeight, -2, 0);
    painter->setPen(Qt::black);
    painter->setFont(font());
    const QString title = QFontMetrics(font()).elidedText(item->text(), Qt::ElideRight, titleRect.width());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);

    const QString arrow = SortArrowFor(logicalIndex);
    if (!arrow.isEmpty()) {
        const QPixmap picture(arrow);
        // The arrow starts at the middle of the title area: a section 100 wide at x 0 has a title
        // area 88 wide from x 10, so the arrow is at x 54.
        painter->drawPixmap(titleRect.left() + titleRect.width() / 2, titleRect.top() + picture.height(), picture);
    }

    painter->setPen(Qt::lightGray);
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    if (HasSeparatorAfter(logicalIndex))
        painter->drawLine(QPoint(rect.right(), rect.top() + m_stripHeight), rect.bottomRight());
    painter->restore();
}
