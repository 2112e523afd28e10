/*
 * A frameless dialog that draws its own border and title bar and moves itself when the bar is
 * dragged. The constructor stacks the bar over a content area, which AppendContent fills from top
 * to bottom. The title buttons start hidden and are picked by bit mask; close and minimize are
 * handled here, while the others are passed on by signal. The close button, Escape and a close of
 * the window all end in OnClose, so that is the one place to override to ask or refuse.
 */
#include "facelib/QFWinFrm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "facelib/Util.h"

namespace {

constexpr int kTitleHeight = 40;
const QColor kBorderColour(200, 200, 200);

// The glyph is read as UTF-8 and keys as Latin-1. The tip is only marked for translation in the
// table and is translated when a window is built, so both places must use the context "CQFWinFrm".
struct TitleButtonLook {
    int id;
    const char* glyph;
    const char* tip;
    const char* keys;
};

// Left to right.
// keys: what the keyboard does instead of the button (the title's buttons take no focus): the
// window's keys, or the window system's for minimizing; the property "qfKeys" tells it.
const TitleButtonLook kTitleButtons[] = {
    {CQFWinFrm::TITLE_BTN_HELP, "?", QT_TRANSLATE_NOOP("CQFWinFrm", "Help"), "F1"},
    {CQFWinFrm::TITLE_BTN_MENU, "\u2261", QT_TRANSLATE_NOOP("CQFWinFrm", "Menu"), "F10"},
    {CQFWinFrm::TITLE_BTN_MIN, "\u2013", QT_TRANSLATE_NOOP("CQFWinFrm", "Minimize"), "the window system's"},
    {CQFWinFrm::TITLE_BTN_CLOSE, "\u00d7", QT_TRANSLATE_NOOP("CQFWinFrm", "Close"), "Escape"},
};

}  // namespace

CQFWinFrm::CQFWinFrm(QWidget* parent) : QDialog(parent), m_titleBg(Util::GetWindowTitleColor())
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground, false);

    m_frameLayout = new QVBoxLayout(this);
    // Child widgets paint over their parent. This one-pixel margin keeps them off the border line
    // that paintEvent draws.
    m_frameLayout->setContentsMargins(1, 1, 1, 1);
    m_frameLayout->setSpacing(0);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("QFWinFrmTitle"));
    m_titleBar->setFixedHeight(kTitleHeight);
    m_titleBar->setAutoFillBackground(true);
    // The bar is a plain QWidget, so its mouse events are caught in eventFilter. The title label
    // ignores presses, which then reach the bar, so the window can be dragged by its text too.
    m_titleBar->installEventFilter(this);
    m_titleLayout = new QHBoxLayout(m_titleBar);
    m_titleLayout->setContentsMargins(16, 0, 8, 0);
    m_titleLayout->setSpacing(4);
    m_titleText = new QLabel(m_titleBar);
    m_titleText->setObjectName(QStringLiteral("QFWinFrmTitleText"));
    QFont titleFont = m_titleText->font();
    titleFont.setPixelSize(15);
    m_titleText->setFont(titleFont);
    // The stretch gives the text all spare width and pushes the buttons to the right edge.
    m_titleLayout->addWidget(m_titleText, 1);
    for (const TitleButtonLook& look : kTitleButtons) {
        auto* button = new QToolButton(m_titleBar);
        button->setObjectName(QStringLiteral("QFWinFrmTitleBtn%1").arg(look.id));
        button->setText(QString::fromUtf8(look.glyph));
        button->setToolTip(QCoreApplication::translate("CQFWinFrm", look.tip));
        button->setAutoRaise(true);
        button->setFixedSize(28, 28);
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty("qfKeys", QString::fromLatin1(look.keys));
        QFont glyphFont = button->font();
        glyphFont.setPixelSize(18);
        button->setFont(glyphFont);
        // An explicit hide holds when the window is shown; ShowTitleBtn brings the button out.
        button->hide();
        const int id = look.id;
        connect(button, &QToolButton::clicked, this, [this, id] { OnTitleButton(id); });
        m_titleLayout->addWidget(button);
        m_titleButtons.insert(id, button);
    }
    m_frameLayout->addWidget(m_titleBar);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("QFWinFrmContent"));
    m_mainBox = new QVBoxLayout(m_content);
    m_mainBox->setContentsMargins(20, 16, 20, 8);
    m_mainBox->setSpacing(8);
    m_frameLayout->addWidget(m_content, 1);

    // Has to come last: it colours the bar, the text and each button, which must exist by then.
    SetTitleBg(m_titleBg);
}

