#include "RightTitle.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include "ListMasks.h"
#include "OpBtnId.h"
#include "interfaces/IUINodeMgr.h"
#include "facelib/QFButtons.h"
#include "facelib/QFMenu.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

constexpr int kBarHeight = 70;
constexpr int kLabelMaxWidth = 300;
constexpr int kFitMargin = 10;
constexpr int kButtonGap = 5;
constexpr int kShrinkId = 255;
constexpr int kGroupTitleButtons = 0x403FFDE;

// The shown text of a label: the text elided to the label's maximum width in that font, with
// the full text as tool tip when it was cut. Outside text goes into rich text escaped.
// Gives the shown text.
QString ShowElided(CQFLabel* label, const QString& text, int pixelSize, const char* colour)
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(pixelSize);
    const QString elided = QFontMetrics(font).elidedText(text, Qt::ElideRight, label->maximumWidth());
    label->setToolTip(elided.compare(text, Qt::CaseInsensitive) != 0 ? text : QString());
    label->setText(QStringLiteral("<font color=%1 face=\"Segoe UI\"><p style=\"font-size:%2px\">%3</p></font>")
                       .arg(QLatin1String(colour))
                       .arg(pixelSize)
                       .arg(elided.toHtmlEscaped()));
    return elided;
}

}  // namespace

CRightTitle::CRightTitle() : QWidget(nullptr) {}

CRightTitle::~CRightTitle()
{
    m_buttons.clear();
    m_candidates.clear();
    m_overflow.clear();
}

void CRightTitle::Init(int opMask)
{
    m_caption = new CQFLabel(QString(), QColor(38, 38, 38), 16, this);
    m_caption->setMaximumWidth(kLabelMaxWidth);
    m_description = new CQFLabel(QString(), QColor(153, 153, 153), 12, this);
    m_description->setMaximumWidth(kLabelMaxWidth);

    auto* textColumn = new QVBoxLayout();
    textColumn->addWidget(m_caption, 0, Qt::AlignLeft);
    textColumn->addWidget(m_description, 0, Qt::AlignLeft);
    textColumn->setContentsMargins(0, 10, 0, 10);

    m_buttonRow = new QHBoxLayout();
    m_buttonRow->setSpacing(kButtonGap);
    CreateToolBtns(opMask);

    m_box = new CQFBox(false, false, nullptr);
    m_box->SetSpacing(10);
    m_box->AddSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Preferred));
    m_box->PackStart(m_buttonRow, false, 0);
    CreateShrinkBtn();
    m_box->PackStart(m_shrinkBtn, false, false, 0);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Its buttons take the focus themselves; the area would be a stop of Tab that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setViewport(m_box);
    // After the area's own filter of its viewport, so that this one sees the resizes first.
    m_box->installEventFilter(this);

    m_barLayout = new QHBoxLayout(this);
    m_barLayout->setContentsMargins(0, 0, 0, 0);
    m_barLayout->addLayout(textColumn, 0);
    m_barLayout->addWidget(scroll, 0);
    setFixedHeight(kBarHeight);
}

void CRightTitle::CreateToolBtns(int opMask)
{
    m_mask = opMask;
    const OpBtnInfo* table = OpBtnTable();
    for (int i = 0; i < OpBtnCount(); ++i) {
        if (opMask & table[i].bit)
            AddToolBtn(OpBtnPictures(table[i]), OpBtnText(table[i]), table[i].bit, OpBtnToolTip(table[i]));
    }
}

CQFToolButton* CRightTitle::AddToolBtn(const QStringList& pictures, const QString& text, int bit,
                                       const QString& toolTip)
{
    if (!m_buttonRow)
        return nullptr;
    auto* button = new CQFToolButton(pictures, text, bit, CQFToolButton::ALIGN_BELOW, this);
    button->setFixedHeight(kBarHeight);
    button->setToolTip(toolTip);
    connect(button, &CQFToolButton::sigClick, this, &CRightTitle::on_toolbtn_clicked);
    m_buttonRow->addWidget(button, 0);
    m_buttons.append(qMakePair(bit, button));
    return button;
}

