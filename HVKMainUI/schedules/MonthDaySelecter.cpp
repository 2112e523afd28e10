/*
 * A read-only field that shows a choice of items as text and changes it through a pop-up of check
 * boxes. The stored choice, m_selected, links the two: OpenPopup ticks the boxes whose text it
 * contains, and ClosePopup hides the pop-up and has ApplySelection read the ticks back, refresh
 * the text and emit sigItemsChanged. Ticks therefore count only once the pop-up closes. Mouse,
 * keyboard and the event filter on the pop-up all go through these two methods.
 */
#include "MonthDaySelecter.h"

#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

CMonthDaySelecter::CMonthDaySelecter(const QStringList& items, int columns) : CQFLineEdit(QString(), nullptr), m_items(items), m_columns(columns)
{
    setReadOnly(true);
    setContextMenuPolicy(Qt::PreventContextMenu);
    m_arrow = QPixmap(Util::getResFullPath(QStringLiteral("../res/icon_arrowdown.png")));
    setTextMargins(0, 0, m_arrow.isNull() ? 0 : m_arrow.width(), 0);
    // Without items no pop-up is built, which is why the mouse and key handlers test m_popup
    // first.
    if (!m_items.isEmpty()) {
        BuildPopup();
    }
}

CMonthDaySelecter::~CMonthDaySelecter() = default;

QString CMonthDaySelecter::SelectAllText() { return QObject::tr("Select all"); }

QString CMonthDaySelecter::LastDayText() { return QObject::tr("Last day"); }

void CMonthDaySelecter::BuildPopup()
{
    m_popup = new CQFBox(true, true, this);
    m_popup->SetSpacing(15);
    m_popup->SetBorderWidth(10, 15, 50, 15);
    m_popup->SetFrameColor(QColor(121, 121, 121, 255));
    // No native window yet: it is made when the pop-up first shows, once the field sits in
    // its window, so the pop-up belongs to that window and a modal editor lets clicks in.
    m_popup->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    m_popup->setObjectName(QStringLiteral("id_monthlydayselecterpopwnd"));
    m_popup->installEventFilter(this);

    const QString selectAll = SelectAllText();
    const QString lastDay = LastDayText();
    QGridLayout* grid = nullptr;
    if (m_columns > 1) {
        grid = new QGridLayout();
        grid->setHorizontalSpacing(5);
        grid->setVerticalSpacing(10);
    }
    int row = 0;
    int column = 0;
    for (const QString& item : m_items) {
        auto* box = new CQFCheckBox(item);
        m_boxes << box;
        // The box is recognised by its translated text, so the list must use SelectAllText()
        // itself. Both slots hang on clicked, which setChecked does not emit, so they can set each
        // other's boxes without calling one another.
        if (item == selectAll) {
            m_selectAll = box;
            connect(box, &QCheckBox::clicked, this, &CMonthDaySelecter::slotCheckAll);
        } else {
            connect(box, &QCheckBox::clicked, this, &CMonthDaySelecter::slotCheckBoxStateChanged);
        }
        if (!grid) {
            m_popup->PackStart(box, false, false, 0);
            continue;
        }
        // With 7 columns and the items 1 to 31, last day and select all, 1 to 28 fill rows 0 to 3,
        // 29 to 31 take columns 0 to 2 of row 4, last day columns 3 and 4, and select all columns
        // 5 and 6.
        const int span = item == lastDay || item == selectAll ? 2 : 1;
        grid->addWidget(box, row, column, 1, span);
        if (column == m_columns - 1) {
            ++row;
            column = 0;
        } else {
            column += span;
        }
    }
    if (grid) {
        m_popup->PackStart(grid);
    }
    m_popup->hide();
}

void CMonthDaySelecter::SetSelectedItems(const QStringList& items)
{
    m_selected = items;
    // The size leaves out the select-all entry, which is no choice of its own: 33 items with it
    // give 32.
    const int setSize = static_cast<int>(m_items.size()) - (m_items.contains(SelectAllText()) ? 1 : 0);
    setText(m_choiceText ? m_choiceText(items, setSize) : items.join(QStringLiteral(", ")));
    // A choice longer than the field shows its start.
    setCursorPosition(0);
}

