/*
 * Draws the header sections by hand: a white ground, an accent strip on top, the title cut to fit,
 * and separator lines. A click only sets a flag; which section gets the arrow, and which way it
 * points, is read from Qt's own sort indicator at paint time. The margins used for painting are
 * the ones TitleRoom adds up, so the two must change together.
 */
#include "ListHeader.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>
#include <QPixmap>
#include <QTreeWidget>

#include "PageLook.h"
#include "TreeListStyle.h"

namespace {
constexpr int kStripHeight = 2;
constexpr int kTitleLeft = 10;
constexpr int kTitleRight = 2;
}  // namespace

CListHeader::CListHeader(QTreeView* tree) : QHeaderView(Qt::Horizontal, nullptr), m_tree(tree)
{
    setStretchLastSection(true);
    // setStyle does not take ownership of a style, so the header becomes its parent and deletes
    // it.
    auto* style = new CTreeListStyle();
    style->setParent(this);
    setStyle(style);
    connect(this, &QHeaderView::sectionClicked, this, &CListHeader::onSectionClicked);
}

CListHeader::~CListHeader() = default;

void CListHeader::SetHeaderLabels(const QStringList& labels)
{
    // Null for a view that is not a QTreeWidget; its titles then stay with its model.
    auto* items = qobject_cast<QTreeWidget*>(m_tree);
    QTreeWidgetItem* item = items ? items->headerItem() : nullptr;
    if (!item)
        return;
    for (int i = 0; i < labels.size(); ++i) {
        item->setText(i, labels[i]);
        item->setSizeHint(i, QSize(260, 24));
    }
}

int CListHeader::TitleRoom(const QFont& font, const QString& title)
{
    // Rounded up so that a fraction of a pixel cannot force eliding: an advance of 50.3 gives 10 +
    // 51 + 2 = 63.
    return kTitleLeft + qCeil(QFontMetricsF(font).horizontalAdvance(title)) + kTitleRight;
}

QString CListHeader::SortArrowFor(int logicalIndex) const
{
    if (!m_sortArrow || logicalIndex != sortIndicatorSection())
        return QString();
    return SortArrowPicture(sortIndicatorOrder());
}

void CListHeader::onSectionClicked(int) { m_sortArrow = true; }

void CListHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!model()) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->fillRect(rect, Qt::white);
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), kStripHeight), PageAccentColor());

    const QRect titleRect = rect.adjusted(kTitleLeft, kStripHeight, -kTitleRight, 0);
    painter->setPen(Qt::black);
    painter->setFont(font());
    const QString title =
        QFontMetrics(font()).elidedText(model()->headerData(logicalIndex, Qt::Horizontal).toString(), Qt::ElideRight,
                                       titleRect.width());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);

    const QString arrow = SortArrowFor(logicalIndex);
    if (!arrow.isEmpty()) {
        const QPixmap picture(arrow);
        // The arrow's left edge is at the middle of the title area, and it is drawn over the
        // title.
        painter->drawPixmap(titleRect.left() + titleRect.width() / 2, titleRect.top() + picture.height(), picture);
    }

    painter->setPen(Qt::lightGray);
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    if (logicalIndex < count() - 1)
        painter->drawLine(QPoint(rect.right(), rect.top() + kStripHeight), rect.bottomRight());
    painter->restore();
}
