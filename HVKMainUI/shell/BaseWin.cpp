/*
 * Draws and runs the frame and title bar of a frameless main window. CurrentLayout() works out the
 * bar afresh from size, scale and pictures whenever painting, hit testing or placing the menu stop
 * needs it, so these agree. The mouse handlers turn a position into a button, a resize edge or the
 * free band, and record each button's state in m_states, which picks its picture. A completed
 * click goes to RunTitleCommand(), where OnTitleCommand() has the first say before the built-in
 * actions.
 */
#include "BaseWin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "MsgBox.h"
#include "TitleMenuKeys.h"
#include "UIPublic.h"
#include "facelib/Util.h"

namespace {

// The window system draws no border for a frameless window; these are the console's own,
// in device-independent pixels at scale 1.
constexpr int kFrame = 4;
constexpr int kCaption = 30;

const QColor kBorderColour(67, 67, 67);
const QColor kTitleColour(60, 67, 75);
const QColor kOnlineDisabledColour(178, 178, 178);

// Shared by all windows of the process. Zero or less means that the screen decides the scale.
double g_testScale = 0;

QStringList FullPaths(std::initializer_list<const char*> paths)
{
    QStringList list;
    for (const char* path : paths) {
        list << Util::getResFullPath(QString::fromLatin1(path));
    }
    return list;
}

QSize PictureSize(const QString& path)
{
    return QPixmap(path).size();
}

}  // namespace

void CBaseWin::SetScaleForTests(double scale) { g_testScale = scale; }

CBaseWin::CBaseWin(QWidget* parent) : QMainWindow(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Window);
    // Without tracking, move events arrive only while a mouse button is down, and neither hover
    // pictures nor resize cursors would appear.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    m_logoPath = Util::getResFullPath(QStringLiteral("../res/title_logo.png"));
    m_title = ConsoleProductName();
    setWindowTitle(m_title);
    setWindowIcon(QIcon(Util::getResFullPath(QStringLiteral("../res/icon.ico"))));

    // The place in each list is the button's state: 0 normal, 1 hover, 2 pressed, 3 disabled.
    // ButtonImage() indexes by it, so the order must hold for every list, m_restoreImages
    // included.
    m_images.insert(BASE_BTN_ONLINE,
                    FullPaths({"../res/CNVer/onlineservice_normal.png", "../res/CNVer/onlineservice_hover.png",
                               "../res/CNVer/onlineservice_press.png", "../res/CNVer/onlineservice_disable.png"}));
    m_images.insert(BASE_BTN_MENU, FullPaths({"../res/memu_normal.png", "../res/memu_hover.png",
                                              "../res/memu_press.png", "../res/memu_disable.png"}));
    m_images.insert(BASE_BTN_HELP, FullPaths({"../res/help_normal.png", "../res/help_hover.png",
                                              "../res/help_press.png", "../res/help_disable.png"}));
    m_images.insert(BASE_BTN_SEPARATOR,
                    FullPaths({"../res/line.png", "../res/line.png", "../res/line.png", "../res/line.png"}));
    m_images.insert(BASE_BTN_MINIMIZE, FullPaths({"../res/minimize_normal.png", "../res/minimize_hover.png",
                                                  "../res/minimize_press.png", "../res/minimize_disable.png"}));
    m_images.insert(BASE_BTN_MAXIMIZE, FullPaths({"../res/maximum_normal.png", "../res/maximum_hover.png",
                                                  "../res/maximum_press.png", "../res/maximum_disable.png"}));
    m_images.insert(BASE_BTN_CLOSE, FullPaths({"../res/close_normal.png", "../res/close_hover.png",
                                               "../res/close_press.png", "../res/close_disable.png"}));
    m_restoreImages = FullPaths({"../res/restore_normal.png", "../res/restore_hover.png", "../res/restore_press.png",
                                 "../res/restore_disable.png"});
    // Relies on the ids running without a gap from BASE_BTN_ONLINE to BASE_BTN_CLOSE.
    // SetButtonState() ignores an id that has no entry here.
    for (int id = BASE_BTN_ONLINE; id <= BASE_BTN_CLOSE; ++id) {
        m_states.insert(id, 0);
    }
    UpdateMargins();
}

QWidget* CBaseWin::MenuStop() const { return m_menuStop; }

