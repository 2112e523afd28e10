/*
 * Keeps the pages of a group in step with the header that has the focus. Select switches from
 * code, while OnFocusChanged follows a label's signal and then emits sigCurItemClicked. Both walk
 * m_group, so every item needs Init and the full list from SetGroup before a switch.
 */
#include "TabPageItem.h"

#include "FoucsLabel.h"

CTabPageItem::CTabPageItem(int labelHeight, QWidget* parent) : QWidget(parent), m_labelHeight(labelHeight) {}

CTabPageItem::~CTabPageItem() = default;

void CTabPageItem::Init(const QString& text, QWidget* page)
{
    m_page = page;
    // The label is made and connected once, so a repeated Init does not cause a focus change to be
    // handled twice.
    if (m_label) {
        m_label->SetText(text);
        return;
    }
    m_label = new CFoucsLabel(text, CFoucsLabel::STRIP_LEFT, 10, nullptr, QString());
    m_label->SetTextHeight(m_labelHeight);
    connect(m_label, &CFoucsLabel::FocusChanged, this, &CTabPageItem::OnFocusChanged);
}

void CTabPageItem::SetText(const QString& text)
{
    if (m_label) {
        m_label->SetText(text);
    }
}

void CTabPageItem::SetGroup(const QList<CTabPageItem*>& group) { m_group = group; }

void CTabPageItem::Select()
{
    // Collected in a first pass so that each label is given the complete group.
    QList<CFoucsLabel*> labels;
    for (CTabPageItem* item : m_group) {
        if (item && item->m_label) {
            labels << item->m_label;
        }
    }
    for (CTabPageItem* item : m_group) {
        if (!item || !item->m_page) {
            continue;
        }
        item->m_page->setVisible(item == this);
        if (item->m_label) {
            item->m_label->SetGroup(labels);
            if (item == this) {
                item->m_label->SetFocused(true);
            }
        }
    }
}

bool CTabPageItem::IsSelected() const { return m_label && m_label->IsFocused(); }

void CTabPageItem::OnFocusChanged(CFoucsLabel* label)
{
    for (CTabPageItem* item : m_group) {
        if (item && item->m_label && item->m_page) {
            item->m_page->setVisible(item->m_label == label);
        }
    }
    emit sigCurItemClicked(this);
}