void CRightTitle::CreateShrinkBtn()
{
    const QStringList pictures = {Util::getResFullPath(QStringLiteral("../res/icon_shrink.png")),
                                  Util::getResFullPath(QStringLiteral("../res/icon_shrink_hover.png")),
                                  Util::getResFullPath(QStringLiteral("../res/icon_shrink_press.png")),
                                  Util::getResFullPath(QStringLiteral("../res/icon_shrink.png"))};
    m_shrinkBtn = new CQFImageButton(pictures, kShrinkId, this);
    connect(m_shrinkBtn, &CQFImageButton::btn_released, this, &CRightTitle::on_shrinkbtn_clicked);
    m_shrinkBtn->hide();
}

void CRightTitle::SetCaption(const QString& title, const QString& description)
{
    if (!m_caption || !m_description)
        return;
    ShowElided(m_caption, title, 16, "#262626");
    const QString shown = ShowElided(m_description, description, 12, "#999999");
    m_description->setVisible(!shown.isEmpty());
}

CQFToolButton* CRightTitle::GetToolBtn(int bit) const
{
    for (const auto& entry : m_buttons) {
        if (entry.first == bit)
            return entry.second;
    }
    return nullptr;
}

QList<CQFToolButton*> CRightTitle::GetVisibleToolBtns() const
{
    QList<CQFToolButton*> shown;
    for (const auto& entry : m_buttons) {
        if (entry.second->GetBtnID() & m_mask)
            shown << entry.second;
    }
    return shown;
}

void CRightTitle::SetOperationMask(int mask)
{
    m_mask = mask;
    // Only the buttons that leave the bar are hidden: hiding one that stays, even for a moment,
    // would drop a press held on it, and the page sets the mask again at each refresh.
    for (const auto& entry : m_buttons)
        entry.second->setVisible((mask & entry.first) != 0);
    // The bar takes its new size first; the fitting runs after it.
    QTimer::singleShot(0, this, &CRightTitle::doRefreshToolBtns);
}

void CRightTitle::ShowOperations(int shown, int allowed)
{
    if (shown != m_mask)
        SetOperationMask(shown);
    for (const auto& entry : m_buttons) {
        if (!(entry.first & shown))
            continue;
        const bool enable = (allowed & entry.first) != 0;
        if (entry.second->isEnabled() != enable) {
            entry.second->setEnabled(enable);
            entry.second->setState(enable ? CBtnObj::STATE_NORMAL : CBtnObj::STATE_DISABLED);
        }
    }
}

void CRightTitle::SetToolBtnsDisabled(int mask, bool disable)
{
    if (disable) {
        for (const auto& entry : m_buttons) {
            entry.second->setEnabled(true);
            entry.second->setState(CBtnObj::STATE_NORMAL);
        }
    }
    for (int bit = 0; bit < 32; ++bit) {
        const int value = static_cast<int>(1u << bit);
        if (!(mask & value))
            continue;
        if (CQFToolButton* button = GetToolBtn(value)) {
            button->setDisabled(disable);
            button->setState(disable ? CBtnObj::STATE_DISABLED : CBtnObj::STATE_NORMAL);
        }
    }
}

void CRightTitle::doRefreshToolBtns()
{
    m_candidates.clear();
    m_overflow.clear();
    if (m_box)
        LayoutToolBtns(m_box->size());
}

void CRightTitle::resizeEvent(QResizeEvent* event)
{
    if (m_box)
        LayoutToolBtns(m_box->size());
    QWidget::resizeEvent(event);
}

bool CRightTitle::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_box && event->type() == QEvent::Resize)
        LayoutToolBtns(m_box->size());
    return QWidget::eventFilter(watched, event);
}