// Resize and state events can come before the first show, when there is no stop yet. With no menu
// button in the layout, the stop is hidden.
void CBaseWin::PlaceMenuStop()
{
    if (!m_menuStop) {
        return;
    }
    const QRect button = CurrentLayout().buttons.value(BASE_BTN_MENU);
    // A little larger than the picture, so the ring goes round it.
    m_menuStop->setGeometry(button.isEmpty() ? button : button.adjusted(-3, -3, 3, 3));
    m_menuStop->setVisible(!button.isEmpty());
    m_menuStop->raise();
}

CBaseWin::~CBaseWin() = default;

// A window has no handle until its native window exists, so the primary screen stands in until
// then. 120 dots per inch give 120 / 96 = 1.25; with no screen at all the scale is 1.
double CBaseWin::Scale() const
{
    if (g_testScale > 0) {
        return g_testScale;
    }
    const QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() / 96.0 : 1.0;
}

int CBaseWin::FrameWidth() const { return int(kFrame * Scale()); }

// The two parts are cut to whole pixels separately: at scale 1.25 the frame is 5 and the caption
// 37 (from 37.5), 42 together.
int CBaseWin::TitleHeight() const { return FrameWidth() + int(kCaption * Scale()); }

// While maximized, the maximize button shows the restore pictures. An id or state without a
// picture gives an empty path.
QString CBaseWin::ButtonImage(int id) const
{
    const int state = qBound(0, m_states.value(id), 3);
    if (id == BASE_BTN_MAXIMIZE && isMaximized()) {
        return m_restoreImages.value(state);
    }
    return m_images.value(id).value(state);
}

// Button sizes are read from the picture of the current state, so pictures of one button should
// share a size or the bar could shift as the mouse passes.
TitleBarLayout CBaseWin::CurrentLayout() const
{
    TitleBarInput in;
    in.width = width();
    in.frame = FrameWidth();
    in.titleHeight = TitleHeight();
    in.scale = Scale();
    in.maximized = isMaximized();
    in.withOnline = IsCnEdition();
    in.logo = m_logoPath.isEmpty() ? QSize() : PictureSize(m_logoPath);
    in.withTitle = !m_title.isEmpty();
    for (int id = BASE_BTN_ONLINE; id <= BASE_BTN_CLOSE; ++id) {
        in.buttons.insert(id, PictureSize(ButtonImage(id)));
    }
    return LayoutTitleBar(in);
}

// Gives -1 where nothing is hit. The result can also be TITLE_HIT_LOGO, so callers check the
// button range before using it as an id. The band includes y = TitleHeight(): at scale 1, y 34 is
// tested and y 35 is not.
int CBaseWin::HitTestTitleButton(const QPoint& windowPoint) const
{
    if (windowPoint.y() >= TitleHeight() + 1) {
        return -1;
    }
    return HitTestTitleBar(CurrentLayout(), windowPoint);
}

// An unchanged state causes no repaint, which matters because mouse moves call this constantly.
// Only the title band is redrawn.
void CBaseWin::SetButtonState(int id, int state)
{
    if (m_states.contains(id) && m_states.value(id) != state) {
        m_states[id] = state;
        update(0, 0, width(), TitleHeight() + 1);
    }
}

// Returns hovered and pressed buttons to normal; disabled ones (3) keep their state.
void CBaseWin::ClearStates()
{
    for (int id = BASE_BTN_ONLINE; id <= BASE_BTN_CLOSE; ++id) {
        if (m_states.value(id) != 3) {
            SetButtonState(id, 0);
        }
    }
}

// At scale 1 this gives 4 left, right and bottom, and 35 at the top, so the content never covers
// the painted frame.
void CBaseWin::UpdateMargins()
{
    const int frame = FrameWidth();
    // One pixel below the band for the border line it starts at.
    setContentsMargins(frame, TitleHeight() + 1, frame, frame);
}

// The close button, a double click on the logo and a close from the window system all end here.
// exit() returns at once; the event loop stops when control gets back to it.
void CBaseWin::OnClose()
{
    hide();
    QCoreApplication::exit(0);
}

// Return true from an override to replace the built-in action, false to let it follow.
bool CBaseWin::OnTitleCommand(int) { return false; }

void CBaseWin::RunTitleCommand(int id)
{
    if (OnTitleCommand(id)) {
        return;
    }
    switch (id) {
    case BASE_BTN_MINIMIZE:
        showMinimized();
        break;
    case BASE_BTN_MAXIMIZE:
        if (isMaximized()) {
            showNormal();
        } else {
            showMaximized();
        }
        break;
    case BASE_BTN_CLOSE:
        OnClose();
        break;
    // The online, menu and help buttons have no built-in action; they do something only through
    // OnTitleCommand().
    default:
        break;
    }
}

