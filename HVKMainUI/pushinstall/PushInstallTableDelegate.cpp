/*
 * Paints the cells of a table and provides the line edits for its user and password columns. Mouse
 * events and the table's current-cell signal feed two row numbers, hovered and pressed, and paint
 * reads them to choose the row's colours. An edit takes its text from the model, writes it back
 * through setModelData, and reports its row with sigEditFinish when it loses focus. The cursor
 * over the state and details columns follows a mark stored in the item's user role.
 */
#include "PushInstallTableDelegate.h"

#include <QEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QTableWidget>

#include "PushInstallColumns.h"
#include "facelib/QFInputs.h"

namespace {

constexpr int kBarWidth = 4;
// Larger than kBarWidth, so content in the machine column starts 6 pixels to the right of the
// accent bar.
constexpr int kTextIndent = 10;
constexpr int kDot = 6;
// Distance between the left edges of two dots; with a dot of 6 pixels it leaves a gap of 3.
constexpr int kDotStep = 9;
constexpr int kMaxTextLength = 127;

// The error mark of a cell: present and false.
bool ShowsError(const QTableWidgetItem* item)
{
    // A missing item and a role that was never set both give an invalid variant, so neither counts
    // as an error.
    const QVariant mark = item ? item->data(Qt::UserRole) : QVariant();
    return mark.isValid() && !mark.toBool();
}

}  // namespace

CPushInstallTableDelegate::CPushInstallTableDelegate(QTableWidget* table) : QStyledItemDelegate(table), m_table(table)
{
    // The marked row is the one the keys or a press made current: a row pressed earlier keeps
    // no mark once the arrows have moved on.
    if (m_table) {
        // Only the new row is taken from the signal's arguments; it is -1 when no cell is current,
        // which matches no painted row. The whole viewport is redrawn because the old row must
        // lose its mark as well.
        connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row) {
            m_pressedRow = row;
            m_table->viewport()->update();
        });
    }
}

CPushInstallTableDelegate::~CPushInstallTableDelegate() = default;

// Draws everything itself without calling the base class, so the style's selection and focus marks
// do not appear. The order matters: the fill comes first, or it would cover the line and the text.
void CPushInstallTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    QRect rect = option.rect;
    const int row = index.row();
    if (row == m_hoverRow || row == m_pressedRow) {
        // A row that is both hovered and pressed gets the pressed colours.
        const bool pressed = row == m_pressedRow;
        const QColor fill = pressed ? QColor(241, 241, 241) : QColor(249, 249, 249);
        const QColor accent = pressed ? QColor(75, 174, 178) : QColor(200, 230, 217);
        if (index.column() == PI_COL_MACHINE) {
            painter->fillRect(QRect(rect.left(), rect.top(), kBarWidth, rect.height()), accent);
            painter->fillRect(rect.adjusted(kBarWidth, 0, 0, 0), fill);
        } else {
            painter->fillRect(rect, fill);
        }
    }
    painter->save();
    painter->setPen(QColor(222, 222, 222));
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter->restore();

    // A cell without an item still has its background and line, drawn above.
    const QTableWidgetItem* item = m_table ? m_table->item(row, index.column()) : nullptr;
    if (!item) {
        return;
    }
    // Done after the fill and the line, which span the full cell. Only the left edge moves, so the
    // width used for shortening the text shrinks too.
    rect.adjust(kTextIndent, 0, 0, 0);
    painter->save();
    const QIcon icon = item->icon();
    if (!icon.isNull()) {
        // The size is an upper limit: the icon may come out smaller but not larger.
        const QSize size = icon.actualSize(QSize(255, 255));
        const QPixmap pixmap = icon.pixmap(size);
        painter->drawPixmap(rect.left(), rect.top() + (rect.height() - pixmap.height()) / 2, pixmap);
    }
    painter->setPen(item->foreground().color());
    if (index.column() == PI_COL_PASSWORD) {
        PaintPasswordDots(item->text(), painter, rect);
    } else {
        // Measured with the same font that is set for drawing, so the shortened text really fits.
        const QFontMetrics metrics(item->font());
        const QString text = metrics.elidedText(item->text(), Qt::ElideRight, rect.width());
        painter->setFont(item->font());
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter->restore();
}

