/*
 * Lays out a group's name with a delete button and works out the width they take. The record is
 * copied in before the row is built, because the name is read from that copy; a press only emits a
 * signal with the row itself, and removing the group is left to the receiver.
 */
#include "GroupItem.h"

#include <QHBoxLayout>
#include <cstring>

#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

constexpr int kNamePixelSize = 14;
constexpr int kButtonId = 255;

}  // namespace

CGroupItem::CGroupItem(const _Group_Data* group, bool readOnly) : QWidget(nullptr), m_readOnly(readOnly)
{
    std::memset(&m_group, 0, sizeof m_group);
    // Without a record the row keeps an all-zero copy.
    if (group) {
        std::memcpy(&m_group, group, sizeof m_group);
    }
    BuildUi();
}

CGroupItem::~CGroupItem() = default;

void CGroupItem::GetGroupData(_Group_Data* out) const
{
    // A null target is ignored.
    if (out) {
        std::memcpy(out, &m_group, sizeof m_group);
    }
}

void CGroupItem::on_btn_clicked(int) { emit sigBtnDelete(this); }

void CGroupItem::BuildUi()
{
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(2);
    layout->setContentsMargins(0, 0, 0, 0);
    // One picture per button state, in the order normal, hover, pressed, disabled.
    const QStringList pictures = {Util::getResFullPath(QStringLiteral("../res/icon_delete_normal.png")),
                                  Util::getResFullPath(QStringLiteral("../res/icon_delete_hover.png")),
                                  Util::getResFullPath(QStringLiteral("../res/icon_delete_press.png")),
                                  Util::getResFullPath(QStringLiteral("../res/icon_delete_disable.png"))};
    m_deleteButton = new CQFImageButton(pictures, kButtonId, this);
    m_deleteButton->setFixedSize(static_cast<QWidget*>(m_deleteButton)->sizeHint());
    connect(m_deleteButton, &CQFImageButton::btn_released, this, &CGroupItem::on_btn_clicked);
    m_deleteButton->setEnabled(!m_readOnly);
    const QString name = FieldText(m_group.Name);
    auto* label = new CQFLabel(this);
    // The name comes from the service: shown as it stands, never as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(name);
    label->SetPixelSize(kNamePixelSize);
    layout->addWidget(label, 0, Qt::AlignLeft);
    layout->addWidget(m_deleteButton, 0, Qt::AlignLeft);
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    // The 2 is the layout's spacing between name and button: a 16 pixel button and a 50 pixel name
    // give 68.
    m_width = m_deleteButton->width() + shared->GetTextWidth(name, kNamePixelSize) + 2;
}
