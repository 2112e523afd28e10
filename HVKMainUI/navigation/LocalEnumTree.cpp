/*
 * Draws each row of the tree by hand and turns clicks and keys into check changes or expand
 * requests. Input arrives at the delegate's editorEvent, which either changes an item's ItemData
 * at once through Toggle or emits sigExpanded; the tree passes that signal on to its owner, which
 * lists children and opens or closes the node. Painting and hit testing share the same offsets, so
 * a change to one must be made in the other. The loading flag, set and cleared through
 * CEnumWaiter, drives the animation and also blocks input. The frame counter advances in paint,
 * while the timer merely requests repaints.
 */
#include "LocalEnumTree.h"

#include <QKeyEvent>

#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <functional>

#include "UIPublic.h"
#include "facelib/Util.h"

namespace {

constexpr int kRowHeight = 35;
constexpr int kGap = 5;
constexpr int kIndentStep = 10;
constexpr int kTextEndMargin = 10;
constexpr int kAnimationMs = 30;
// Upper bound on the frames in the cycle; a shorter list is cycled over its own length.
constexpr int kTurningFrames = 20;
constexpr int kIconLimit = 255;

// Selection is tested first, so a selected row under the mouse keeps the selection colour.
QColor Background(const QStyleOptionViewItem& option)
{
    if (option.state & QStyle::State_Selected) {
        return QColor(224, 224, 224);
    }
    if (option.state & QStyle::State_MouseOver) {
        return QColor(235, 235, 235);
    }
    return Qt::white;
}

// Guards the index into the three check pixmaps: 0, 1 and 2 pass, while -1 would read before the
// array.
bool IsCheckValue(int32_t state) { return state >= ENUM_CHECK_UNCHECKED && state <= ENUM_CHECK_CHECKED; }

// Visits the descendants depth first, each item before its own children; the starting item itself
// is not visited. Empty cells are skipped, and only the first column is followed.
void ForEachItem(QStandardItem* parent, const std::function<void(QStandardItem*)>& visit)
{
    for (int row = 0; row < parent->rowCount(); ++row) {
        QStandardItem* child = parent->child(row);
        if (child) {
            visit(child);
            ForEachItem(child, visit);
        }
    }
}

}  // namespace

// ---- CLocalEnumDelegate ----

CLocalEnumDelegate::CLocalEnumDelegate(CLocalEnumTree* tree) : QStyledItemDelegate(tree), m_tree(tree)
{
    m_collapsedArrow = QPixmap(Util::getResFullPath(QStringLiteral("../res/shrink_normal.png")));
    m_expandedArrow = QPixmap(Util::getResFullPath(QStringLiteral("../res/expansion_normal.png")));
    m_checks[0] = QPixmap(Util::getResFullPath(QStringLiteral("../res/check_unsel.png")));
    m_checks[1] = QPixmap(Util::getResFullPath(QStringLiteral("../res/check_halfsel.png")));
    m_checks[2] = QPixmap(Util::getResFullPath(QStringLiteral("../res/check_sel.png")));
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    for (const QString& path : shared->GetLoadingFrames()) {
        m_loadingFrames << QPixmap(path);
    }
    // A tick changes no state of its own; it asks for a repaint, and paint moves to the next
    // frame.
    m_timer.setInterval(kAnimationMs);
    connect(&m_timer, &QTimer::timeout, this, &CLocalEnumDelegate::on_timeout);
}

CLocalEnumDelegate::~CLocalEnumDelegate() { m_timer.stop(); }

QSize CLocalEnumDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kRowHeight);
    return size;
}

int CLocalEnumDelegate::IndentOf(const QModelIndex& index)
{
    int depth = 0;
    // Counts the ancestors: a computer below a workgroup below the root has two, which gives 10 *
    // (2 + 1) = 30 pixels.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
        ++depth;
    }
    return kIndentStep * (depth + 1);
}

// Must match the place where paint draws the arrow. The expanded picture's size serves for both
// states, so the clickable area does not shift when the node opens or closes.
QRect CLocalEnumDelegate::ArrowArea(const QRect& row, const QModelIndex& index) const
{
    const QSize size = m_expandedArrow.size();
    return QRect(row.left() + IndentOf(index), row.top() + (row.height() - size.height()) / 2, size.width(),
                 size.height());
}

// The arrow's width is reserved even on rows without an arrow, as in paint. With an indent of 10
// and an arrow 12 pixels wide, the box starts at 10 + 12 + 5 = 27 from the row's left edge.
QRect CLocalEnumDelegate::CheckArea(const QRect& row, const QModelIndex& index) const
{
    const QSize size = m_checks[ENUM_CHECK_CHECKED].size();
    return QRect(row.left() + IndentOf(index) + m_expandedArrow.width() + kGap,
                 row.top() + (row.height() - size.height()) / 2, size.width(), size.height());
}

void CLocalEnumDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_tree) {
        return;
    }
    painter->save();
    const QRect row = option.rect;
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(Background(option), Qt::SolidPattern));
    // Filled from the viewport's left edge, whatever the row's own left is. QRect::right() is left
    // + width - 1, so a row from 0 of width 200 has right 199 and needs the + 1 to be covered
    // fully.
    painter->drawRect(QRect(0, row.top(), row.right() + 1, row.height()));

    const ItemData data = index.data(ENUM_ROLE_ITEM_DATA).value<ItemData>();
    int x = row.left() + IndentOf(index);
    const int arrowWidth = m_expandedArrow.width();
    if (data.expandable) {
        const QPixmap& arrow = m_tree->isExpanded(index) ? m_expandedArrow : m_collapsedArrow;
        painter->drawPixmap(x, row.top() + (row.height() - m_expandedArrow.height()) / 2, arrow);
    }
    // Advances whether or not an arrow was drawn, so that rows of one level stay aligned.
    x += arrowWidth + kGap;
    if (m_tree->ShowsCheckBoxes()) {
        if (IsCheckValue(data.checkState)) {
            const QPixmap& box = m_checks[data.checkState];
            painter->drawPixmap(x, row.top() + (row.height() - box.height()) / 2, box);
            x += box.width() + kGap;
        } else {
            // A row without a box still leaves a gap here, sized by the arrow and not by a check
            // picture.
            x += arrowWidth + kGap;
        }
    }

    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    if (!icon.isNull()) {
        // actualSize may return less than the limit but not more, so a small icon is centred by
        // its real height.
        const QSize size = icon.actualSize(QSize(kIconLimit, kIconLimit), QIcon::Normal, QIcon::Off);
        painter->drawPixmap(x, row.top() + (row.height() - size.height()) / 2,
                            icon.pixmap(size, QIcon::Normal, QIcon::Off));
        x += size.width() + kGap;
    }

    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(12);
    const QFontMetrics metrics(font);
    const QString text = index.data(Qt::DisplayRole).toString();
    int width = metrics.horizontalAdvance(text);
    QString shown = text;
    // The limit is the tree's width, not the row's. With a tree 300 wide, x at 80 and a text of
    // 250, 330 passes the limit and the text is elided to 300 - 80 - 10 = 210. On a very narrow
    // tree the result can be negative, hence the qMax calls below.
    if (x + width >= m_tree->width()) {
        width = m_tree->width() - x - kTextEndMargin;
        shown = metrics.elidedText(text, Qt::ElideRight, qMax(width, 0));
    }
    painter->setFont(font);
    painter->setPen(QColor(93, 93, 93));
    painter->drawText(QRect(x, row.top() + (row.height() - metrics.height()) / 2, qMax(width, 0), metrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, shown);

    if (m_loading && !m_loadingFrames.isEmpty()) {
        x += width + kGap;
        // An index that was never set, or whose row has since been removed, is invalid; the first
        // top-level row then carries the animation.
        const bool here = m_loadingIndex.isValid() ? QModelIndex(m_loadingIndex) == index
                                                   : !index.parent().isValid() && index.row() == 0;
        if (here) {
            // The emptiness test above keeps this from being zero, which the modulo needs. With 8
            // frames, a counter of 10 shows frame 2.
            const int turning = qMin(kTurningFrames, m_loadingFrames.size());
            const QPixmap& frame = m_loadingFrames[m_frame % turning];
            painter->drawPixmap(x, row.top() + (row.height() - m_loadingFrames.first().height()) / 2, frame);
            // Counts paints of this row, not timer ticks, so a repaint for another reason also
            // advances the animation. The member is mutable because paint is const.
            ++m_frame;
        }
    }
    painter->restore();
}

bool CLocalEnumDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    // Falls through to the final false after handling, which leaves the view free to do its own
    // work on the click, such as selecting the row.
    if (event && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        HandleMouse(static_cast<QMouseEvent*>(event), model, option, index,
                    event->type() == QEvent::MouseButtonDblClick);
    }
    if (event && event->type() == QEvent::KeyPress) {
        return HandleKey(static_cast<QKeyEvent*>(event)->key(), model, index);
    }
    return false;
}