void CBaseWin::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    const int frame = FrameWidth();
    const int titleHeight = TitleHeight();
    const double scale = Scale();
    const TitleBarLayout layout = CurrentLayout();

    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Border and band; outside the border line stays the band's colour so the thin outer
    // strip reads as part of the frame.
    painter.fillRect(QRect(0, 0, w, titleHeight + 1), kTitleColour);
    painter.fillRect(QRect(0, titleHeight + 1, frame, h), kTitleColour);
    painter.fillRect(QRect(w - frame, titleHeight + 1, frame, h), kTitleColour);
    painter.fillRect(QRect(0, h - frame, w, frame), kTitleColour);
    painter.setPen(kBorderColour);
    painter.setBrush(Qt::NoBrush);
    // The line runs just outside the content. With a width of 800 and a frame of 4, its sides lie
    // at x 3 and x 796, while the content takes 4 to 795.
    painter.drawRect(QRect(frame - 1, 0, w - 2 * frame + 1, h - frame));
    painter.fillRect(QRect(frame, 1, w - 2 * frame, titleHeight), kTitleColour);

    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!layout.logo.isEmpty()) {
        painter.drawPixmap(layout.logo, QPixmap(m_logoPath));
    }
    if (!m_title.isEmpty()) {
        QFont font(QStringLiteral("Segoe UI"));
        font.setPixelSize(layout.titleFontPixels);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(layout.title, Qt::AlignLeft | Qt::AlignVCenter, m_title);
    }
    // Only buttons that the layout placed are drawn. The online button also gets its label, in
    // grey when disabled.
    for (auto it = layout.buttons.cbegin(); it != layout.buttons.cend(); ++it) {
        painter.drawPixmap(it.value(), QPixmap(ButtonImage(it.key())));
        if (it.key() == BASE_BTN_ONLINE) {
            QFont font(QStringLiteral("Segoe UI"));
            font.setPixelSize(int(12 * scale));
            painter.setFont(font);
            painter.setPen(m_states.value(BASE_BTN_ONLINE) == 3 ? kOnlineDisabledColour : QColor(Qt::white));
            painter.drawText(it.value().adjusted(layout.onlineTextIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             tr("Online Service"));
        }
    }
}

// A corner gives two edges at once. With a width of 800 and a frame of 4, x 0 to 3 is left and 796
// to 799 right. The strip is at least 2 pixels wide, and a maximized window has no edges, so it
// can't be resized by dragging.
Qt::Edges CBaseWin::EdgesAt(const QPoint& p) const
{
    Qt::Edges edges;
    if (isMaximized()) {
        return edges;
    }
    const int frame = qMax(FrameWidth(), 2);
    if (p.x() < frame) {
        edges |= Qt::LeftEdge;
    }
    if (p.x() >= width() - frame) {
        edges |= Qt::RightEdge;
    }
    if (p.y() < frame) {
        edges |= Qt::TopEdge;
    }
    if (p.y() >= height() - frame) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

// Buttons are tested before edges, and edges before the band, so a button that reaches into the
// resize strip still works as a button.
void CBaseWin::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QMainWindow::mousePressEvent(event);
        return;
    }
    const QPoint p = event->pos();
    const int hit = HitTestTitleButton(p);
    ClearStates();
    if (hit >= BASE_BTN_ONLINE && hit <= BASE_BTN_CLOSE) {
        m_pressed = hit;
        SetButtonState(hit, 2);
        return;
    }
    m_pressed = -1;
    const Qt::Edges edges = EdgesAt(p);
    QWindow* handle = windowHandle();
    if (edges) {
        if (handle) {
            handle->startSystemResize(edges);
        }
        return;
    }
    if (p.y() <= TitleHeight()) {
        // If the window system doesn't take over the move, mouseMoveEvent() does it by hand. The
        // offset keeps the grabbed point under the pointer: grabbed at (500, 300) with the window
        // at (400, 280), the offset is (100, 20), and a pointer at (510, 300) puts the window at
        // (410, 280).
        if (!handle || !handle->startSystemMove()) {
            m_manualMove = true;
            m_moveOffset = event->globalPos() - frameGeometry().topLeft();
        }
        return;
    }
    QMainWindow::mousePressEvent(event);
}

