/*
 * Builds one self-contained row widget and turns pointer events into button visibility, check
 * toggles and signals. BuildUi creates the same five child widgets for each kind of row, and the
 * exclude and default flags, fixed at construction, decide which of them go into the layout.
 * ShowButtons and OnExpose branch on the same flags, so the three must be changed together. The
 * stored text stays in m_text, while the widgets hold only what is shown of it.
 */
#include "FilterItem.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSpacerItem>

#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"

namespace {

// The names of the shipped standard groups, for the translators: a row shows a standard
// group's name through the translations of this context.
constexpr char kGroupContext[] = "CFilterItem";
// translate() gets the name at run time, where the translation tool cannot see it; the macro marks
// the literals here and leaves them as they are.
[[maybe_unused]] const char* const kShippedGroupNames[] = {
    QT_TRANSLATE_NOOP("CFilterItem", "Documents"), QT_TRANSLATE_NOOP("CFilterItem", "Pictures"),
    QT_TRANSLATE_NOOP("CFilterItem", "Music"),     QT_TRANSLATE_NOOP("CFilterItem", "Videos"),
    QT_TRANSLATE_NOOP("CFilterItem", "Mail"),      QT_TRANSLATE_NOOP("CFilterItem", "Archives"),
};

constexpr int kRowHeight = 40;
constexpr int kButtonHeight = 26;
constexpr int kSpacing = 6;

}  // namespace

// A name with no translation comes back unchanged, since translate() falls back to its source
// text.
QString CFilterItem::DisplayName(const QString& name)
{
    const QByteArray source = name.toUtf8();
    return QCoreApplication::translate(kGroupContext, source.constData());
}

CFilterItem::CFilterItem(const QString& text, bool exclude, bool isDefault)
    : CQFStateWidget(nullptr), m_exclude(exclude), m_default(isDefault), m_text(text)
{
    BuildUi();
}

// All three buttons feed one slot, which tells them apart by sender. They start hidden, and hidden
// widgets take no room in the layout.
CQFPushBtn* CFilterItem::CreateButton(const QString& text, const QString& name)
{
    auto* button = new CQFPushBtn(text, this);
    button->setFixedHeight(kButtonHeight);
    button->setObjectName(name);
    button->hide();
    connect(button, &QPushButton::clicked, this, &CFilterItem::slotBtnClicked);
    return button;
}

void CFilterItem::BuildUi()
{
    // The exclude flag wins: an exclusion entry is never translated, even when isDefault is set,
    // as it is the user's text.
    const QString display = !m_exclude && m_default ? DisplayName(m_text) : m_text;
    // Box and label are both made for each kind of row, so isChecked, setChecked and OnExpose need
    // no null test; the one not in use is hidden below.
    m_check = new CQFCheckBox(display, this);
    m_check->setChecked(false);
    m_label = new CQFLabel(this);
    // A stored entry is shown as it stands, never read as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(m_text);
    m_edit = CreateButton(tr("Edit"), QStringLiteral("id_filterEdit"));
    m_delete = CreateButton(tr("Delete"), QStringLiteral("id_filterDelete"));
    m_reset = CreateButton(tr("Reset"), QStringLiteral("id_filterReset"));

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(kSpacing);
    layout->setContentsMargins(8, 3, 8, 3);
    // The text takes the row's free width, however long it is: OnExpose cuts it to fit.
    QWidget* text = m_exclude ? static_cast<QWidget*>(m_label) : m_check;
    // Ignored drops the text's size hint from the layout, so a long entry can neither widen the
    // row nor push the buttons out.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(text, 1);
    (m_exclude ? static_cast<QWidget*>(m_check) : m_label)->hide();
    layout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Preferred));
    // Buttons left out of the layout remain children of the row and must stay hidden; ShowButtons
    // touches only those added here.
    if (m_exclude) {
        layout->addWidget(m_delete);
    } else if (m_default) {
        layout->addWidget(m_edit);
        layout->addWidget(m_reset);
    } else {
        layout->addWidget(m_edit);
        layout->addWidget(m_delete);
    }
    setFixedHeight(kRowHeight);
}

bool CFilterItem::isChecked() const { return m_check->isChecked(); }

void CFilterItem::setChecked(bool checked) { m_check->setChecked(checked); }

// The signals carry no argument, so a receiver tells the row by the item that sent them.
void CFilterItem::slotBtnClicked(bool)
{
    const QObject* button = sender();
    if (button == m_delete) {
        emit sigDelete();
    } else if (button == m_edit) {
        emit sigEdit();
    } else if (button == m_reset) {
        emit sigReset();
    }
}

void CFilterItem::ShowButtons(bool show)
{
    if (m_exclude) {
        m_delete->setVisible(show);
        return;
    }
    m_edit->setVisible(show);
    (m_default ? m_reset : m_delete)->setVisible(show);
}

void CFilterItem::onEnter()
{
    // A disabled row offers no buttons, so entering it changes nothing.
    if (isEnabled()) {
        ShowButtons(true);
    }
}

void CFilterItem::onLeave()
{
    if (isEnabled()) {
        ShowButtons(false);
    }
}

void CFilterItem::mouseReleaseEvent(QMouseEvent* event)
{
    m_check->toggle();
    CQFStateWidget::mouseReleaseEvent(event);
}

void CFilterItem::OnExpose()
{
    // A standard group keeps its (translated) name whole; other texts are cut to the room
    // the buttons leave.
    if (!m_exclude && m_default) {
        return;
    }
    // For example, a group row 400 wide with two buttons of 60 leaves 400 - 60 - 60 - 6 = 274
    // pixels; an exclusion row of that width leaves 340.
    int room = width() - m_delete->width();
    if (!m_exclude) {
        room -= m_edit->width() + kSpacing;
    }
    const QFontMetrics metrics(QFont(QStringLiteral("Segoe UI")));
    // Cutting starts from m_text each time, not from the text shown, so a row that grows wider
    // gets its full text back. The text is set only when it differs, which spares a needless
    // repaint.
    const QString shown = metrics.elidedText(m_text, Qt::ElideRight, qMax(room, 0));
    if (m_exclude) {
        if (m_label->text() != shown) {
            m_label->setText(shown);
        }
    } else if (m_check->text() != shown) {
        m_check->setText(shown);
    }
}
