/*
 * Runs a modal dialog with a bottom bar of buttons picked by a bit mask, and returns the id of the
 * button that ended it. A click goes out as a signal, then to the callback, then to
 * proceedBtnClicked; if neither of the last two holds it back, its id becomes the result and the
 * dialog ends. The outcome lives in m_result and m_ended. exec clears only m_ended, so a result
 * set earlier stays until another replaces it.
 */
#include "facelib/QFPopWnd.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "facelib/QFButtons.h"
#include "facelib/QFServices.h"
#include "facelib/Util.h"

namespace {

constexpr int kDefaultBottomHeight = 60;

struct ButtonLook {
    int id;
    // Kept untranslated: QT_TRANSLATE_NOOP only marks the text, and AddButtons translates it when
    // the button is made.
    const char* text;
    bool primary;
};

// In the order a mask adds them.
const ButtonLook kButtons[] = {
    {CQFPopWnd::BTN_CONFIRM, QT_TRANSLATE_NOOP("CQFPopWnd", "Confirm"), true},
    {CQFPopWnd::BTN_OK, QT_TRANSLATE_NOOP("CQFPopWnd", "OK"), true},
    {CQFPopWnd::BTN_CANCEL, QT_TRANSLATE_NOOP("CQFPopWnd", "Cancel"), false},
    {CQFPopWnd::BTN_YES, QT_TRANSLATE_NOOP("CQFPopWnd", "Yes"), true},
    {CQFPopWnd::BTN_NO, QT_TRANSLATE_NOOP("CQFPopWnd", "No"), false},
    {CQFPopWnd::BTN_ACKNOWLEDGE, QT_TRANSLATE_NOOP("CQFPopWnd", "OK"), true},
    {CQFPopWnd::BTN_CLOSE, QT_TRANSLATE_NOOP("CQFPopWnd", "Close"), false},
};

void ApplyLook(CQFWaitBtn* button, bool primary)
{
    const QColor accent = Util::GetWindowTitleColor();
    if (primary) {
        button->setBgColor({accent, QColor(110, 190, 192), QColor(67, 156, 160), QColor(164, 214, 216)});
        button->setTextColor({Qt::white, Qt::white, Qt::white, QColor(240, 240, 240)});
        button->setFrmColor({accent, QColor(110, 190, 192), QColor(67, 156, 160), QColor(164, 214, 216)});
    } else {
        button->setBgColor({Qt::white, QColor(237, 247, 248), QColor(226, 242, 243), QColor(245, 245, 245)});
        button->setTextColor({QColor(51, 51, 51), accent, QColor(67, 156, 160), QColor(170, 170, 170)});
        button->setFrmColor({QColor(200, 200, 200), accent, QColor(67, 156, 160), QColor(221, 221, 221)});
    }
    button->setRadius({3, 3});
    button->setMinimumSize(96, 32);
}

}  // namespace

CQFPopWnd::CQFPopWnd(QWidget* parent) : CQFWinFrm(parent)
{
    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("QFPopWndBottom"));
    auto* bar = new QHBoxLayout(m_bottomBar);
    bar->setContentsMargins(20, 0, 20, 0);
    bar->setSpacing(10);
    m_prependBox = new QHBoxLayout();
    m_prependBox->setSpacing(10);
    bar->addLayout(m_prependBox);
    // The stretch takes the free width, so the widgets of m_prependBox stay at the left and the
    // buttons at the right.
    bar->addStretch(1);
    m_buttonBox = new QHBoxLayout();
    m_buttonBox->setSpacing(10);
    bar->addLayout(m_buttonBox);
    m_bottomBar->setFixedHeight(kDefaultBottomHeight);
    FrameLayout()->addWidget(m_bottomBar);
}

CQFPopWnd::~CQFPopWnd() = default;

void CQFPopWnd::Init() { SetTitleBg(Util::GetWindowTitleColor()); }

void CQFPopWnd::AppendBtn(int mask) { AddButtons(mask, false); }

void CQFPopWnd::PrependBtn(int mask) { AddButtons(mask, true); }

// Adds the table's buttons whose id shares a bit with the mask. Ids already present are skipped,
// so a repeated call neither doubles nor moves a button. Both modes keep the table's order:
// prepending Confirm and Cancel to a bar that holds Close inserts them at 0 and 1, which gives
// Confirm, Cancel, Close.
void CQFPopWnd::AddButtons(int mask, bool prepend)
{
    int insertAt = 0;
    for (const ButtonLook& look : kButtons) {
        if (!(mask & look.id) || m_buttons.contains(look.id)) {
            continue;
        }
        auto* button = new CQFWaitBtn(m_bottomBar);
        // The id is written in hexadecimal: an id of 16 would give QFPopWndBtn10.
        button->setObjectName(QStringLiteral("QFPopWndBtn%1").arg(look.id, 0, 16));
        button->setText(QCoreApplication::translate("CQFPopWnd", look.text));
        button->setProperty("btnId", look.id);
        ApplyLook(button, look.primary);
        // Enter in the window confirms: the first confirming button (Confirm, OK, Yes) is the
        // window's default, and no other button ever becomes it.
        if (look.primary && !HasDefaultButton()) {
            button->setDefault(true);
        }
        const int id = look.id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnButtonClicked(id); });
        if (prepend) {
            m_buttonBox->insertWidget(insertAt++, button);
        } else {
            m_buttonBox->addWidget(button);
        }
        m_buttons.insert(id, button);
    }
}