void CMonthDaySelecter::SetChoiceText(ChoiceText text)
{
    m_choiceText = std::move(text);
    SetSelectedItems(m_selected);
}

void CMonthDaySelecter::slotCheckAll(bool checked)
{
    for (CQFCheckBox* box : m_boxes) {
        if (box != sender()) {
            box->setChecked(checked);
        }
    }
}

void CMonthDaySelecter::slotCheckBoxStateChanged(bool)
{
    if (!m_selectAll) {
        return;
    }
    bool all = true;
    for (CQFCheckBox* box : m_boxes) {
        if (box != m_selectAll && !box->isChecked()) {
            all = false;
            break;
        }
    }
    m_selectAll->setChecked(all);
}

void CMonthDaySelecter::mouseReleaseEvent(QMouseEvent* event)
{
    CQFLineEdit::mouseReleaseEvent(event);
    if (!m_popup || event->button() == Qt::RightButton || !rect().contains(event->pos())) {
        return;
    }
    if (m_popup->isVisible()) {
        ClosePopup();
        return;
    }
    OpenPopup();
}

void CMonthDaySelecter::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (m_popup && !m_popup->isVisible() &&
        ((key == Qt::Key_Space && !alt) || key == Qt::Key_F4 || (alt && (key == Qt::Key_Down || key == Qt::Key_Up)))) {
        event->accept();
        OpenPopup();
        if (!m_boxes.isEmpty()) {
            m_boxes.first()->setFocus(Qt::PopupFocusReason);
        }
        return;
    }
    CQFLineEdit::keyPressEvent(event);
}

void CMonthDaySelecter::OpenPopup()
{
    m_popup->move(mapToGlobal(QPoint(0, 0)) + QPoint(0, height()));
    m_popup->setFixedWidth(width());
    m_popup->show();
    m_popup->activateWindow();
    int checked = 0;
    for (CQFCheckBox* box : m_boxes) {
        if (m_selected.contains(box->text(), Qt::CaseSensitive)) {
            box->setChecked(true);
            ++checked;
        }
    }
    // ApplySelection never stores the select-all box, so all the others found means one less than
    // the boxes: 32 of 33.
    if (m_selectAll && checked == m_boxes.size() - 1) {
        m_selectAll->setChecked(true);
    }
}

void CMonthDaySelecter::ApplySelection()
{
    // The choice follows the order of the boxes, not of the clicks, and the signal is sent even
    // when nothing changed.
    QStringList chosen;
    for (CQFCheckBox* box : m_boxes) {
        if (box != m_selectAll && box->isChecked()) {
            chosen << box->text();
        }
    }
    SetSelectedItems(chosen);
    emit sigItemsChanged();
}

void CMonthDaySelecter::ClosePopup()
{
    // A deactivation that arrives after the hide ends here, so one closing does not apply the
    // choice twice.
    if (!m_popup->isVisible()) {
        return;
    }
    m_popup->hide();
    ApplySelection();
}

bool CMonthDaySelecter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_popup) {
        return CQFLineEdit::eventFilter(watched, event);
    }
    // With the pointer over the field the deactivation is left alone: the click's release then
    // finds the pop-up visible and closes it. Closing it here as well would make that release open
    // it again.
    if (event->type() == QEvent::WindowDeactivate && !rect().contains(mapFromGlobal(QCursor::pos()))) {
        ClosePopup();
        return true;
    }
    // Escape or Enter closes it as a click outside does (the ticks stay); the keyboard goes
    // back to the field.
    const int key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event)->key() : 0;
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        ClosePopup();
        // The window is activated before the focus is set, because the keyboard goes to the focus
        // widget of the active window.
        window()->activateWindow();
        setFocus(Qt::PopupFocusReason);
        return true;
    }
    return CQFLineEdit::eventFilter(watched, event);
}

void CMonthDaySelecter::paintEvent(QPaintEvent* event)
{
    CQFLineEdit::paintEvent(event);
    if (m_arrow.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(width() - m_arrow.width(), (height() - m_arrow.height()) / 2, m_arrow);
}
