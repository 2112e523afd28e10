/*
 * Shows and edits a scrolling list of unique texts. A CTaskItem paints itself and asks for its
 * removal by emitting OnDelItem, from the mouse or the keyboard; it never removes itself.
 * CTaskItemGroup owns the order in m_rows and takes the row out of that list and the layout in
 * OnItemDeleted. Rows are added through AddItem or AddItems, which look for duplicates, as
 * AppendRow does not. Listeners get the full list of texts through ItemChanged.
 */
#include "TaskItemGroup.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "facelib/QFWidgets.h"

namespace {

constexpr int kRowHeight = 36;
constexpr int kDeleteSize = 20;

}  // namespace

CTaskItem::CTaskItem(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    m_box = new CQFBox(false, true, this);
    m_box->SetFrameColor(Qt::transparent);
    m_box->setFixedHeight(kRowHeight);
    m_label = new CQFLabel(m_box);
    // A rule is a path or a pattern, never markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(text);
    m_box->PackStart(m_label);
    m_box->AddSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Preferred));
    // This label has no content of its own. It gives the delete square its place in the layout,
    // and paintEvent draws the square there.
    m_deletePlace = new CQFLabel(m_box);
    m_deletePlace->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_deletePlace->setFixedSize(kDeleteSize, kDeleteSize);
    m_deletePlace->hide();
    m_box->PackStart(m_deletePlace);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 0, 5, 0);
    layout->addWidget(m_box);
    // Reached by Tab only: a click on a row (its delete square) leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

CTaskItem::~CTaskItem() = default;

void CTaskItem::SetFirst(bool first)
{
    m_first = first;
    update();
}

QRect CTaskItem::DeleteRect() const
{
    // The placeholder's own place, in row coordinates.
    return QRect(m_deletePlace->mapTo(this, QPoint(0, 0)), m_deletePlace->size());
}

// Reacts to the release inside the square. As both edges count, a square of 20 pixels that starts
// at x = 100 accepts 100 to 120.
void CTaskItem::mouseReleaseEvent(QMouseEvent* event)
{
    const QRect square = DeleteRect();
    const QPoint point = event->pos();
    // Edges included.
    if (point.x() >= square.left() && point.x() <= square.left() + square.width() && point.y() >= square.top() &&
        point.y() <= square.top() + square.height())
        emit OnDelItem(this);
}

void CTaskItem::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Only the bare keys remove a row. Ctrl+Delete, for example, goes to the base class, which
    // ignores it so that the parent can handle it.
    if ((key == Qt::Key_Delete || key == Qt::Key_Backspace || key == Qt::Key_Space) &&
        event->modifiers() == Qt::NoModifier) {
        event->accept();
        emit OnDelItem(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CTaskItem::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void CTaskItem::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void CTaskItem::enterEvent(QEvent*)
{
    m_hovered = true;
    m_deletePlace->setVisible(true);
    update();
}

void CTaskItem::leaveEvent(QEvent*)
{
    m_hovered = false;
    // If the row still has the focus, paintEvent shows the placeholder again, since it tests the
    // focus as well as the mouse.
    m_deletePlace->setVisible(false);
    update();
}

void CTaskItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    if (m_hovered || hasFocus()) {
        m_deletePlace->setVisible(true);
        painter.fillRect(rect(), QColor(QStringLiteral("#f1f1f1")));
        painter.fillRect(QRect(0, 0, 3, height()), QColor(QStringLiteral("#4baeb2")));
        const QRect square = DeleteRect();
        painter.fillRect(square, QColor(QStringLiteral("#4baeb2")));
        // The white bar is centred in the 20 pixel square: 6 + 8 + 6 across and 8 + 3 + 9 down.
        painter.fillRect(QRect(square.left() + 6, square.top() + 8, 8, 3), QColor(QStringLiteral("#ffffff")));
    } else {
        m_deletePlace->setVisible(false);
        painter.fillRect(rect(), QColor(QStringLiteral("#ffffff")));
    }
    const QColor line(QStringLiteral("#e1e1e1"));
    if (m_first)
        painter.fillRect(QRect(0, 0, width(), 1), line);
    // Each row draws its own bottom line, which also parts it from the next row, so a top line is
    // drawn only by a row marked as first.
    painter.fillRect(QRect(0, height() - 1, width(), 1), line);
}

CTaskItemGroup::CTaskItemGroup(QWidget* parent) : QWidget(parent), m_parent(parent)
{
    m_box = new CQFBox(true, false);
    auto* scroll = new CQFScrollWnd(this);
    scroll->setWidgetResizable(true);
    scroll->setBackgroundRole(QPalette::Base);
    auto* holder = new QWidget();
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(m_box);
    // The stretch takes the height left over, which keeps a few rows at the top instead of spread
    // over the window.
    holderLayout->addStretch(1);
    scroll->setWidget(holder);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

CTaskItemGroup::~CTaskItemGroup()
{
    // A deleted widget leaves its parent's child list, so no row is deleted a second time with its
    // parent. Rows waiting for deleteLater are no longer in m_rows.
    qDeleteAll(m_rows);
    m_rows.clear();
}

bool CTaskItemGroup::Contains(const QString& text) const
{
    for (const CTaskItem* row : m_rows) {
        if (row->GetText() == text)
            return true;
    }
    return false;
}

void CTaskItemGroup::AppendRow(const QString& text)
{
    auto* row = new CTaskItem(text, m_parent);
    connect(row, &CTaskItem::OnDelItem, this, &CTaskItemGroup::OnItemDeleted);
    m_rows << row;
    if (m_rows.size() == 1)
        row->SetFirst(true);
    m_box->PackStart(row, false, false, 0);
}

void CTaskItemGroup::AddItem(const QString& text)
{
    if (Contains(text))
        return;
    AppendRow(text);
    m_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // ItemChanged takes a non-const reference, so the texts need a named variable; a temporary
    // would not bind.
    QStringList texts = GetItemTexts();
    emit ItemChanged(texts);
}

void CTaskItemGroup::AddItems(const QStringList& texts)
{
    for (const QString& text : texts) {
        // Contains also sees the rows added earlier in this loop, so "a", "a", "b" adds "a" once.
        if (!Contains(text))
            AppendRow(text);
    }
    QStringList all = GetItemTexts();
    emit ItemChanged(all);
}

QStringList CTaskItemGroup::GetItemTexts() const
{
    QStringList texts;
    for (const CTaskItem* row : m_rows)
        texts << row->GetText();
    return texts;
}

void CTaskItemGroup::OnItemDeleted(CTaskItem* item)
{
    const int index = m_rows.indexOf(item);
    // The focus moves before the row is hidden, while its index still holds. Of three rows,
    // removing index 2 focuses index 1, and removing index 0 focuses the row at index 1. With a
    // single row there is no neighbour to take it.
    if (index >= 0 && item->hasFocus() && m_rows.size() > 1) {
        // The keyboard stays in the list: on the next row, else on the one before.
        m_rows[index + 1 < m_rows.size() ? index + 1 : index - 1]->setFocus(Qt::OtherFocusReason);
    }
    if (m_rows.removeOne(item)) {
        if (QLayout* layout = m_box->layout())
            layout->removeWidget(item);
        item->hide();
        // The slot is called from the row's own mouse or key handler, so the row must outlive the
        // call and is deleted later by the event loop.
        item->deleteLater();
    }
    QStringList texts = GetItemTexts();
    emit ItemChanged(texts);
}