bool CQFPopWnd::HasDefaultButton() const
{
    for (CQFWaitBtn* button : m_buttons) {
        if (button->isDefault()) {
            return true;
        }
    }
    return false;
}

CQFWaitBtn* CQFPopWnd::GetBtn(int id) const { return m_buttons.value(id, nullptr); }

void CQFPopWnd::ResetBtnText(int id, const QString& text)
{
    if (CQFWaitBtn* button = GetBtn(id)) {
        button->setText(text);
    }
}

void CQFPopWnd::EnableButton(int id, bool enable)
{
    if (CQFWaitBtn* button = GetBtn(id)) {
        button->setEnabled(enable);
    }
}

// The context is only handed back to the callback. A non-zero return from the callback holds the
// click back.
void CQFPopWnd::SetBtnClickCB(BtnClickCB callback, void* context)
{
    m_callback = callback;
    m_callbackContext = context;
}

void CQFPopWnd::PrependWidget(QWidget* widget, bool expand, bool fill, int padding)
{
    if (!widget) {
        return;
    }
    if (padding > 0) {
        m_prependBox->addSpacing(padding);
    }
    // With an empty alignment the widget fills the height of its cell; AlignVCenter leaves it at
    // its preferred height, centred.
    m_prependBox->addWidget(widget, expand ? 1 : 0, fill ? Qt::Alignment() : Qt::AlignVCenter);
    if (padding > 0) {
        m_prependBox->addSpacing(padding);
    }
}

// Zero or less hides the bar but keeps its last fixed height; a later positive height shows it
// again.
void CQFPopWnd::SetBottomHeight(int height)
{
    m_bottomBar->setVisible(height > 0);
    if (height > 0) {
        m_bottomBar->setFixedHeight(height);
    }
}

// The stored size replaces the default only if it is a real QSize with both sides above zero; a
// stored 400 by 0 leaves defaultSize in force.
void CQFPopWnd::SetWndFixedSize(const QString& key, const QSize& defaultSize, const QString& group)
{
    QSize size = defaultSize;
    QVariant stored;
    if (Util::readIni(group, key, stored, QStringLiteral("uiconfig")) && stored.type() == QVariant::Size) {
        const QSize configured = stored.toSize();
        if (configured.width() > 0 && configured.height() > 0) {
            size = configured;
        }
    }
    setFixedSize(size);
}

int CQFPopWnd::Run() { return exec(); }

int CQFPopWnd::exec()
{
    m_ended = false;
    QPointer<CQFPopWnd> self(this);
    // The zero timer fires from the event loop that QDialog::exec starts, so the hook gets a
    // window that is already shown. The guarded pointer and the checks drop the notice if the
    // window is gone, hidden or ended by then.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible() && !self->IsEnded()) {
            QFServices::NotifyModalStarted(self);
        }
    });
    // The dialog code returned here is dropped; callers get m_result, whichever way the loop
    // ended.
    QDialog::exec();
    return m_result;
}

void CQFPopWnd::UnRun()
{
    // Set before done, so that whatever done triggers, and a click handler still on the stack,
    // already sees the window as ended.
    m_ended = true;
    done(m_result);
}

void CQFPopWnd::SetResult(int result) { m_result = result; }

int CQFPopWnd::GetResult() const { return m_result; }

bool CQFPopWnd::IsEnded() const { return m_ended; }

bool CQFPopWnd::proceedBtnClicked(int) { return true; }

// Closing counts as Cancel but asks neither the callback nor proceedBtnClicked.
void CQFPopWnd::OnClose()
{
    SetResult(BTN_CANCEL);
    UnRun();
}

void CQFPopWnd::OnButtonClicked(int id)
{
    // Directly connected slots run before the callback, so they also hear of clicks that are then
    // held back.
    emit sigBtnClicked(id);
    if (m_callback && m_callback(id, m_callbackContext) != 0) {
        return;
    }
    // The window may have ended while the callback waited for a worker: its result stands.
    if (IsEnded() || !proceedBtnClicked(id) || IsEnded()) {
        return;
    }
    SetResult(id);
    UnRun();
}
