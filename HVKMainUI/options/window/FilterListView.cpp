/*
 * Shows the model's rows through a delegate and moves one shared bar of buttons onto the row in
 * hand. The library's key and pointer handling calls ShowButtonsAt, which keeps that row in
 * m_buttonRow; the delegate reads it for the hover colour and OnButton for the row to report.
 * Clicks change check marks in the model directly, while edit, delete and reset only go out as
 * signals for the owner to carry out. The model's own signals then refit the height and take the
 * bar off.
 */
#include "FilterListView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>

#include "FilterRowDelegate.h"
#include "facelib/QFButtons.h"
#include "facelib/QFViewKeys.h"

namespace {

// The buttons' texts keep the translation context the rows always had.
constexpr char kContext[] = "CFilterItem";
// The constructor picks these by position: 0 is Edit, 1 Delete, 2 Reset.
[[maybe_unused]] const char* const kButtonTexts[] = {
    QT_TRANSLATE_NOOP("CFilterItem", "Edit"),
    QT_TRANSLATE_NOOP("CFilterItem", "Delete"),
    QT_TRANSLATE_NOOP("CFilterItem", "Reset"),
};

constexpr int kButtonHeight = 26;
constexpr int kSpacing = 6;
constexpr int kMargin = 8;
// The room a group row's check mark takes before its text.
constexpr int kIndicatorRoom = 22;

}  // namespace