bool CLocalEnumDelegate::HandleKey(int key, QAbstractItemModel* model, const QModelIndex& index)
{
    auto* standard = qobject_cast<QStandardItemModel*>(model);
    QStandardItem* item = standard ? standard->itemFromIndex(index) : nullptr;
    if (!item || !m_tree) {
        return false;
    }
    if (m_loading) {
        return true;  // one listing at a time, as for the mouse
    }
    const ItemData data = CLocalEnumTree::GetItemData(item);
    const bool open = m_tree->isExpanded(index);
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Plus:
    case Qt::Key_Left:
    case Qt::Key_Minus: {
        // The arrow's own way: opening lists the node's children first. Right on an open
        // node and Left on a closed one move as in any tree.
        const bool opening = key == Qt::Key_Right || key == Qt::Key_Plus;
        // Nothing to do for a node without an arrow or one already in the wanted state. Plus and
        // minus are still reported as handled, while Right and Left go back to the caller for
        // moving.
        if (!data.expandable || open == opening) {
            return key == Qt::Key_Plus || key == Qt::Key_Minus;
        }
        // Set before the signal, because a receiver may start a listing at once and the animation
        // needs its row by then. Closing emits the same signal; the receiver tells the two apart
        // by the node's current state.
        m_loadingIndex = index;
        emit sigExpanded(index);
        return true;
    }
    case Qt::Key_Space:
        m_loadingIndex = index;
        Toggle(item);
        return true;
    default:
        return false;
    }
}

void CLocalEnumDelegate::HandleMouse(QMouseEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index, bool isDoubleClick)
{
    // While a listing runs, presses are dropped here, so neither check states nor the loading row
    // change under it.
    if (m_loading || !model || !event || !m_tree || event->button() != Qt::LeftButton) {
        return;
    }
    m_loadingIndex = index;
    auto* standard = qobject_cast<QStandardItemModel*>(model);
    QStandardItem* item = standard ? standard->itemFromIndex(index) : nullptr;
    if (!item) {
        return;
    }
    ItemData data = CLocalEnumTree::GetItemData(item);
    // Without check boxes this stays false, so any double click then counts as a request to
    // expand.
    const bool inCheck = m_tree->ShowsCheckBoxes() && CheckArea(option.rect, index).contains(event->pos());
    // A double click on the box falls through to Toggle instead. Its first press has already
    // toggled once, so an unchecked item ends unchecked again, as after two separate clicks.
    if (isDoubleClick && !inCheck) {
        emit sigExpanded(index);
        return;
    }
    // On a row without an arrow the same spot behaves like the rest of the row and toggles it.
    if (data.expandable && ArrowArea(option.rect, index).contains(event->pos())) {
        emit sigExpanded(index);
        return;
    }
    Toggle(item);
}

// With check boxes, a partly checked item becomes checked, and only a fully checked one becomes
// unchecked. The new state must be stored before PropagateCheck, which reads it back from the
// item. Without check boxes the item is set to checked however often it is clicked, and sigClicked
// is not emitted.
void CLocalEnumDelegate::Toggle(QStandardItem* item)
{
    ItemData data = CLocalEnumTree::GetItemData(item);
    if (m_tree->ShowsCheckBoxes()) {
        if (data.kind == ENUM_KIND_ROOT && data.checkState == ENUM_CHECK_NONE) {
            return;
        }
        data.checkState = data.checkState == ENUM_CHECK_CHECKED ? ENUM_CHECK_UNCHECKED : ENUM_CHECK_CHECKED;
        CLocalEnumTree::SetItemDataRaw(item, data);
        PropagateCheck(item);
        emit sigClicked(item);
        return;
    }
    data.checkState = ENUM_CHECK_CHECKED;
    CLocalEnumTree::SetItemDataRaw(item, data);
    PickOnly(item);
}

void CLocalEnumDelegate::PickOnly(QStandardItem* chosen)
{
    QStandardItemModel* model = chosen->model();
    if (!model) {
        return;
    }
    ForEachItem(model->invisibleRootItem(), [chosen](QStandardItem* item) {
        ItemData data = CLocalEnumTree::GetItemData(item);
        // Items already unchecked are skipped, which spares the model a data change for each of
        // them. Groups are left as they are.
        if (item != chosen && data.kind == ENUM_KIND_COMPUTER && data.checkState != ENUM_CHECK_UNCHECKED) {
            data.checkState = ENUM_CHECK_UNCHECKED;
            CLocalEnumTree::SetItemDataRaw(item, data);
        }
    });
}

void CLocalEnumDelegate::PropagateCheck(QStandardItem* item)
{
    if (!item) {
        return;
    }
    SetChildrenCheck(item, CLocalEnumTree::GetItemData(item).checkState);
    UpdateParentCheck(item);
}

void CLocalEnumDelegate::SetChildrenCheck(QStandardItem* item, int32_t state)
{
    ForEachItem(item, [state](QStandardItem* child) {
        // Read, changed and written back as a whole, so that the kind and the arrow flag survive.
        ItemData data = CLocalEnumTree::GetItemData(child);
        data.checkState = state;
        CLocalEnumTree::SetItemDataRaw(child, data);
    });
}

