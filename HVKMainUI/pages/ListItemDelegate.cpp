/*
 * Measures and paints the cells of a list from the model's roles: the display text, a picture path
 * for column 0, a count that decides on the expand arrow, and a secondary text for child rows.
 * sizeHint and paint share the same font and insets, so a column sized by the hint shows its text
 * whole; a change to one side needs the same change in the other. The loading animation is held
 * here too, but painting does not consult it.
 */
#include "ListItemDelegate.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>
#include <QPixmap>
#include <QTreeView>

#include "PageLook.h"
#include "facelib/QFAnimation.h"
#include "facelib/Util.h"

namespace {

constexpr int kRowHeight = 36;
constexpr int kBarWidth = 4;
constexpr int kPictureInset = 5;
constexpr int kTextInset = 9;
constexpr int kArrowGap = 5;
constexpr int kPictureRole = Qt::UserRole + 17;
constexpr int kCountRole = Qt::UserRole;
constexpr int kSecondaryRole = Qt::UserRole + 1;

QColor SelectedFill() { return QColor(241, 241, 241); }
QColor HoveredFill() { return QColor(252, 252, 252); }
QColor TextColour() { return QColor(38, 38, 38); }
QColor BottomLine() { return QColor(221, 221, 221); }

bool IsTopLevel(const QModelIndex& index) { return !index.parent().isValid(); }

QFont CellFont(const QFont& viewFont)
{
    // Measuring and painting both take their font from here, so widths agree; the family and style
    // of the view's font stay, only its size is replaced.
    QFont font = viewFont;
    font.setPixelSize(14);
    return font;
}

}  // namespace

CListItemDelegate::CListItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent), m_animation(new CQFAnimationObj(QList<QPixmap>(), 80, this))
{
}

CListItemDelegate::~CListItemDelegate() { m_animation->stop(); }

void CListItemDelegate::StartAnimation() { m_animation->start(); }

void CListItemDelegate::StopAnimation() { m_animation->stop(); }

bool CListItemDelegate::IsAnimating() const { return m_animation->isRunning(); }

QSize CListItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The room paint needs for the whole text, in the font it paints with.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The base class's width is discarded. With an advance of 60.2 the text needs 9 + 61 = 70
    // pixels; a picture in column 0 with a decoration width of 16 adds 5 + 16, giving 91.
    int width = TextRoom(option.font, index.data(Qt::DisplayRole).toString());
    if (index.column() == 0 && !index.data(kPictureRole).toString().isEmpty()) {
        width += kPictureInset + option.decorationSize.width();
    }
    size.setWidth(width);
    size.setHeight(kRowHeight);
    return size;
}

int CListItemDelegate::TextRoom(const QFont& viewFont, const QString& text)
{
    // The exact advance rounded up: eliding compares fractions, so a rounded-down width cuts.
    return kTextInset + qCeil(QFontMetricsF(CellFont(viewFont)).horizontalAdvance(text));
}

QString CListItemDelegate::ExpandArrowFor(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const int column = index.column();
    // A missing count converts to 0, so such a cell gets no arrow.
    if (!IsTopLevel(index) || (column != 1 && column != 3) || index.data(kCountRole).toInt() <= 0)
        return QString();
    bool expanded = false;
    // The row's expansion is asked of its column 0 index, since QTreeView keeps it there and not
    // on the count's own cell. Without a tree view in the option the row counts as collapsed.
    if (const auto* view = qobject_cast<const QTreeView*>(option.widget))
        expanded = view->isExpanded(index.sibling(index.row(), 0));
    return Util::getResFullPath(expanded ? QStringLiteral("../res/arrowU.png") : QStringLiteral("../res/arrowD.png"));
}

void CListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int decoration = option.decorationSize.width();
    const int column = index.column();
    const bool topLevel = IsTopLevel(index);
    const bool selected = option.state & QStyle::State_Selected;
    QRect cell = option.rect;

    painter->save();
    painter->setPen(Qt::NoPen);
    QColor fill = Qt::white;
    // Selection is tested first, so a selected row keeps its fill under the mouse.
    if (selected)
        fill = SelectedFill();
    else if (option.state & QStyle::State_MouseOver)
        fill = HoveredFill();
    // Column 0 is filled from one decoration width left of its cell, to cover the strip beside it:
    // a cell starting at 20 with a decoration of 16 is filled from 4.
    painter->fillRect(column == 0 ? cell.adjusted(-decoration, 0, 0, 0) : cell, fill);

    if (column == 0 && selected) {
        // On a child row the accent bar stands at the left end of the widened fill, on a top-level
        // row at the cell's own edge: 4 and 20 for the numbers above.
        const int left = topLevel ? cell.left() : cell.left() - decoration;
        painter->fillRect(QRect(left, cell.top(), kBarWidth, cell.height()), PageAccentColor());
    }

    QRect textRect = cell;
    if (column == 0) {
        const QString picturePath = index.data(kPictureRole).toString();
        if (!picturePath.isEmpty()) {
            textRect.setLeft(textRect.left() + kPictureInset);
            const QPixmap picture(picturePath);
            // A picture that fails to load is not drawn, but its room is still taken below, so the
            // text stays in line with other rows and with sizeHint.
            if (!picture.isNull())
                painter->drawPixmap(textRect.left(), textRect.top() + (textRect.height() - picture.height()) / 2,
                                    picture);
            textRect.setLeft(textRect.left() + decoration);
        }
    }
    textRect.setLeft(textRect.left() + kTextInset);

    const QFont font = CellFont(option.font);
    const QFontMetrics metrics(font);
    const QString display = index.data(Qt::DisplayRole).toString();
    const QString elided = metrics.elidedText(display, Qt::ElideRight, textRect.width());
    painter->setFont(font);
    painter->setPen(TextColour());

    const int whole = metrics.horizontalAdvance(display);
    // Secondary text is drawn only when the whole name fits with at least a pixel to spare;
    // otherwise the name is elided by the other branch and the secondary text is dropped.
    if (column == 1 && !topLevel && whole < textRect.width()) {
        const QRect textPart(textRect.left(), textRect.top(), whole + 1, textRect.height());
        painter->drawText(textPart, Qt::AlignLeft | Qt::AlignVCenter, display);
        QFont italic = font;
        italic.setItalic(true);
        italic.setPixelSize(13);
        // QRect's right() is the last pixel inside, hence the + 1. With the text area at 100, 200
        // wide, and a name of 80, the name takes 100 to 180 and the rest 181 to 299, which is 119
        // wide.
        const QRect rest(textPart.right() + 1, textRect.top(), textRect.right() - textPart.right(), textRect.height());
        painter->setFont(italic);
        painter->setPen(PageAccentColor());
        painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(italic).elidedText(index.data(kSecondaryRole).toString(), Qt::ElideRight,
                                                          rest.width()));
    } else {
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, elided);
        const QString arrow = ExpandArrowFor(option, index);
        if (!arrow.isEmpty()) {
            const QPixmap picture(arrow);
            // Measured on the elided text, so the arrow follows what is really drawn.
            const int x = textRect.left() + metrics.horizontalAdvance(elided) + kArrowGap;
            painter->drawPixmap(x, textRect.top() + (textRect.height() - picture.height()) / 2, picture);
        }
    }

    // The bottom line is widened to the left like the fill, with the width grown by the same
    // amount so that the right end stays put.
    const QRect line(column == 0 ? cell.left() - decoration : cell.left(), cell.bottom(),
                     column == 0 ? cell.width() + decoration : cell.width(), 1);
    painter->fillRect(line, BottomLine());
    painter->restore();
}