CQFWinFrm::~CQFWinFrm() = default;

// Sets both the drawn title and the one the window system lists. QWidget's setWindowTitle alone
// would leave the bar unchanged.
void CQFWinFrm::SetWindowTitle(const QString& title)
{
    m_titleText->setText(title);
    setWindowTitle(title);
}

QString CQFWinFrm::GetWindowTitle() const { return m_titleText->text(); }

void CQFWinFrm::SetTitleBg(const QColor& colour)
{
    m_titleBg = colour;
    QPalette palette = m_titleBar->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
    m_titleBar->setPalette(palette);
    m_titleText->setPalette(palette);
    for (QToolButton* button : m_titleButtons) {
        button->setPalette(palette);
    }
}

// The ids have to be distinct bits, since each is tested against the mask. Help and close joined
// with | change those two, and buttons outside the mask stay as they are.
void CQFWinFrm::ShowTitleBtn(int mask, bool show)
{
    for (auto it = m_titleButtons.begin(); it != m_titleButtons.end(); ++it) {
        if (mask & it.key()) {
            it.value()->setVisible(show);
        }
    }
}

void CQFWinFrm::EnableTitleBtn(int mask, bool enable)
{
    for (auto it = m_titleButtons.begin(); it != m_titleButtons.end(); ++it) {
        if (mask & it.key()) {
            it.value()->setEnabled(enable);
        }
    }
}

// Null for an id that is not in the table.
QToolButton* CQFWinFrm::GetTitleBtn(int id) const { return m_titleButtons.value(id, nullptr); }

// Zero or less hides the bar and leaves its height alone, so the content moves up; a later
// positive height shows it again.
void CQFWinFrm::SetTitleHeight(int height)
{
    m_titleBar->setVisible(height > 0);
    if (height > 0) {
        m_titleBar->setFixedHeight(height);
    }
}

// A padding of 10 adds 10 pixels above and 10 below. Without fill the widget keeps its preferred
// height at the top of its cell; a null widget adds nothing.
void CQFWinFrm::AppendContent(QWidget* widget, bool expand, bool fill, int padding)
{
    if (!widget) {
        return;
    }
    if (padding > 0) {
        m_mainBox->addSpacing(padding);
    }
    m_mainBox->addWidget(widget, expand ? 1 : 0, fill ? Qt::Alignment() : Qt::AlignTop);
    if (padding > 0) {
        m_mainBox->addSpacing(padding);
    }
}

void CQFWinFrm::AppendContent(QLayout* layout, bool expand)
{
    if (layout) {
        m_mainBox->addLayout(layout, expand ? 1 : 0);
    }
}

void CQFWinFrm::SetMainBoxBorder(int left, int top, int right, int bottom)
{
    m_mainBox->setContentsMargins(left, top, right, bottom);
}

// Must call QDialog::reject by name: the class's own reject leads back here and would recurse
// without end. An override that does not call this keeps the window open.
void CQFWinFrm::OnClose() { QDialog::reject(); }

void CQFWinFrm::closeEvent(QCloseEvent* event)
{
    // A visible window goes through OnClose (reject); the window decides whether it ends.
    QDialog::closeEvent(event);
}

void CQFWinFrm::reject() { OnClose(); }

void CQFWinFrm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(kBorderColour);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool CQFWinFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_titleBar) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_dragging = true;
                // Global positions are used because local ones shift as the window moves. With the
                // frame at (100, 50) and a press at (130, 60) the offset is (30, 10); the pointer
                // at (200, 100) then puts the window at (170, 90).
                m_dragOffset = mouse->globalPos() - frameGeometry().topLeft();
                return true;
            }
            break;
        }
        case QEvent::MouseMove:
            if (m_dragging) {
                move(static_cast<QMouseEvent*>(event)->globalPos() - m_dragOffset);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            // The release of any button ends the drag, and the event is still passed on.
            m_dragging = false;
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CQFWinFrm::OnTitleButton(int id)
{
    if (id == TITLE_BTN_CLOSE) {
        OnClose();
    } else if (id == TITLE_BTN_MIN) {
        showMinimized();
    } else {
        emit sigTitleBtnClicked(id);
    }
}
