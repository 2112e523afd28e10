/*
 * Paints a cell in layers: the row's highlight, the bottom line, then the item's icon and text, or
 * dots for the password. Two row numbers shared by all cells, m_hoverRow and m_pressedRow, choose
 * the highlight; editorEvent sets both from the mouse, and the table's current-cell signal also
 * moves the pressed one. The editor methods serve the account columns unless the delegate is
 * read-only: the view creates an editor, fills it from the model and later writes its text back.
 */
#include "TableWgtDelegate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>

#include "PageLook.h"
#include "facelib/QFInputs.h"

namespace {

constexpr int kBarWidth = 4;
constexpr int kTextInset = 10;
constexpr int kDotSize = 6;
constexpr int kDotStep = 9;
constexpr int kUserNameMaxLength = 127;

QColor HoverFill() { return QColor(249, 249, 249); }
QColor HoverBar() { return QColor(200, 230, 217); }
QColor PressedFill() { return QColor(241, 241, 241); }
QColor RowLine() { return QColor(222, 222, 222); }

}  // namespace

CTableWgtDelegate::CTableWgtDelegate(QTableWidget* table, bool readOnly)
    : QStyledItemDelegate(table), m_table(table), m_readOnly(readOnly)
{
    // The marked row is the one the keys or a press made current: a row pressed earlier keeps
    // no mark once the arrows have moved on.
    if (m_table) {
        // The signal gives -1 when no cell is current, which matches no row and so clears the
        // mark. The whole viewport is repainted because the mark spans every cell of both the old
        // and the new row.
        connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row) {
            m_pressedRow = row;
            m_table->viewport()->update();
        });
    }
}

CTableWgtDelegate::~CTableWgtDelegate() = default;

void CTableWgtDelegate::SetAccountColumns(int userColumn, int passwordColumn)
{
    m_userColumn = userColumn;
    m_passwordColumn = passwordColumn;
}

bool CTableWgtDelegate::IsAccountColumn(int column) const
{
    // The test for a negative column matters when an account column is set to -1: an invalid
    // index, whose column is also -1, would otherwise match it.
    return column >= 0 && (column == m_userColumn || column == m_passwordColumn);
}

int CTableWgtDelegate::PasswordDotCount(int characters, int width)
{
    if (characters <= 0 || width <= 0)
        return 0;
    // The division rounds up, since a dot counts as soon as its start fits. A width of 28 gives 36
    // / 9 = 4 dots, starting at 0, 9, 18 and 27; a width of 27 gives 35 / 9 = 3.
    const int fitting = (width + kDotStep - 1) / kDotStep;
    return characters < fitting ? characters : fitting;
}

void CTableWgtDelegate::PaintPasswordDots(QPainter* painter, const QRect& rect, int characters) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    // Centres the dots vertically: in a cell 40 high they start 17 below its top.
    const int top = rect.top() + (rect.height() - kDotSize) / 2;
    const int dots = PasswordDotCount(characters, rect.width());
    for (int i = 0; i < dots; ++i)
        painter->drawEllipse(QRect(rect.left() + i * kDotStep, top, kDotSize, kDotSize));
    painter->restore();
}

void CTableWgtDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect cell = option.rect;
    const int row = index.row();
    const int column = index.column();

    painter->save();
    if (row == m_hoverRow || row == m_pressedRow) {
        // The pressed look wins when the pointer is over the marked row.
        const bool pressed = row == m_pressedRow;
        const QColor fill = pressed ? PressedFill() : HoverFill();
        const QColor bar = pressed ? PageAccentColor() : HoverBar();
        painter->setPen(Qt::NoPen);
        // Only the first column carries the bar, so the row shows one bar at its start while the
        // fill runs on through the other cells.
        if (column == 0) {
            painter->fillRect(QRect(cell.left(), cell.top(), kBarWidth, cell.height()), bar);
            painter->fillRect(cell.adjusted(kBarWidth, 0, 0, 0), fill);
        } else {
            painter->fillRect(cell, fill);
        }
    }
    // Drawn after the fill, which would otherwise cover it, and on every row, highlighted or not.
    painter->setPen(RowLine());
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());

    // The item is taken from the table by row and column, so the index must belong to that table's
    // own model. A cell without an item gets just its background and line.
    QTableWidgetItem* item = m_table ? m_table->item(row, column) : nullptr;
    if (item) {
        const QRect textRect = cell.adjusted(kTextInset, 0, 0, 0);
        const QString display = item->text();
        const QString elided = QFontMetrics(item->font()).elidedText(display, Qt::ElideRight, textRect.width());
        const QIcon icon = item->icon();
        if (!icon.isNull()) {
            // An icon keeps its own size up to 255 pixels a side and is centred vertically.
            const QSize size = icon.actualSize(QSize(255, 255));
            const QPixmap picture = icon.pixmap(size);
            painter->drawPixmap(textRect.left(), textRect.top() + (textRect.height() - picture.height()) / 2,
                                picture);
        }
        painter->setPen(Qt::black);
        painter->setFont(option.font);
        // A read-only delegate skips this branch, so its password column is drawn as ordinary text
        // below.
        if (column == m_passwordColumn && !m_readOnly) {
            PaintPasswordDots(painter, textRect, elided.size());
        } else if (column == 0) {
            const int whole = QFontMetrics(option.font).horizontalAdvance(display);
            // The strict comparison keeps the rest rectangle from getting a negative width. With a
            // text area 150 wide and a text of 60, the text gets 61 pixels and the secondary text
            // the remaining 89.
            if (whole < textRect.width()) {
                const QRect textPart(textRect.left(), textRect.top(), whole + 1, textRect.height());
                painter->drawText(textPart, Qt::AlignLeft | Qt::AlignVCenter, display);
                // The first column's item may hold a second text under this role; it follows the
                // main text in italics and the accent colour, cut to the room left.
                const QString secondary = index.data(Qt::UserRole + 1).toString();
                if (!secondary.isEmpty()) {
                    QFont italic = option.font;
                    italic.setItalic(true);
                    italic.setPixelSize(13);
                    const QRect rest(textPart.right() + 1, textRect.top(), textRect.right() - textPart.right(),
                                     textRect.height());
                    painter->setFont(italic);
                    painter->setPen(PageAccentColor());
                    painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
                                      QFontMetrics(italic).elidedText(secondary, Qt::ElideRight, rest.width()));
                }
            } else {
                // A main text that fills the cell is elided, and the secondary text is not drawn
                // at all.
                painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, elided);
            }
        } else {
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, elided);
        }
    }
    painter->restore();
}

QWidget* CTableWgtDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // A null editor tells the view that the cell cannot be edited.
    if (m_readOnly || !IsAccountColumn(index.column()))
        return nullptr;
    auto* edit = new CQFLineEdit(QString(), parent);
    edit->setFixedHeight(38);
    edit->setFrame(false);
    if (index.column() == m_userColumn) {
        edit->setPlaceholderText(QCoreApplication::translate("Pages", "Username"));
        edit->setMaxLength(kUserNameMaxLength);
    } else {
        // No limit of its own: Qt's default (32767) is far beyond any password.
        edit->setPlaceholderText(QCoreApplication::translate("Pages", "Password"));
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

void CTableWgtDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!m_readOnly && IsAccountColumn(index.column()) && edit)
        edit->setText(index.data(Qt::DisplayRole).toString());
    // The base runs for every column and sets the editor's text property from the edit role, which
    // a table widget item keeps as the same value as its display text.
    QStyledItemDelegate::setEditorData(editor, index);
}

void CTableWgtDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QLineEdit*>(editor);
    // Stored explicitly as the edit role; the base call below then writes the same text again
    // through the editor's text property.
    if (!m_readOnly && IsAccountColumn(index.column()) && edit)
        model->setData(index, edit->text(), Qt::EditRole);
    QStyledItemDelegate::setModelData(editor, model, index);
}

void CTableWgtDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const
{
    // The editor covers the cell, but its height stays at the 38 fixed in createEditor, because
    // setGeometry respects a widget's size limits.
    editor->setGeometry(option.rect);
}

bool CTableWgtDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    if (event->type() == QEvent::MouseMove)
        m_hoverRow = index.row();
    else if (event->type() == QEvent::MouseButtonPress)
        m_pressedRow = index.row();
    // The event is just noted; false leaves it unhandled, so the view goes on with its own
    // selection and editing. Moves without a button held arrive only while the view tracks the
    // mouse.
    return false;
}