void CPushInstallTableDelegate::PaintPasswordDots(const QString& text, QPainter* painter, const QRect& rect)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(QBrush(Qt::black, Qt::SolidPattern));
    const int top = rect.top() + (rect.height() - kDot) / 2;
    int x = 0;
    for (int i = 0; i < text.size(); ++i) {
        // With a left edge of 10 and a width of 30, right() is 39: dots start at 10, 19, 28 and
        // 37, and the next at 46 is dropped. The last dot may reach past the edge.
        if (rect.left() + x >= rect.right()) {
            break;
        }
        painter->drawEllipse(QRect(rect.left() + x, top, kDot, kDot));
        x += kDotStep;
    }
    painter->restore();
}

QWidget* CPushInstallTableDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                 const QModelIndex& index) const
{
    const int column = index.column();
    // Returning null keeps the view from opening an editor in any other column.
    if (column != PI_COL_USER && column != PI_COL_PASSWORD) {
        return nullptr;
    }
    auto* edit = new CQFLineEdit(QString(), parent);
    // The edit ends for the row it was opened on, whether a click or the keys opened it (the
    // row last pressed may be another one, or none).
    // (The editor is made in a const call; the delegate itself reports its end.)
    const QPersistentModelIndex edited(index);
    auto* self = const_cast<CPushInstallTableDelegate*>(this);
    connect(edit, &CQFLineEdit::sigLoseFocus, self, [self, edited] {
        // The persistent index follows its row when others are inserted or removed, and turns
        // invalid if the row itself is removed, in which case nothing is reported.
        if (edited.isValid()) {
            emit self->sigEditFinish(edited.row());
        }
    });
    edit->setFixedHeight(38);
    edit->setFrame(false);
    edit->setMaxLength(kMaxTextLength);
    if (column == PI_COL_USER) {
        edit->setPlaceholderText(tr("Username"));
    } else {
        edit->setPlaceholderText(tr("Password"));
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

void CPushInstallTableDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (index.column() == PI_COL_USER || index.column() == PI_COL_PASSWORD) {
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            edit->setText(index.data(Qt::DisplayRole).toString());
        }
    }
    // The base class then sets the editor's user property from the edit role. Table items keep one
    // value for the display and edit roles, so a line edit receives the same text again.
    QStyledItemDelegate::setEditorData(editor, index);
}

void CPushInstallTableDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                             const QModelIndex& index) const
{
    if ((index.column() == PI_COL_USER || index.column() == PI_COL_PASSWORD) && editor && model) {
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            model->setData(index, edit->text(), Qt::EditRole);
        }
    }
    // For a line edit this stores the same text a second time; for another kind of editor it is
    // the only write.
    QStyledItemDelegate::setModelData(editor, model, index);
}

void CPushInstallTableDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                     const QModelIndex&) const
{
    // Uses the whole cell, though the fixed height set in createEditor still holds: in a taller
    // row the edit stays 38 pixels high.
    editor->setGeometry(option.rect);
}

bool CPushInstallTableDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                                            const QModelIndex& index)
{
    if (event->type() == QEvent::MouseMove) {
        OnHoverMove(index);
    } else if (event->type() == QEvent::MouseButtonPress) {
        // Covers a press on the row that is already current, for which the table sends no change
        // signal.
        m_pressedRow = index.row();
    }
    return false;
}

void CPushInstallTableDelegate::OnHoverMove(const QModelIndex& index)
{
    m_hoverRow = index.row();
    if (!m_table) {
        return;
    }
    const int column = index.column();
    // Leaving the two columns sets the arrow again, so a hand shown over an error does not stay
    // behind.
    if (column != PI_COL_STATE && column != PI_COL_DETAILS) {
        m_table->setCursor(Qt::ArrowCursor);
        return;
    }
    const QTableWidgetItem* item = m_table->item(index.row(), column);
    // An empty cell leaves the cursor as it was.
    if (item) {
        m_table->setCursor(ShowsError(item) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

