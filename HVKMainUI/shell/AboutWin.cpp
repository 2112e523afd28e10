#include "AboutWin.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariant>

#include "ConsoleConfig.h"
#include "MsgBox.h"
#include "WebPage.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

// The text is put in last, so a "%1" inside it isn't taken for a marker by a later arg(). Escaping
// makes characters such as < show as themselves.
QString Styled(const QString& text, int pixels, bool grey)
{
    const QString colour = grey ? QStringLiteral(" color=#333333") : QString();
    return QStringLiteral("<font%1 face=\"Segoe UI\"><p style=\"font-size:%2px\">%3</p></font>")
        .arg(colour)
        .arg(pixels)
        .arg(text.toHtmlEscaped());
}

QLabel* Centred(const QString& html)
{
    auto* label = new QLabel(html);
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

}  // namespace

CAboutWin::CAboutWin(QWidget* parent) : CQFPopWnd(parent)
{
    Init();
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    SetWindowTitle(tr("About"));
    SetBottomHeight(0);
    setFixedSize(550, 380);

    auto* upper = new QVBoxLayout();
    upper->setContentsMargins(0, 10, 0, 0);
    auto* logo = new QLabel();
    logo->setPixmap(QPixmap(Util::getResFullPath(QStringLiteral("../res/aboutLogo.png"))));
    logo->setAlignment(Qt::AlignHCenter);
    upper->addWidget(logo);
    upper->addWidget(Centred(Styled(ConsoleProductName(), 24, true)));
    upper->addWidget(Centred(Styled(tr("Version:%1").arg(ReadMainSetting(QStringLiteral("version"))), 18, true)));
    upper->addStretch();
    AppendContent(upper, true);

    auto* bottomWidget = new QWidget();
    // Goes with the 72 pixel band in paintEvent(); change the two together.
    bottomWidget->setFixedHeight(70);
    auto* bottom = new QVBoxLayout(bottomWidget);
    bottom->setContentsMargins(0, 20, 0, 0);
    // A copyright text without %1 is shown as it stands.
    QString copyright = ReadMainSetting(QStringLiteral("copyright"));
    copyright.replace(QStringLiteral("%1"), QString(QChar(0x00A9)));
    m_copyright = Centred(Styled(copyright, 12, true));
    bottom->addWidget(m_copyright);
    const QString productUrl = GetUrlFromIni(QStringLiteral("productUrl"));
    auto* link =
        new CQFLinkLabel(QStringLiteral("<a href=\"%1\"><p style=\"color:#4baeb2\">%1</p></a>").arg(productUrl.toHtmlEscaped()));
    link->setAlignment(Qt::AlignHCenter);
    m_link = link;
    connect(m_link, &QLabel::linkActivated, this, [](const QString& link) { OpenWebPage(link); });
    bottom->addWidget(m_link);
    AppendContent(bottomWidget, false);
}

bool CAboutWin::proceedBtnClicked(int) { return true; }

void CAboutWin::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(Qt::gray));
    // The outline's right and bottom lines fall one pixel past the given size, hence the -1. In a
    // window of 550 by 380 they lie at x 549 and y 379, and the band below fills y 307 to 378,
    // inside them.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.fillRect(QRect(1, height() - 1 - 72, width() - 2, 72), QColor(241, 241, 241));
}
