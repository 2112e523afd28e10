/*
 * Asks a separately loaded update module whether a newer console exists and shows the answer in a
 * popup. CCheckUpdate::Run passes QueryUpdate to RunAsynExec with a wait indicator, the caller's
 * or its own CCheckUpdateWaitWin, and the answer comes back through pointers to Run's local
 * variables. The window has a progress part and a result part: run and exit drive the first during
 * the wait, and ShowResult puts the second in its place. The answer variables start at zero, which
 * reads as nothing new, so a step that cannot be done just leaves them alone.
 */
#include "CheckUpdate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "AboutWin.h"
#include "AsynExec.h"
#include "ConsoleConfig.h"
#include "ModuleBinding.h"
#include "MsgBox.h"
#include "WebPage.h"
#include "facelib/QFAnimation.h"
#include "facelib/QFButtons.h"
#include "facelib/QFEvtLoop.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"
#include "interfaces/IUpdateFeed.h"

namespace {

// The files are numbered from 000, so 120 frames end at update_animation119.png.
constexpr int kAnimationFrames = 120;

// Inserts html as it is, so callers escape plain text first; the notice relies on this to keep its
// own br and a tags.
QString Styled16(const QString& html)
{
    return QStringLiteral("<font face=\"Segoe UI\"><p style=\"font-size:16px\">%1</p></font>").arg(html);
}

// Sets the format outright, so that Qt does not guess from the text whether it is rich.
QLabel* RichLabel(const QString& html)
{
    auto* label = new QLabel(html);
    label->setTextFormat(Qt::RichText);
    return label;
}

}  // namespace

int CallHasUpdate(const char16_t* feedAddress, uint32_t* hasUpdate, uint32_t* major, uint32_t* minor,
                  char16_t* page, int32_t pageUnits)
{
    // Looked up at run time; when it is not found, the output arguments keep the values the caller
    // gave them.
    auto query = reinterpret_cast<HVKUpdateHasUpdateProc>(LoadProc("updatefeed.dll", "HVKUpdateHasUpdate"));
    if (!query) {
        return -1;
    }
    return query(feedAddress, kConsoleMajorVersion, kConsoleMinorVersion, hasUpdate, major, minor, page, pageUnits);
}

// Builds both parts at once: the progress row is filled here, while the result box stays empty
// until ShowResult knows the answer.
CCheckUpdateWaitWin::CCheckUpdateWaitWin(QWidget* parent) : CQFPopWnd(parent)
{
    Init();
    SetWindowTitle(tr("Check for update"));
    ShowTitleBtn(TITLE_BTN_CLOSE, true);

    auto* box = new QVBoxLayout();
    box->setContentsMargins(20, 20, 20, 0);
    box->setSpacing(20);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* logo = new QLabel();
    logo->setPixmap(QPixmap(Util::getResFullPath(QStringLiteral("../res/aboutLogo.png")))
                        .scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    header->addWidget(logo);
    header->addWidget(RichLabel(QStringLiteral("<font face=\"Segoe UI\"><p style=\"font-size:18px\">%1</p></font>")
                                    .arg(ConsoleProductName().toHtmlEscaped())));
    header->addStretch();
    box->addLayout(header);

    m_progress = new QWidget();
    auto* progress = new QHBoxLayout(m_progress);
    progress->setSpacing(6);
    progress->addWidget(RichLabel(QStringLiteral("<font color=\"#4baeb2\" face=\"Segoe UI\"><p style=\"font-size:16px\">%1</p></font>")
                                      .arg(tr("Checking...").toHtmlEscaped())));
    QStringList frames;
    for (int i = 0; i < kAnimationFrames; ++i) {
        // The number is padded to three digits: frame 7 is update_animation007.png.
        frames << Util::getResFullPath(
            QStringLiteral("../res/checkUpdate/update_animation%1.png").arg(i, 3, 10, QLatin1Char('0')));
    }
    m_animation = new CQFAnimationObj(frames, 0, this);
    m_animationLabel = new QLabel();
    m_animationLabel->setPixmap(m_animation->currentPixmap());
    connect(m_animation, &CQFAnimationObj::frameChanged, this, &CCheckUpdateWaitWin::onFrameChanged);
    progress->addWidget(m_animationLabel);
    progress->addStretch();
    box->addWidget(m_progress);

    m_result = new QWidget();
    m_resultBox = new QVBoxLayout(m_result);
    m_resultBox->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_result);
    box->addStretch();
    AppendContent(box);

    AppendBtn(BTN_OK);
    // There is nothing to confirm during the wait; ShowResult brings the button back.
    if (QWidget* ok = GetBtn(BTN_OK)) {
        ok->hide();
    }
    SetWndFixedSize(QStringLiteral("update-win"), QSize(660, 345));
}

CCheckUpdateWaitWin::~CCheckUpdateWaitWin() = default;