void CBaseWin::mouseMoveEvent(QMouseEvent* event)
{
    if (m_manualMove && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPos() - m_moveOffset);
        return;
    }
    const int hit = HitTestTitleButton(event->pos());
    // While a button is held, its pressed picture stays and no other button lights up, even when
    // the pointer leaves it.
    if (m_pressed < 0) {
        ClearStates();
        if (hit >= BASE_BTN_ONLINE && hit <= BASE_BTN_CLOSE) {
            SetButtonState(hit, 1);
        }
    }
    const Qt::Edges edges = EdgesAt(event->pos());
    // Corners come first, because the single-edge tests further down would match them too.
    if ((edges & Qt::LeftEdge && edges & Qt::TopEdge) || (edges & Qt::RightEdge && edges & Qt::BottomEdge)) {
        setCursor(Qt::SizeFDiagCursor);
    } else if ((edges & Qt::RightEdge && edges & Qt::TopEdge) || (edges & Qt::LeftEdge && edges & Qt::BottomEdge)) {
        setCursor(Qt::SizeBDiagCursor);
    } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
        setCursor(Qt::SizeHorCursor);
    } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
        setCursor(Qt::SizeVerCursor);
    } else {
        unsetCursor();
    }
    QMainWindow::mouseMoveEvent(event);
}

void CBaseWin::mouseReleaseEvent(QMouseEvent* event)
{
    m_manualMove = false;
    // Taken and cleared before the command runs, so that a command which closes the window or runs
    // its own event loop leaves no button marked as held.
    const int pressed = m_pressed;
    m_pressed = -1;
    if (event->button() != Qt::LeftButton || pressed < 0) {
        QMainWindow::mouseReleaseEvent(event);
        return;
    }
    const int hit = HitTestTitleButton(event->pos());
    ClearStates();
    // Releasing elsewhere cancels the click.
    if (hit == pressed) {
        RunTitleCommand(hit);
    }
}

void CBaseWin::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int hit = HitTestTitleButton(event->pos());
        if (hit == TITLE_HIT_LOGO) {
            OnClose();
            return;
        }
        // A negative hit means the free part of the band, so a double click on a button doesn't
        // resize the window. The edge strip is left out as well.
        if (hit < 0 && event->pos().y() <= TitleHeight() && !EdgesAt(event->pos())) {
            if (isMaximized()) {
                showNormal();
            } else {
                showMaximized();
            }
            return;
        }
    }
    // Qt's default handling passes a double click on as a press, so the second of two quick clicks
    // on a button still counts.
    QMainWindow::mouseDoubleClickEvent(event);
}

void CBaseWin::leaveEvent(QEvent* event)
{
    if (m_pressed < 0) {
        ClearStates();
    }
    QMainWindow::leaveEvent(event);
}

void CBaseWin::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        // Calls the hook directly, as help has no built-in action. The key then goes on to the
        // base class whether or not it was used.
        OnTitleCommand(BASE_BTN_HELP);
    }
    QMainWindow::keyPressEvent(event);
}

// Ignoring the event keeps Qt from closing the window itself, which leaves the outcome to
// OnClose().
void CBaseWin::closeEvent(QCloseEvent* event)
{
    // A close from the window system goes the way of the close button.
    event->ignore();
    OnClose();
}

// Maximizing changes both the button's picture and the layout, so the bar is redrawn and the menu
// stop moved with it.
void CBaseWin::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange) {
        update();
    }
    if (event->type() == QEvent::WindowStateChange) {
        PlaceMenuStop();
    }
    QMainWindow::changeEvent(event);
}

void CBaseWin::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Made once the content is there, so it comes after it in the order of Tab and the
    // window's first focus stays with its content.
    if (!m_menuStop) {
        // m_byKeyboard is true just while the command runs, which lets OnTitleCommand() tell the
        // keyboard from a click.
        m_menuStop = new CTitleMenuStop(this, [this] {
            m_byKeyboard = true;
            RunTitleCommand(BASE_BTN_MENU);
            m_byKeyboard = false;
        });
        PlaceMenuStop();
    }
}

// The margins depend on the scale, not the size; setting them again here picks up a scale that has
// changed since the last time.
void CBaseWin::resizeEvent(QResizeEvent* event)
{
    UpdateMargins();
    PlaceMenuStop();
    QMainWindow::resizeEvent(event);
}