// Works from the bottom up, storing each level before its parent reads it. Children at 2, 0 and 0
// make their parent 1; that 1 beside a sibling at 0 makes the grandparent 1 too. A parent reached
// here has at least one child, so starting with allChecked true cannot mark an empty group.
void CLocalEnumDelegate::UpdateParentCheck(QStandardItem* item)
{
    for (QStandardItem* parent = item->parent(); parent; parent = parent->parent()) {
        ItemData data = CLocalEnumTree::GetItemData(parent);
        if (data.kind == ENUM_KIND_ROOT && data.checkState == ENUM_CHECK_NONE) {
            return;
        }
        bool allChecked = true;
        bool anyChecked = false;
        for (int row = 0; row < parent->rowCount(); ++row) {
            const int32_t state = CLocalEnumTree::GetItemData(parent->child(row)).checkState;
            allChecked = allChecked && state == ENUM_CHECK_CHECKED;
            anyChecked = anyChecked || state == ENUM_CHECK_CHECKED || state == ENUM_CHECK_PARTLY;
        }
        data.checkState = allChecked ? ENUM_CHECK_CHECKED : anyChecked ? ENUM_CHECK_PARTLY : ENUM_CHECK_UNCHECKED;
        CLocalEnumTree::SetItemDataRaw(parent, data);
    }
}

// The state is a flag and not a count: a single StopLoading ends the animation however many starts
// came before.
void CLocalEnumDelegate::StartLoading()
{
    m_timer.start();
    m_loading = true;
}

void CLocalEnumDelegate::StopLoading()
{
    m_timer.stop();
    m_loading = false;
    if (m_tree) {
        // With the timer stopped no further tick comes, so this repaint removes the last frame
        // drawn.
        m_tree->viewport()->update();
    }
}

void CLocalEnumDelegate::SetLoadingIndex(const QModelIndex& index) { m_loadingIndex = index; }

void CLocalEnumDelegate::on_timeout()
{
    if (m_tree) {
        m_tree->viewport()->update();
    }
}

// ---- CLocalEnumTree ----

CLocalEnumTree::CLocalEnumTree(bool multiSelect, QWidget* parent) : CQFTreeView(parent), m_checkBoxes(multiSelect)
{
    qRegisterMetaType<ItemData>("ItemData");
    qRegisterMetaType<_Host_Net_Info>("HostNetInfo");
    // The delegate adds the indent itself in IndentOf; an indentation of the view would be added
    // on top of it.
    setIndentation(0);
    // The tree owns the delegate as its QObject parent, since setItemDelegate takes no ownership.
    m_delegate = new CLocalEnumDelegate(this);
    setItemDelegate(m_delegate);
    connect(m_delegate, &CLocalEnumDelegate::sigExpanded, this, &CLocalEnumTree::on_expanded);
    connect(m_delegate, &CLocalEnumDelegate::sigClicked, this, &CLocalEnumTree::on_clicked);
}

CLocalEnumTree::~CLocalEnumTree() = default;

// Null when no model is set or when the model is of another class.
QStandardItemModel* CLocalEnumTree::StandardModel() const { return qobject_cast<QStandardItemModel*>(model()); }

void CLocalEnumTree::SetItemData(QStandardItem* item, uint8_t expandable, uint8_t kind, int32_t checkState)
{
    ItemData data;
    data.kind = kind;
    data.checkState = checkState;
    data.expandable = expandable;
    SetItemDataRaw(item, data);
}

void CLocalEnumTree::SetItemDataRaw(QStandardItem* item, const ItemData& data)
{
    if (item) {
        item->setData(QVariant::fromValue(data), ENUM_ROLE_ITEM_DATA);
    }
}

ItemData CLocalEnumTree::GetItemData(const QStandardItem* item)
{
    // A null item reads as state 0, so UpdateParentCheck counts an empty cell as unchecked.
    if (!item) {
        return ItemData();
    }
    const QVariant value = item->data(ENUM_ROLE_ITEM_DATA);
    return value.canConvert<ItemData>() ? value.value<ItemData>() : ItemData();
}

void CLocalEnumTree::on_expanded(const QModelIndex& index) { emit sigExpanded(index); }

void CLocalEnumTree::on_clicked(QStandardItem* item) { emit sigClicked(item); }

// ---- CEnumWaiter ----

CEnumWaiter::CEnumWaiter(CLocalEnumDelegate* delegate) : m_delegate(delegate) {}

CEnumWaiter::~CEnumWaiter() = default;

// The animation is switched on before the base class takes over and, in exit, off before the base
// class ends the wait. Without a delegate the wait works the same, just without animation or
// blocked input.
void CEnumWaiter::run(CQFEvtLoop* loop)
{
    if (m_delegate) {
        m_delegate->StartLoading();
    }
    CQFSyncObj::run(loop);
}

void CEnumWaiter::exit(CQFEvtLoop* loop)
{
    if (m_delegate) {
        m_delegate->StopLoading();
    }
    CQFSyncObj::exit(loop);
}
