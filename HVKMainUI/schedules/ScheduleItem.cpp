/*
 * Shows one schedule entry as a row with a summary and two links. The constructor and SetEntry
 * store the entry and have Summarise rebuild the full text and tooltip, but the label itself gets
 * its text only in OnExpose, where the width is known. Clicks on the links are passed on as the
 * row's own signals.
 */
#include "ScheduleItem.h"

#include <QFontMetrics>
#include <QHBoxLayout>

#include "ScheduleEntry.h"
#include "ScheduleSummary.h"
#include "facelib/QFButtons.h"

CScheduleItem::CScheduleItem(CJBuilder entry) : CQFStateWidget(nullptr), m_entry(entry)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(0);
    m_label = new CQFLabel();
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(m_label, 0);
    layout->addSpacing(30);
    m_edit = new CQFLinkerButton(tr("Edit"), CQFLinkerButton::LINK_ACTION, 255);
    connect(m_edit, qOverload<>(&CQFLinkerButton::sigLinkerClick), this, &CScheduleItem::slotEditItemClicked);
    layout->addWidget(m_edit);
    layout->addSpacing(10);
    m_delete = new CQFLinkerButton(tr("Delete"), CQFLinkerButton::LINK_ACTION, 255);
    connect(m_delete, qOverload<>(&CQFLinkerButton::sigLinkerClick), this, &CScheduleItem::slotDeleteItemClicked);
    layout->addWidget(m_delete);
    setFixedHeight(28);
    Summarise();
}

CScheduleItem::~CScheduleItem() = default;

int32_t CScheduleItem::GetZaruvoMode() const { return EntryInt(m_entry.Value(), "backupmode"); }

void CScheduleItem::SetEntry(const CJBuilder& entry)
{
    m_entry = entry;
    Summarise();
    update();
}

// The leading :: is needed, as the plain name would find this member instead of the free function.
QString CScheduleItem::ScheduleText(const CJBuilder& entry) { return ::ScheduleText(entry.Value()); }

void CScheduleItem::Summarise()
{
    m_summary = ScheduleText(m_entry);
    m_label->setToolTip(QStringLiteral("<font color=black>") + m_summary + QStringLiteral("</font>"));
}

void CScheduleItem::OnExpose()
{
    if (!m_edit || !m_delete) {
        return;
    }
    // The 50 is the layout's fixed space: margins of 5 + 5 and gaps of 30 + 10. It must change
    // together with the constructor.
    const int available = width() - m_edit->width() - m_delete->width() - 50;
    // The console's font family, at the size the label shows its text in.
    QFont font(QStringLiteral("Segoe UI"));
    // Qt reports a point size of -1 for a font sized in pixels, so the pixel size is used then.
    if (m_label->font().pointSizeF() > 0) {
        font.setPointSizeF(m_label->font().pointSizeF());
    } else {
        font.setPixelSize(m_label->font().pixelSize());
    }
    const QFontMetrics metrics(font);
    m_label->setText(metrics.elidedText(m_summary, Qt::ElideRight, available));
}

void CScheduleItem::slotEditItemClicked() { emit sigEditItem(); }

void CScheduleItem::slotDeleteItemClicked() { emit sigDelItem(); }