void CRightTitle::LayoutToolBtns(QSize area)
{
    if (!m_shrinkBtn)
        return;
    if (m_candidates.isEmpty())
        m_candidates = GetVisibleToolBtns();

    const int width = area.width();
    // The whole row, then the buttons taken out until the rest fit: those that give way first
    // from the end of the row, then the others from the end.
    // What the row gives a button (one that was never laid out has no width of its own yet).
    auto widthOf = [](const CQFToolButton* button, bool textShown) {
        return button->SizeFor(textShown)
            .expandedTo(button->minimumSize())
            .boundedTo(button->maximumSize())
            .width();
    };
    auto rowWidth = [&](bool textShown) {
        int needed = kFitMargin;
        for (int i = 0; i < m_candidates.size(); ++i)
            needed += widthOf(m_candidates[i], textShown) + (i > 0 ? kButtonGap : 0);
        return needed;
    };
    // The texts go only as the area's width and the shown set decide, never the selection.
    const bool textShown = rowWidth(true) <= width;
    for (const auto& entry : m_buttons)
        entry.second->SetTextShown(textShown);
    int needed = rowWidth(textShown);
    QList<CQFToolButton*> order;
    for (const bool first : {true, false}) {
        for (int i = m_candidates.size() - 1; i >= 0; --i) {
            if (((m_candidates[i]->GetBtnID() & m_overflowFirst) != 0) == first)
                order << m_candidates[i];
        }
    }
    QList<CQFToolButton*> taken;
    for (CQFToolButton* button : order) {
        if (needed <= width)
            break;
        taken << button;
        needed -= widthOf(button, textShown) + kButtonGap;
    }
    // In the row's order, as the drop-down lists them.
    QList<CQFToolButton*> overflow;
    for (CQFToolButton* button : m_candidates) {
        if (taken.contains(button))
            overflow << button;
    }
    for (CQFToolButton* button : overflow) {
        button->hide();
        m_overflow.removeAll(button);
    }
    for (CQFToolButton* button : m_overflow)
        button->show();
    m_overflow = overflow;
    m_shrinkBtn->setVisible(!m_overflow.isEmpty());
}

QString CRightTitle::OverflowPicture(const CQFToolButton* button)
{
    QString picture = button->icon();
    if (!button->isEnabled())
        return picture;
    const int dot = picture.lastIndexOf(QStringLiteral(".png"), -1, Qt::CaseInsensitive);
    if (dot < 0)
        return picture;
    return picture.left(dot) + QStringLiteral("_menu.png");
}

CQFMenu* CRightTitle::BuildOverflowMenu()
{
    auto* menu = new CQFMenu();
    connect(menu, &QMenu::triggered, this, &CRightTitle::on_menu_clicked);
    for (CQFToolButton* button : m_overflow) {
        const QString picture = OverflowPicture(button);
        if (QMenu* own = button->GetMenu()) {
            own->setIcon(QIcon(picture));
            own->setTitle(button->text());
            // The button keeps its menu; the drop-down only shows it.
            if (!own->parent())
                own->setParent(button, own->windowFlags());
            menu->AddMenu(own);
            continue;
        }
        CQFMenuItem* entry = menu->AddAction(picture, button->text(), QVariant(button->GetBtnID()));
        entry->setEnabled(button->isEnabled());
        entry->setBindMenu(menu);
    }
    return menu;
}

void CRightTitle::on_shrinkbtn_clicked(int)
{
    CQFMenu* menu = BuildOverflowMenu();
    menu->exec(m_shrinkBtn->mapToGlobal(QPoint(0, m_shrinkBtn->height())));
    // A button's own menu stays its button's.
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu())
            menu->removeAction(sub->menuAction());
    }
    delete menu;
}

void CRightTitle::on_menu_clicked(QAction* pAct)
{
    auto* entry = qobject_cast<CQFMenuItem*>(pAct);
    if (!entry || entry->bindMenu() != sender())
        return;
    on_toolbtn_clicked(pAct->data().toInt());
}

void CRightTitle::on_toolbtn_clicked(int iBtnID) { emit sigTitleBtnClicked(iBtnID, QString()); }

void CRightTitle::mouseReleaseEvent(QMouseEvent* event)
{
    emit sigSpaceRegionClicked();
    QWidget::mouseReleaseEvent(event);
}

CGroupTitle::CGroupTitle()
{
    Init(kGroupTitleButtons);
    // Up to fourteen buttons stay in their places whatever is selected (at the console's usual
    // width they show their pictures alone); where even those do not fit, the operations of task
    // rows give way first to those of the computers and the group.
    SetOverflowFirst(OPBTN_EXECUTE_NOW | OPBTN_EDIT_TASK | OPBTN_DISABLE | OPBTN_ENABLE | OPBTN_UNDEPLOY_TASK);
    ShowOperations(GroupsPageButtons(GROUP_TYPE_DEFAULT), GroupOwnMask(GROUP_TYPE_DEFAULT));
}