void CCheckUpdateWaitWin::onFrameChanged(int) { m_animationLabel->setPixmap(m_animation->currentPixmap()); }

void CCheckUpdateWaitWin::run(CQFEvtLoop* loop)
{
    m_animation->start();
    // Set before show, because Qt applies a new modality to a visible window only after it is
    // hidden and shown again.
    setWindowModality(Qt::ApplicationModal);
    show();
    CQFSyncObj::run(loop);
}

// Undoes run and takes the window off the screen, so an automatic check without news leaves
// nothing behind.
void CCheckUpdateWaitWin::exit(CQFEvtLoop* loop)
{
    m_animation->stop();
    hide();
    CQFSyncObj::exit(loop);
}

// Rows are added and never cleared, so one window serves one answer: CCheckUpdate::Run makes a new
// window for each check and calls this at most once.
void CCheckUpdateWaitWin::ShowResult(bool hasNew, const QString& latestVersion, const QString& pageUrl)
{
    m_progress->hide();
    if (hasNew) {
        m_resultBox->addWidget(RichLabel(
            Styled16(tr("Your version:%1").arg(ReadMainSetting(QStringLiteral("version"))).toHtmlEscaped())));
        m_resultBox->addWidget(RichLabel(Styled16(tr("The latest version:%1").arg(latestVersion).toHtmlEscaped())));
        auto* notice = RichLabel(Styled16(
            tr("A new version of %1 is available. To get the latest version, please visit:<br/><a href=\"%2\">%2</a>")
                .arg(ConsoleProductName().toHtmlEscaped(), QString())));
        notice->setWordWrap(true);
        m_resultBox->addWidget(notice);
        // The feed's address is shown as a link only when it is a web page.
        const QString escaped = pageUrl.toHtmlEscaped();
        auto* page = new CQFLinkLabel(Styled16(IsWebPageAddress(pageUrl)
                                                   ? QStringLiteral("<a href=\"%1\">%1</a>").arg(escaped)
                                                   : escaped));
        page->setObjectName(QStringLiteral("UpdatePageLink"));
        connect(page, &QLabel::linkActivated, this, [](const QString& link) { OpenWebPage(link); });
        m_resultBox->addWidget(page);
    } else {
        m_resultBox->addWidget(RichLabel(Styled16(tr("There is no new version.").toHtmlEscaped())));
    }
    if (QWidget* ok = GetBtn(BTN_OK)) {
        ok->show();
    }
    Run();
}

CCheckUpdate::CCheckUpdate(CQFSyncObj* waitIndicator, QWidget* parent)
    : m_waitIndicator(waitIndicator), m_parent(parent)
{
}

// The worker calls QueryUpdate on this object, so the object must not go away before it has ended.
CCheckUpdate::~CCheckUpdate() { m_exeMgr.WaitThreadExist(); }

void CCheckUpdate::Run(bool automatic)
{
    uint32_t hasUpdate = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
    char16_t page[kUpdatePageUnits] = {};
    CCheckUpdateWaitWin window(m_parent);
    CQFSyncObj* indicator = m_waitIndicator ? m_waitIndicator : static_cast<CQFSyncObj*>(&window);
    // The worker writes into the locals above, so they have to last until it is done; they are
    // read right after this call.
    RunAsynExec(indicator, QString(), &m_exeMgr, this, &CCheckUpdate::QueryUpdate, &hasUpdate, &major, &minor,
                static_cast<char16_t*>(page), kUpdatePageUnits);
    // The caller's indicator serves one wait; a later Run on this object uses its own window.
    m_waitIndicator = nullptr;
    // The parent may have been hidden during the wait; then even a manual check shows no answer.
    if (m_parent && !m_parent->isVisible()) {
        return;
    }
    if (hasUpdate != 0) {
        window.ShowResult(true, QStringLiteral("%1.%2").arg(major).arg(minor), QString::fromUtf16(page));
    } else if (!automatic) {
        window.ShowResult(false, QString(), QString());
    }
}

RESULT64 CCheckUpdate::QueryUpdate(uint32_t* hasUpdate, uint32_t* major, uint32_t* minor, char16_t* pageUrl,
                                   int pageUnits)
{
    // The zero check also protects the last line, which writes at pageUnits - 1 (519 for the 520
    // units Run passes).
    if (!hasUpdate || !major || !minor || !pageUrl || pageUnits == 0) {
        return 0;
    }
    // Kept in a variable because utf16() points into this string, which must live through the call
    // below.
    const QString address = GetUrlFromIni(QStringLiteral("updateUrl"));
    if (address.isEmpty()) {
        return 0;
    }
    CallHasUpdate(reinterpret_cast<const char16_t*>(address.utf16()), hasUpdate, major, minor, pageUrl, pageUnits);
    // The module's text may fill its buffer: the last unit always ends it.
    pageUrl[pageUnits - 1] = u'\0';
    return 0;
}