// The model must not be null: it is used at once, and becomes a child that is destroyed with the
// view.
CFilterListView::CFilterListView(CFilterListModel* model, QWidget* parent) : QListView(parent), m_model(model)
{
    m_model->setParent(this);
    setModel(m_model);
    setItemDelegate(new CFilterRowDelegate(this));
    // Qt may then measure one row for all, which holds because the delegate gives each row the
    // same height.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports pointer moves only while a button is pressed.
    setMouseTracking(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // The rows lie on the page as its other texts do: no frame, no background of their own.
    setStyleSheet(QStringLiteral("QListView { border: none; background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // A child of the viewport, so the bar's position uses the same coordinates as visualRect().
    m_bar = new QWidget(viewport());
    auto* layout = new QHBoxLayout(m_bar);
    layout->setSpacing(kSpacing);
    layout->setContentsMargins(0, 0, 0, 0);
    // NewButton makes its buttons children of m_bar, so the bar must exist by now.
    m_edit = NewButton(kButtonTexts[0], QStringLiteral("id_filterEdit"));
    m_delete = NewButton(kButtonTexts[1], QStringLiteral("id_filterDelete"));
    m_reset = NewButton(kButtonTexts[2], QStringLiteral("id_filterReset"));
    layout->addWidget(m_edit);
    layout->addWidget(m_reset);
    layout->addWidget(m_delete);
    m_bar->hide();

    // Whatever moves the rows takes the buttons off until the row in hand is known again.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { ShowButtonsAt(-1); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &CFilterListView::FitHeight);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CFilterListView::FitHeight);
    connect(m_model, &QAbstractItemModel::modelReset, this, &CFilterListView::FitHeight);
    // The model may already hold rows, for which no insertion signal will come.
    FitHeight();
    // Set last, as ShowButtonsAt uses the bar and all three buttons.
    QFViewKeys::SetRowButtons(this, [this](int row) { ShowButtonsAt(row); });
}

CQFPushBtn* CFilterListView::NewButton(const char* text, const QString& name)
{
    auto* button = new CQFPushBtn(QCoreApplication::translate(kContext, text), m_bar);
    button->setFixedHeight(kButtonHeight);
    button->setObjectName(name);
    QFViewKeys::MarkRowButton(button);
    connect(button, &QPushButton::clicked, this, &CFilterListView::OnButton);
    return button;
}

void CFilterListView::OnButton()
{
    // Taken before the signal goes out: a receiver that removes the row makes m_buttonRow -1
    // through rowsAboutToBeRemoved.
    const int row = m_buttonRow;
    if (row < 0) {
        return;
    }
    const QObject* button = sender();
    if (button == m_delete) {
        emit sigDelete(row);
    } else if (button == m_edit) {
        emit sigEdit(row);
    } else if (button == m_reset) {
        emit sigReset(row);
    }
}

QString CFilterListView::ShownText(int row, int width) const
{
    if (row < 0 || row >= m_model->rowCount()) {
        return {};
    }
    const QString display = m_model->data(m_model->index(row), Qt::DisplayRole).toString();
    const bool exclude = m_model->IsExclude();
    if (!exclude && m_model->At(row).isDefault) {
        return display;
    }
    // Size hints are used, not current widths, so the cut is the same whether or not the bar is on
    // the row. With a width of 400 and a Delete hint of 60, an exclusion row has 400 - 16 - 60 =
    // 324 pixels; a group with an Edit hint of 50 has 324 - 50 - 6 - 22 = 246.
    int room = width - 2 * kMargin - m_delete->sizeHint().width();
    if (!exclude) {
        room -= m_edit->sizeHint().width() + kSpacing + kIndicatorRoom;
    }
    return fontMetrics().elidedText(display, Qt::ElideRight, qMax(room, 0));
}

void CFilterListView::ShowButtonsAt(int row)
{
    // A disabled list or a row past the end is treated as no row, so the bar goes off.
    if (row >= m_model->rowCount() || !isEnabled()) {
        row = -1;
    }
    // Nothing to do when the bar is already there or already off. The same row with the bar not
    // visible goes on, so that the bar is placed and shown again.
    if (row == m_buttonRow && (row < 0 || m_bar->isVisible())) {
        return;
    }
    // Both the row left and the row entered are repainted, as the hover colour follows
    // ButtonRow(). update() only schedules the painting, which therefore sees the new m_buttonRow
    // set below.
    for (int repaint : {m_buttonRow, row}) {
        if (repaint >= 0 && repaint < m_model->rowCount()) {
            viewport()->update(visualRect(m_model->index(repaint)));
        }
    }
    m_buttonRow = row;
    if (row < 0) {
        m_bar->hide();
        return;
    }
    const bool exclude = m_model->IsExclude();
    const bool standard = !exclude && m_model->At(row).isDefault;
    m_edit->setVisible(!exclude);
    m_reset->setVisible(standard);
    m_delete->setVisible(!standard);
    // Only after the visibility is set: hidden buttons do not count in the size, and the move
    // below needs the final width.
    m_bar->adjustSize();
    const QRect rect = visualRect(m_model->index(row));
    // QRect::right() is the last pixel inside, hence the + 1. In a row from 0 to 399 a bar 126
    // wide goes to 400 - 8 - 126 = 266; a bar 26 high sits 7 pixels below the row's top.
    m_bar->move(rect.right() + 1 - kMargin - m_bar->width(), rect.top() + (rect.height() - m_bar->height()) / 2);
    m_bar->show();
    m_bar->raise();
}

void CFilterListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex at = indexAt(event->pos());
    if (event->button() == Qt::LeftButton && at.isValid() && !m_model->IsExclude()) {
        // SetChecked emits dataChanged, which repaints the row.
        m_model->SetChecked(at.row(), !m_model->At(at.row()).checked);
    }
    QListView::mouseReleaseEvent(event);
}

void CFilterListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    // The Delete key of the numeric keypad carries KeypadModifier, so that one is masked out; with
    // Shift, Ctrl or Alt the key goes to the base class.
    if (event->key() == Qt::Key_Delete && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        current.isValid() && isEnabled()) {
        // As the row's Delete button: a standard group has none (it is reset, not deleted).
        if (m_model->IsExclude() || !m_model->At(current.row()).isDefault) {
            emit sigDelete(current.row());
        }
        // The key is used up here even on a standard group, where it does nothing.
        return;
    }
    QListView::keyPressEvent(event);
}

// Five rows make 200 pixels plus the frame. The scroll bars are off, so the height must follow
// each change in the number of rows.
void CFilterListView::FitHeight()
{
    const int rows = m_model->rowCount();
    setFixedHeight(rows * kRowHeight + 2 * frameWidth());
}
