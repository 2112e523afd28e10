#include "FoucsLabel.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QSpacerItem>

#include "facelib/QFWidgets.h"

namespace {

void Pack(CQFBox* box, QWidget* widget) { box->PackStart(widget, false, false, 0); }

}  // namespace

CFoucsLabel::CFoucsLabel(const QString& text, int stripPosition, int gap, QWidget* parent,
                         const QString& objectName)
    : QWidget(parent), m_stripPosition(stripPosition)
{
    setObjectName(objectName);
    m_text = new CQFLabel(text, m_normalColour);
    m_strip = new CQFLabel();
    m_strip->installEventFilter(this);
    auto* gapLabel = new CQFLabel();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    if (stripPosition == STRIP_TOP || stripPosition == STRIP_BOTTOM) {
        gapLabel->setFixedHeight(gap);
        m_strip->setFixedHeight(3);
        auto* column = new CQFBox(true);
        column->SetBorderWidth(0);
        column->SetSpacing(0);
        auto* textRow = new CQFBox(false);
        Pack(textRow, m_text);
        textRow->Layout()->setAlignment(m_text, Qt::AlignHCenter);
        if (stripPosition == STRIP_TOP) {
            Pack(column, m_strip);
            Pack(column, gapLabel);
            Pack(column, textRow);
        } else {
            Pack(column, textRow);
            Pack(column, gapLabel);
            Pack(column, m_strip);
        }
        column->AddSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
        layout->addWidget(column);
    } else if (stripPosition == STRIP_LEFT || stripPosition == STRIP_RIGHT) {
        gapLabel->setFixedWidth(gap);
        m_strip->setFixedWidth(3);
        auto* row = new CQFBox(false);
        row->SetBorderWidth(0);
        row->SetSpacing(0);
        if (stripPosition == STRIP_LEFT) {
            Pack(row, m_strip);
            Pack(row, gapLabel);
            Pack(row, m_text);
        } else {
            Pack(row, m_text);
            Pack(row, gapLabel);
            Pack(row, m_strip);
        }
        row->AddSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        layout->addWidget(row);
    } else {
        // Nothing to lay out: the pieces still belong to this object.
        m_text->setParent(this);
        m_strip->setParent(this);
        gapLabel->setParent(this);
        m_text->hide();
        m_strip->hide();
        gapLabel->hide();
    }
}

CFoucsLabel::~CFoucsLabel() = default;

void CFoucsLabel::SetFocused(bool focused)
{
    if (focused == m_focused) {
        return;
    }
    m_focused = focused;
    if (focused) {
        const QList<CFoucsLabel*> group = m_group;
        for (CFoucsLabel* other : group) {
            if (other && other != this) {
                other->SetFocused(false);
            }
        }
    }
    m_text->SetTextColor(focused ? m_focusColour : m_normalColour);
    m_text->update();
    m_strip->update();
    if (focused) {
        emit FocusChanged(this);
    }
}

void CFoucsLabel::SetGroup(const QList<CFoucsLabel*>& group) { m_group = group; }

void CFoucsLabel::SetText(const QString& text) { m_text->setText(text); }

QString CFoucsLabel::GetText() const { return m_text ? m_text->text() : QString(); }

void CFoucsLabel::SetTextHeight(int pixels) { m_text->setFixedHeight(pixels); }

void CFoucsLabel::SetColors(const QColor& focus, const QColor& normal)
{
    m_focusColour = focus;
    m_normalColour = normal;
}

void CFoucsLabel::SetStripEnabled(bool enabled)
{
    m_stripEnabled = enabled;
    m_strip->update();
}

bool CFoucsLabel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_strip && event->type() == QEvent::Paint && m_text && m_stripEnabled) {
        QPainter painter(m_strip);
        painter.fillRect(m_strip->rect(), m_focused ? m_focusColour : m_text->palette().color(QPalette::Base));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CFoucsLabel::mouseReleaseEvent(QMouseEvent* event)
{
    SetFocused(true);
    QWidget::mouseReleaseEvent(event);
}
