/*
 * Builds a fixed-size modal box once in the constructor and fills it for each message in Exec.
 * Exec sets caption, buttons, icon, headline and text, runs the box and hands back its result;
 * ExecWithCheck puts a check box in first and then goes through Exec. Clicked links come back
 * through onLinkActivated, which decides whether the system gets to open them and then tells the
 * listeners.
 */
#include "MsgBox.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>

#include "ConsoleConfig.h"
#include "facelib/QFInputs.h"
#include "facelib/QFServices.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

constexpr int kBottomHeight = 70;

// A link without a scheme, such as "#more", is refused here and reaches only the listeners of
// sigLinkClicked.
bool MayOfferToSystem(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("mailto"));
}

}  // namespace

QString ConsoleProductName() { return ReadMainSetting(QStringLiteral("productName")); }

CMsgBox::CMsgBox(QWidget* parent) : CQFPopWnd(parent)
{
    SetWndFixedSize(QStringLiteral("msgbox-win"), QSize(500, 250), QStringLiteral("window-size"));
    Init();
    ShowTitleBtn(TITLE_BTN_CLOSE, true);

    auto* content = new CQFWidget();
    content->setObjectName(QStringLiteral("MsgBoxContent"));
    content->setContentsMargins(0, 0, 0, 0);
    AppendContent(content, true, true, 0);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);

    m_icon = new QLabel(content);
    m_icon->setObjectName(QStringLiteral("MsgBoxIcon"));
    row->addWidget(m_icon, 0, Qt::AlignLeft | Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    m_headline = new QLabel(content);
    m_headline->setObjectName(QStringLiteral("MsgBoxHeadline"));
    m_headline->setWordWrap(true);
    m_headline->setTextFormat(Qt::RichText);
    column->addWidget(m_headline);
    m_text = new CQFLinkLabel(QString(), content);
    m_text->setObjectName(QStringLiteral("MsgBoxText"));
    m_text->setWordWrap(true);
    // With external links on, QLabel would open them itself and not emit linkActivated, which
    // would bypass the scheme check in onLinkActivated.
    m_text->setOpenExternalLinks(false);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    connect(m_text, &QLabel::linkActivated, this, &CMsgBox::onLinkActivated);
    column->addWidget(m_text);
    // Takes up the spare height, so headline and text stay together at the top beside the icon.
    column->addItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Expanding));
    row->addLayout(column, 1);

    m_iconPath = IconOf(MSGBOX_MESSAGE);
    m_icon->setPixmap(QPixmap(m_iconPath));
}

CMsgBox::~CMsgBox() = default;

QString CMsgBox::CaptionOf(int type)
{
    switch (type) {
    case MSGBOX_MESSAGE:
        // When no translation is loaded, translate returns the source text, the "{caption}" prefix
        // included.
        return QCoreApplication::translate("CMsgBox", "{caption}Message");
    case MSGBOX_QUESTION:
        return QCoreApplication::translate("CMsgBox", "{caption}Question");
    case MSGBOX_WARNING:
        return QCoreApplication::translate("CMsgBox", "{caption}Warning");
    case MSGBOX_ERROR:
        return QCoreApplication::translate("CMsgBox", "{caption}Error");
    // An unknown kind gets the product name as its caption, while IconOf gives it the same icon as
    // a plain message.
    default:
        return ConsoleProductName();
    }
}

QString CMsgBox::IconOf(int type)
{
    switch (type) {
    case MSGBOX_QUESTION:
        return Util::getResFullPath(QStringLiteral("../res/icon_quest.png"));
    case MSGBOX_WARNING:
        return Util::getResFullPath(QStringLiteral("../res/icon_alert.png"));
    case MSGBOX_ERROR:
        return Util::getResFullPath(QStringLiteral("../res/icon_wrong.png"));
    default:
        return Util::getResFullPath(QStringLiteral("../res/icon_info.png"));
    }
}

int CMsgBox::Exec(int type, const QString& text, const QString& detail, int buttons, const QString& caption)
{
    SetWindowTitle(caption.isEmpty() ? CaptionOf(type) : caption);
    AppendBtn(buttons);
    m_iconPath = IconOf(type);
    m_icon->setPixmap(QPixmap(m_iconPath));
    // Both values go into one arg call, so a "%1" inside detail stays as it is. The detail lands
    // in rich text like the message itself, so the caller must escape it too. The wrapped string
    // is never empty, which is why the visibility below goes by detail.
    m_headline->setText(QStringLiteral("<font color=\"%1\">%2</font>").arg(QStringLiteral("#4baeb3"), detail));
    m_headline->setVisible(!detail.isEmpty());
    SetText(text);
    SetBottomHeight(kBottomHeight);
    Run();
    return GetResult();
}

QLabel* CMsgBox::TextLabel() const { return m_text; }

void CMsgBox::SetText(const QString& text)
{
    m_text->SetLinkText(QStringLiteral("<font color=#333333>%1</font>").arg(text));
}

int CMsgBox::ExecWithCheck(int type, const QString& text, const QString& checkText, const QString& detail,
                           int buttons, const QString& caption)
{
    auto* check = new CQFCheckBox(checkText, this);
    check->setObjectName(QStringLiteral("MsgBoxCheck"));
    check->setChecked(false);
    PrependWidget(check, false, false, 0);
    const int result = Exec(type, text, detail, buttons, caption);
    // Read after the modal run, so the last state of the box counts. One of the two flags is in
    // every result: a closed box gives 0x300 when ticked and 0x500 when not. Callers must mask the
    // flags out before they compare the result with a button id.
    return result | (check->isChecked() ? kChecked : kUnchecked);
}

void CMsgBox::onLinkActivated(const QString& link)
{
    if (!link.isEmpty()) {
        const QUrl url(link);
        if (MayOfferToSystem(url)) {
            QFServices::UrlOpener()->OpenUrl(url);
        }
    }
    emit sigLinkClicked(link);
}
