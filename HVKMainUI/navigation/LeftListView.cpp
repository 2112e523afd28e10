/*
 * Keeps a flat tree list exactly as tall as its rows and paints those rows itself. Model signals
 * and paint events both lead to FitHeight, which recomputes the maximum height unless HoldHeight
 * has suspended it. Key presses go through the base list first, except plain Space and Enter, and
 * a resulting change of highlight is announced with itemChosen. The delegate asks its parent list
 * whether it is active, so a selected row is accented in the active list and plain grey in the
 * other.
 */
#include "LeftListView.h"

#include <QEvent>
#include <QKeyEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QTextOption>
#include <QVariant>

#include "TreeListStyle.h"
#include "facelib/Util.h"

namespace {

constexpr int kDefaultItemHeight = 36;
constexpr int kRowHeight = 38;
constexpr int kBarWidth = 4;
constexpr int kTextGap = 5;
constexpr int kRightMargin = 20;
constexpr int kFontPixelSize = 16;

QColor HoverText() { return QColor(75, 154, 143, 255); }
QColor AccentText() { return QColor(75, 174, 178, 255); }
QColor PlainText() { return QColor(100, 100, 100, 255); }

}  // namespace

// ---- CListView ----

CListView::CListView(QWidget*) : CQFTreeWidget(nullptr)
{
    installEventFilter(this);
    // The viewport repaints when rows come and go; the list itself may not.
    viewport()->installEventFilter(this);
    header()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    auto* style = new CTreeListStyle();
    // setStyle takes no ownership; the parent makes the list delete the style.
    style->setParent(this);
    setStyle(style);
    // The parent is needed for more than ownership: paint casts it back to CListView to read
    // IsActive.
    setItemDelegate(new CLeftListDelegate(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setRootIsDecorated(false);
    // A list without height is never painted: a change of its rows sets the height too.
    connect(model(), &QAbstractItemModel::rowsInserted, this, &CListView::FitHeight);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &CListView::FitHeight);
    connect(model(), &QAbstractItemModel::modelReset, this, &CListView::FitHeight);
}

CListView::~CListView()
{
    // The base clears its rows after this part of the list is gone.
    disconnect(model(), nullptr, this, nullptr);
}

// The selection is left alone; only the colour of the selected row changes, hence the repaint.
void CListView::SetActive(bool active)
{
    m_active = active;
    viewport()->update();
    update();
}

void CListView::keyPressEvent(QKeyEvent* event)
{
    // These pointers are only compared later, never followed, so a row deleted meanwhile does no
    // harm.
    const QList<QTreeWidgetItem*> before = selectedItems();
    // The keypad modifier is not tested, so Enter on the number pad still counts as plain.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier |
                                               Qt::MetaModifier));
    const int key = event->key();
    const bool choose = plain && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter);
    if (choose) {
        // Space or Enter on the current row highlights it and chooses it, highlighted or not.
        QTreeWidgetItem* row = currentItem();
        event->accept();
        if (!row) {
            return;
        }
        // A row already highlighted is announced again all the same, so its page can be shown once
        // more.
        if (!row->isSelected()) {
            clearSelection();
            row->setSelected(true);
        }
        emit itemChosen(row);
        return;
    }
    CQFTreeWidget::keyPressEvent(event);
    const QList<QTreeWidgetItem*> after = selectedItems();
    // Down from the second row to the third gives a different single selection and is announced;
    // Down on the last row leaves it equal and is not.
    if (after.size() == 1 && after != before) {
        emit itemChosen(after.first());
    }
}

int CListView::ItemHeight()
{
    QVariant value;
    if (Util::readIni(QStringLiteral("window-size"), QStringLiteral("listview-itemheight"), value,
                      QStringLiteral("uiconfig"))) {
        return value.toString().toInt();
    }
    return kDefaultItemHeight;
}

bool CListView::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == this || watched == viewport()) && event->type() == QEvent::Paint) {
        FitHeight();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// A flag, not a counter: the first release ends the hold, however often it was set.
void CListView::HoldHeight(bool hold)
{
    m_heightHeld = hold;
    if (!hold) {
        FitHeight();
    }
}

void CListView::FitHeight()
{
    if (m_heightHeld) {
        return;
    }
    const QMargins margins = contentsMargins();
    // Five rows of 36 with no margins give 180; an empty list shrinks to its margins.
    int height = topLevelItemCount() * ItemHeight() + margins.top() + margins.bottom();
    if (!header()->isHidden()) {
        height += header()->height();
    }
    // Paint events lead here too, so an unchanged height must end the round of resizing and
    // repainting.
    if (maximumHeight() != height) {
        setMaximumHeight(height);
    }
}

// ---- CLeftListDelegate ----

CLeftListDelegate::CLeftListDelegate(QObject* parent) : CListItemDelegate(parent)
{
    // Only the picture's width is used; without the picture, column-0 text starts 5 pixels in.
    const QPixmap picture(Util::getResFullPath(QStringLiteral("../res/icon_group.png")));
    m_indent = picture.isNull() ? 0 : picture.width();
}

CLeftListDelegate::~CLeftListDelegate() = default;

void CLeftListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    painter->drawRect(option.rect);

    const QString text = index.data(Qt::DisplayRole).toString();
    const auto* list = qobject_cast<const CListView*>(parent());
    const bool selected = option.state & QStyle::State_Selected;
    QColor colour = PlainText();
    // Hover colours unselected rows only; a selected row in an inactive list stays grey even under
    // the mouse.
    if (!selected && (option.state & QStyle::State_MouseOver)) {
        colour = HoverText();
    } else if (selected && list && list->IsActive()) {
        colour = AccentText();
        painter->setBrush(QBrush(colour, Qt::SolidPattern));
        // Drawn at x 0, not at the cell's left, so the count cell repaints the same strip instead
        // of adding a second bar.
        painter->drawRect(QRect(0, option.rect.top(), kBarWidth, option.rect.height()));
    }
    painter->setPen(colour);

    QRect box = option.rect;
    Qt::Alignment alignment;
    if (index.column() == 0) {
        box.setLeft(box.left() + m_indent + kTextGap);
        alignment = Qt::AlignLeft | Qt::AlignVCenter;
    } else {
        box.setRight(box.right() - kRightMargin);
        alignment = Qt::AlignRight | Qt::AlignVCenter;
    }
    QFont font = option.font;
    font.setPixelSize(kFontPixelSize);
    painter->setFont(font);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
    painter->drawText(QRectF(box), shown, QTextOption(alignment));
    painter->restore();
}

// Must use the font size and right margin of paint. Text 30 pixels wide gives 55; paint takes off
// 20, and the remaining 35 hold it without eliding.
int CLeftListDelegate::CountColumnWidth(const QFont& listFont, const QString& text)
{
    QFont font = listFont;
    font.setPixelSize(kFontPixelSize);
    return QFontMetrics(font).horizontalAdvance(text) + kRightMargin + kTextGap;
}

QSize CLeftListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The room paint needs for the whole text, in the font it paints with.
    QSize size = CListItemDelegate::sizeHint(option, index);
    QFont font = option.font;
    font.setPixelSize(kFontPixelSize);
    const int text = QFontMetrics(font).horizontalAdvance(index.data(Qt::DisplayRole).toString());
    size.setWidth(index.column() == 0 ? m_indent + kTextGap + text : text + kRightMargin);
    size.setHeight(kRowHeight);
    return size;
}

QWidget* CLeftListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    return QStyledItemDelegate::createEditor(parent, option, index);
}
