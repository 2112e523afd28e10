/*
 * Draws and drives the library's push, waiting, picture, tool, link and dropdown buttons. In the
 * first four, mouse, hover and enable events choose a state that CBtnObj keeps, and the paint
 * routines turn that state into colours and pictures. Each of them draws the focus ring last, so
 * that nothing covers it. Enter goes to the focused button through one shared key check, except in
 * the tool button, which reads its own keys, and the dropdown, whose two inner buttons keep Qt's
 * handling. A click leaves as a Qt signal or as one of the class's own, often carrying the id
 * given at construction.
 */
#include "facelib/QFButtons.h"

#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolTip>

#include "facelib/QFEvtLoop.h"

namespace {

// Enter (or the keypad's) on a button that has the focus presses that button; in a field
// Enter goes on to the window's default button.
bool PressesFocusedButton(QPushButton* button, QKeyEvent* event)
{
    // The keypad's Enter carries KeypadModifier, so that flag is masked out before the test; Enter
    // with Ctrl, Shift or Alt is refused. On false the caller must hand the event to its base
    // class, or the key would be lost.
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) ||
        (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !button->isEnabled()) {
        return false;
    }
    // click() emits pressed, released and clicked in turn, so listeners to any of them hear the
    // keyboard too. The callers touch nothing of the button after a true return, which matters
    // when a slot deletes it.
    button->click();
    return true;
}

}  // namespace

// Draws two nested one-pixel frames, the highlight colour outside and white inside, so the ring
// shows on both light and dark grounds. An empty area stands for the whole widget.
void PaintFocusRing(QWidget* widget, QPainter& painter, const QRect& area)
{
    // Qt sets this attribute on the window when the focus moves by keyboard, so a focus gained by
    // a mouse click shows no ring.
    if (!widget->hasFocus() || !widget->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        return;
    }
    // The pen, brush and antialiasing hint change below; saving them lets a caller go on painting
    // with its own.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen makes drawRect cover one pixel more than the rectangle's width, hence -3
    // against 2. For an area 100 wide the rectangle starts at 2 and is 95 wide, so it paints
    // columns 2 to 97 and leaves two pixels free on either side.
    const QRect ring = (area.isEmpty() ? widget->rect() : area).adjusted(2, 2, -3, -3);
    // The application's highlight, not the widget's: a view's style sheet gives its own the
    // pale colour of selected rows, on which the ring would hardly show.
    painter.setPen(QPen(QGuiApplication::palette().color(QPalette::Highlight), 1));
    painter.drawRect(ring);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(ring.adjusted(1, 1, -1, -1));
    painter.restore();
}

// ---- CBtnObj ----

CBtnObj::CBtnObj() = default;
CBtnObj::~CBtnObj() = default;

// Values outside STATE_NORMAL to STATE_DISABLED are dropped, and an unchanged state returns early,
// so repeated mouse events do not call OnStateChanged again.
void CBtnObj::setState(int state)
{
    if (state < STATE_NORMAL || state > STATE_DISABLED || state == m_state) {
        return;
    }
    m_state = state;
    OnStateChanged();
}

// The list is indexed by state. This and the other setters call OnStateChanged even when the new
// list equals the old one.
void CBtnObj::setTextColor(const QVector<QColor>& colours)
{
    m_text = colours;
    OnStateChanged();
}

void CBtnObj::setFrmColor(const QVector<QColor>& colours)
{
    m_frame = colours;
    OnStateChanged();
}

void CBtnObj::setBgColor(const QVector<QColor>& colours)
{
    m_background = colours;
    OnStateChanged();
}

// A list may be shorter than the number of states: its last colour serves for the rest, so with
// two colours states 2 and above get the second. An empty list gives an invalid colour, which the
// callers replace with their defaults.
QColor CBtnObj::Pick(const QVector<QColor>& colours, int state)
{
    if (colours.isEmpty()) {
        return QColor();
    }
    return colours.value(state, colours.last());
}

// The fallback is also used when a list holds an invalid QColor at this state, so a caller can set
// some states and leave others at the default.
QColor CBtnObj::textColor(int state) const
{
    const QColor c = Pick(m_text, state);
    return c.isValid() ? c : (state == STATE_DISABLED ? QColor(170, 170, 170) : QColor(51, 51, 51));
}

QColor CBtnObj::frmColor(int state) const
{
    const QColor c = Pick(m_frame, state);
    return c.isValid() ? c : QColor(200, 200, 200);
}

// Without a colour of its own only the pressed state differs from white; hover looks like normal.
QColor CBtnObj::bgColor(int state) const
{
    const QColor c = Pick(m_background, state);
    return c.isValid() ? c : (state == STATE_PRESSED ? QColor(235, 235, 235) : Qt::white);
}

void CBtnObj::setRadius(const QVector<int>& radii)
{
    m_radius = radii;
    OnStateChanged();
}

// Lets a QIcon that holds several pictures choose the one for the stored state; the default branch
// covers STATE_NORMAL.
QIcon::Mode CBtnObj::iconMode() const
{
    switch (m_state) {
    case STATE_HOVER:
        return QIcon::Active;
    case STATE_PRESSED:
        return QIcon::Selected;
    case STATE_DISABLED:
        return QIcon::Disabled;
    default:
        return QIcon::Normal;
    }
}

// ---- CQFPushBtn ----

CQFPushBtn::CQFPushBtn(QWidget* parent) : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Only a window's confirm button is its default (CQFPopWnd marks it): a button that
    // became the default by its place (a "Browse..." beside a field) would take Enter from
    // the fields.
    setAutoDefault(false);
}

CQFPushBtn::CQFPushBtn(const QString& text, QWidget* parent) : CQFPushBtn(parent)
{
    setText(text);
}

// With auto-default off, QPushButton itself lets Enter pass on to the dialog, so the key is caught
// before the base class sees it. Space and all other keys go to the base.
void CQFPushBtn::keyPressEvent(QKeyEvent* event)
{
    if (!PressesFocusedButton(this, event)) {
        QPushButton::keyPressEvent(event);
    }
}

CQFPushBtn::~CQFPushBtn() = default;

// The check keeps STATE_DISABLED in place when the pointer crosses a disabled button; leaveEvent
// does the same.
void CQFPushBtn::enterEvent(QEvent* event)
{
    if (isEnabled()) {
        setState(STATE_HOVER);
    }
    QPushButton::enterEvent(event);
}

void CQFPushBtn::leaveEvent(QEvent* event)
{
    if (isEnabled()) {
        setState(STATE_NORMAL);
    }
    QPushButton::leaveEvent(event);
}

void CQFPushBtn::mousePressEvent(QMouseEvent* event)
{
    if (isEnabled() && event->button() == Qt::LeftButton) {
        setState(STATE_PRESSED);
    }
    QPushButton::mousePressEvent(event);
}

// The state is set before the base call because that call emits clicked(). If a slot disables the
// button, changeEvent stores STATE_DISABLED, and setting hover afterwards would overwrite it.
void CQFPushBtn::mouseReleaseEvent(QMouseEvent* event)
{
    if (isEnabled()) {
        setState(rect().contains(event->pos()) ? STATE_HOVER : STATE_NORMAL);
    }
    QPushButton::mouseReleaseEvent(event);
}

// EnabledChange also arrives when a parent widget is enabled or disabled. A button enabled again
// under a resting pointer starts as normal and turns to hover at the next enter event.
void CQFPushBtn::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        setState(isEnabled() ? STATE_NORMAL : STATE_DISABLED);
    }
    QPushButton::changeEvent(event);
}

// The stored state follows only mouse and enable events. isDown() adds the presses that come
// without them, such as Space held down, and isEnabled() overrules whatever was stored.
int CQFPushBtn::PaintState() const
{
    if (!isEnabled()) {
        return STATE_DISABLED;
    }
    if (isDown()) {
        return STATE_PRESSED;
    }
    return state();
}

void CQFPushBtn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int s = PaintState();
    // The half-pixel inset puts the centre of the one-pixel pen on pixel centres, so the
    // antialiased frame stays sharp and is not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QVector<int> radii = radius();
    QPainterPath path;
    // The first radius is horizontal and the second vertical; a single entry serves for both. An
    // empty list or a first entry of zero gives square corners.
    if (!radii.isEmpty() && radii[0] > 0) {
        path.addRoundedRect(box, radii[0], radii.value(1, radii[0]));
    } else {
        path.addRect(box);
    }
    painter.fillPath(path, bgColor(s));
    painter.setPen(QPen(frmColor(s), 1));
    painter.drawPath(path);

    QRect content = rect().adjusted(6, 0, -6, 0);
    if (!icon().isNull()) {
        const QSize size = iconSize();
        const QPixmap pixmap = icon().pixmap(size, iconMode());
        // The extra 4 is the gap between icon and text, counted only if there is text, so that an
        // icon alone is centred exactly.
        const int textWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text()) + 4;
        // Icon and text are centred as one group. With a button 100 wide, a 16-pixel icon and text
        // 40 wide, content starts at 6 and is 88 wide, so x is 6 + (88 - 16 - 44) / 2 = 20. The
        // text then runs from 40 to 80, leaving 20 on both sides.
        const int x = content.left() + (content.width() - size.width() - textWidth) / 2;
        painter.drawPixmap(x, (height() - size.height()) / 2, pixmap);
        content.setLeft(x + size.width() + 4);
        if (!text().isEmpty()) {
            painter.setPen(textColor(s));
            painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, text());
        }
        PaintFocusRing(this, painter);
        return;
    }
    painter.setPen(textColor(s));
    // Only a button without an icon wraps its text; beside an icon the text stays on one line.
    painter.drawText(content, Qt::AlignCenter | Qt::TextWordWrap, text());
    PaintFocusRing(this, painter);
}

// ---- CQFWaitBtn ----

CQFWaitBtn::CQFWaitBtn(QWidget* parent) : CQFPushBtn(parent)
{
    // Only Show starts and stops this timer, so an idle button causes no repaints. As a child of
    // the button it is deleted with it.
    m_timer = new QTimer(this);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTick(); });
}

CQFWaitBtn::CQFWaitBtn(const QList<QPixmap>& frames, const QString& text, const QString& waitText,
                       QWidget* parent, bool disableWhileWaiting)
    : CQFWaitBtn(parent)
{
    m_frames = frames;
    m_waitText = waitText;
    m_disableWhileWaiting = disableWhileWaiting;
    setText(text);
}

CQFWaitBtn::~CQFWaitBtn() = default;

// The paths must be cleared as well: currentPixmap loads any path still pending at an index and
// would replace the picture given here.
void CQFWaitBtn::SetFrames(const QList<QPixmap>& frames)
{
    m_framePaths.clear();
    m_frames = frames;
}

// Files that do not exist are dropped, and m_frames gets one null pixmap for each path kept, so
// both lists share their indexes. The pictures are read only when currentPixmap first needs them.
// If no file exists both lists stay empty and the button shows dots.
void CQFWaitBtn::SetFramePaths(const QStringList& paths)
{
    m_framePaths.clear();
    for (const QString& path : paths) {
        if (QFileInfo::exists(path)) {
            m_framePaths << path;
        }
    }
    m_frames.clear();
    for (int i = 0; i < m_framePaths.size(); ++i) {
        m_frames << QPixmap();
    }
}

void CQFWaitBtn::SetWaitText(const QString& text) { m_waitText = text; }

// Switches the waiting look on or off. A repeated call must return early: a second Show(true)
// would store the already disabled state in m_enabledBefore, and the button would then stay
// disabled after the wait.
void CQFWaitBtn::Show(bool waiting)
{
    if (waiting == m_waiting) {
        return;
    }
    m_waiting = waiting;
    if (waiting) {
        m_frame = 0;
        // Taken before setEnabled(false), so that a button which was disabled before the wait is
        // still disabled after it.
        m_enabledBefore = isEnabled();
        if (m_disableWhileWaiting) {
            setEnabled(false);
        }
        m_timer->start();
    } else {
        m_timer->stop();
        if (m_disableWhileWaiting) {
            setEnabled(m_enabledBefore);
        }
    }
    update();
}

// A null result means that there is no picture to show, and paintEvent then draws dots. The method
// is const yet fills m_frames and empties m_framePaths as it goes.
QPixmap CQFWaitBtn::currentPixmap() const
{
    if (!m_waiting || m_frames.isEmpty()) {
        return QPixmap();
    }
    const int index = m_frame % m_frames.size();
    // A cleared path marks a frame as read. A file that cannot be decoded leaves a null pixmap and
    // is not tried again at every round of the animation.
    if (index < m_framePaths.size() && !m_framePaths[index].isEmpty()) {
        // Read once, whatever it gives.
        m_frames[index] = QPixmap(m_framePaths[index]);
        m_framePaths[index].clear();
    }
    return m_frames[index];
}

// The waiting look is switched on before the loop is passed to CQFSyncObj, and in exit it is
// switched off before the loop is released, so code that continues after the wait finds the button
// restored.
void CQFWaitBtn::run(CQFEvtLoop* loop)
{
    Show(true);
    CQFSyncObj::run(loop);
}

void CQFWaitBtn::exit(CQFEvtLoop* loop)
{
    Show(false);
    CQFSyncObj::exit(loop);
}

// The counter just grows; its readers take the remainder they need, one for the pictures and one
// for the dots.
void CQFWaitBtn::OnTick()
{
    ++m_frame;
    update();
}

// Outside a wait the plain button's painting is used. During one, the button's own icon is not
// drawn, since the animation takes its place.
void CQFWaitBtn::paintEvent(QPaintEvent* event)
{
    if (!m_waiting) {
        CQFPushBtn::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int s = PaintState();
    painter.setPen(QPen(frmColor(s), 1));
    painter.setBrush(bgColor(s));
    const QVector<int> radii = radius();
    const int r = radii.value(0, 0);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, radii.value(1, r));
    const QPixmap frame = currentPixmap();
    // Without a wait text the button keeps its usual label beside the animation.
    const QString label = m_waitText.isEmpty() ? text() : m_waitText;
    QString shown = label;
    int x = 6;
    if (!frame.isNull()) {
        const int textWidth = fontMetrics().horizontalAdvance(label);
        // Picture, a gap of 4 and label are centred together: in a button 120 wide with a 16-pixel
        // picture and a label of 60, x is (120 - 16 - 4 - 60) / 2 = 20 and the label starts at 40.
        x = (width() - frame.width() - 4 - textWidth) / 2;
        painter.drawPixmap(x, (height() - frame.height()) / 2, frame);
        x += frame.width() + 4;
    } else {
        // The number of dots changes every fourth tick, that is every 320 ms, and runs from 0 to
        // 3. At m_frame 13 it is 13 / 4 % 4 = 3, and at 16 it is 0 again.
        shown += QString((m_frame / 4) % 4, QLatin1Char('.'));
    }
    painter.setPen(textColor(s));
    painter.drawText(frame.isNull() ? rect() : QRect(x, 0, width() - x, height()),
                     (frame.isNull() ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter), shown);
    PaintFocusRing(this, painter);
}

// ---- CQFImageButton ----

CQFImageButton::CQFImageButton(const QStringList& pictures, int id, QWidget* parent)
    : QPushButton(parent), m_id(id)
{
    SetPictures(pictures);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setAutoDefault(false);
    // Qt emits released also when the pointer is dragged off a pressed button, so btn_released
    // does not by itself mean a completed click.
    connect(this, &QPushButton::released, this, [this] { emit btn_released(m_id); });
}

void CQFImageButton::keyPressEvent(QKeyEvent* event)
{
    if (!PressesFocusedButton(this, event)) {
        QPushButton::keyPressEvent(event);
    }
}

// The position in the list is the state the picture is for. A picture that fails to load keeps its
// place as a null pixmap, so that the later ones do not shift to the wrong state.
void CQFImageButton::SetPictures(const QStringList& pictures)
{
    m_pictures.clear();
    for (const QString& path : pictures) {
        m_pictures.append(QPixmap(path));
    }
    // sizeHint follows the first picture, so the layout must ask for it again.
    updateGeometry();
    update();
}

void CQFImageButton::enterEvent(QEvent* event)
{
    if (isEnabled()) {
        setState(STATE_HOVER);
    }
    QPushButton::enterEvent(event);
}

void CQFImageButton::leaveEvent(QEvent* event)
{
    if (isEnabled()) {
        setState(STATE_NORMAL);
    }
    QPushButton::leaveEvent(event);
}

void CQFImageButton::mousePressEvent(QMouseEvent* event)
{
    if (isEnabled()) {
        setState(STATE_PRESSED);
    }
    QPushButton::mousePressEvent(event);
}

void CQFImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (isEnabled()) {
        setState(rect().contains(event->pos()) ? STATE_HOVER : STATE_NORMAL);
    }
    QPushButton::mouseReleaseEvent(event);
}

void CQFImageButton::paintEvent(QPaintEvent*)
{
    if (m_pictures.isEmpty()) {
        return;
    }
    // Whether the button is disabled is read from the widget at each painting, whatever state is
    // stored.
    const int s = isEnabled() ? state() : STATE_DISABLED;
    QPixmap picture = m_pictures.value(s);
    // A state without a usable picture borrows the first one, so a single picture is enough for
    // all states.
    if (picture.isNull()) {
        picture = m_pictures.first();
    }
    QPainter painter(this);
    painter.drawPixmap((width() - picture.width()) / 2, (height() - picture.height()) / 2, picture);
    PaintFocusRing(this, painter);
}

// Without a usable first picture a small fixed size is given, so the button still takes up room in
// a layout.
QSize CQFImageButton::sizeHint() const
{
    if (!m_pictures.isEmpty() && !m_pictures.first().isNull()) {
        return m_pictures.first().size();
    }
    return QSize(20, 20);
}

// ---- CQFToolButton ----

CQFToolButton::CQFToolButton(const QStringList& pictures, const QString& text, int id, int align,
                             QWidget* parent)
    : QWidget(parent), m_pictures(pictures), m_text(text), m_id(id), m_align(align)
{
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the widget when the pointer enters or leaves, which the hover tint needs.
    setAttribute(Qt::WA_Hover);
    // A stop of Tab (a click leaves the focus where it was): Space or Enter then presses it.
    setFocusPolicy(Qt::TabFocus);
    // The widget paints its text itself, so a screen reader can learn it only from the accessible
    // name; setText keeps the two in step.
    setAccessibleName(text);
}

void CQFToolButton::setText(const QString& text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void CQFToolButton::SetTextShown(bool shown)
{
    if (m_textShown == shown) {
        return;
    }
    m_textShown = shown;
    updateGeometry();
    update();
}

// While the text is hidden the tooltip must name the button, so the text is put above the
// tooltip's own: "Save" with the tooltip "Ctrl+S" shows as two lines. In other cases Qt's usual
// tooltip handling applies.
bool CQFToolButton::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && !m_textShown && !m_text.isEmpty()) {
        const QString tip = toolTip().isEmpty() ? m_text : m_text + QLatin1Char('\n') + toolTip();
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

QString CQFToolButton::icon() const { return m_pictures.value(0); }

// The old menu is disconnected first, or its actions would go on emitting sigActionTriggered from
// this button. The menu is neither reparented nor deleted here. Null brings back sigClick as the
// result of a press.
void CQFToolButton::SetMenu(QMenu* menu)
{
    if (m_menu) {
        disconnect(m_menu, nullptr, this, nullptr);
    }
    m_menu = menu;
    if (m_menu) {
        connect(m_menu, &QMenu::triggered, this, &CQFToolButton::sigActionTriggered);
    }
    update();
}

QSize CQFToolButton::sizeHint() const { return SizeFor(m_textShown); }

// Gives the size for either setting of the text without changing the button. With a 24 x 24
// picture, text 40 wide and a font 16 high it is 40 x 38 without text, 56 x 54 with the text below
// and 84 x 34 with it beside.
QSize CQFToolButton::SizeFor(bool textShown) const
{
    const QPixmap picture(icon());
    if (!textShown) {
        return QSize(picture.width() + 16, picture.height() + 14);
    }
    const int textWidth = fontMetrics().horizontalAdvance(m_text);
    if (m_align == ALIGN_BELOW) {
        return QSize(qMax(picture.width(), textWidth) + 16, picture.height() + fontMetrics().height() + 14);
    }
    // The 20 is made up of the left margin of 8 and the gap of 4 that paintEvent uses, plus 8 on
    // the right; change them together.
    return QSize(picture.width() + textWidth + 20, qMax(picture.height(), fontMetrics().height()) + 10);
}

void CQFToolButton::enterEvent(QEvent* event)
{
    if (isEnabled()) {
        setState(STATE_HOVER);
    }
    QWidget::enterEvent(event);
}

void CQFToolButton::leaveEvent(QEvent* event)
{
    if (isEnabled()) {
        setState(STATE_NORMAL);
    }
    QWidget::leaveEvent(event);
}

void CQFToolButton::mousePressEvent(QMouseEvent* event)
{
    if (isEnabled() && event->button() == Qt::LeftButton) {
        setState(STATE_PRESSED);
    }
    QWidget::mousePressEvent(event);
}

// The press takes effect on release, and only inside the button, so dragging off cancels it. The
// state is set before Press(), since a slot may disable the button and that state must stand.
void CQFToolButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        return;
    }
    const bool inside = rect().contains(event->pos());
    setState(inside ? STATE_HOVER : STATE_NORMAL);
    if (inside) {
        Press();
    }
}

void CQFToolButton::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (isEnabled() && event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        Press();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Mouse and keyboard both end here. With a menu sigClick is not emitted; popup() returns at once,
// and the choice comes later as sigActionTriggered. The menu opens at the button's lower left
// corner.
void CQFToolButton::Press()
{
    if (m_menu) {
        m_menu->popup(mapToGlobal(QPoint(0, height())));
    } else {
        emit sigClick(m_id);
    }
}

void CQFToolButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        setState(isEnabled() ? STATE_NORMAL : STATE_DISABLED);
    }
    QWidget::changeEvent(event);
}

void CQFToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int s = isEnabled() ? state() : STATE_DISABLED;
    const QColor background = bgColor(s);
    // Hover and pressed use fixed tints and ignore bgColor. In the other states white, which is
    // also the default, counts as no background, so whatever lies behind the button shows through.
    if (s == STATE_HOVER || s == STATE_PRESSED) {
        painter.fillRect(rect(), s == STATE_HOVER ? QColor(237, 247, 248) : QColor(226, 242, 243));
    } else if (background != Qt::white) {
        painter.fillRect(rect(), background);
    }
    // The list holds paths by state. A missing entry or an unreadable file gives a null pixmap,
    // which leads to the first picture.
    QPixmap picture(m_pictures.value(s));
    if (picture.isNull()) {
        picture = QPixmap(icon());
        // Without a picture of its own for the state, a disabled button greys its picture as
        // it greys its text: a picture shown alone must tell too.
        if (s == STATE_DISABLED && !picture.isNull()) {
            // The style takes the colours for greying from the option's palette, so the option
            // must be filled from this widget first.
            QStyleOption option;
            option.initFrom(this);
            picture = style()->generatedIconPixmap(QIcon::Disabled, picture, &option);
        }
    }
    painter.setPen(textColor(s));
    if (!m_textShown) {
        if (!picture.isNull()) {
            painter.drawPixmap((width() - picture.width()) / 2, (height() - picture.height()) / 2, picture);
        }
    } else if (m_align == ALIGN_BELOW) {
        const int textHeight = fontMetrics().height();
        // Centres picture, gap and text as a block: in a height of 54 with a 24-pixel picture and
        // text 16 high, top is 5 and the text starts at 33. A null picture counts as 0 high.
        const int top = (height() - picture.height() - textHeight - 4) / 2;
        if (!picture.isNull()) {
            painter.drawPixmap((width() - picture.width()) / 2, top, picture);
        }
        painter.drawText(QRect(0, top + picture.height() + 4, width(), textHeight), Qt::AlignCenter, m_text);
    } else {
        int x = 8;
        if (!picture.isNull()) {
            painter.drawPixmap(x, (height() - picture.height()) / 2, picture);
            x += picture.width() + 4;
        }
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }
    PaintFocusRing(this, painter);
}

// ---- CQFLinkerButton ----

CQFLinkerButton::CQFLinkerButton(const QString& text, int type, int id, QWidget* parent)
    : QPushButton(text, parent), m_id(id)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // A stop of Tab, as a link of a page is (a click leaves the focus where it was): Space
    // then follows it.
    setFocusPolicy(Qt::TabFocus);
    setAutoDefault(false);
    const QString decoration = type == LINK_PLAIN ? QStringLiteral("none") : QStringLiteral("underline");
    // The style sheet replaces the native button look; without it a frame and padding would show
    // around the link. The first %1 takes the decoration chosen above.
    setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:#4baeb2;"
                                 "text-decoration:%1;text-align:left;padding:0px;}"
                                 "QPushButton:hover{color:#43a0a4;}"
                                 "QPushButton:disabled{color:#aaaaaa;}")
                      .arg(decoration));
    // Both overloads are emitted for each click, the one without an id first, so a receiver should
    // connect to only one of them. Enter arrives here as well, through click().
    connect(this, &QPushButton::clicked, this, [this] {
        emit sigLinkerClick();
        emit sigLinkerClick(m_id);
    });
}

void CQFLinkerButton::keyPressEvent(QKeyEvent* event)
{
    if (!PressesFocusedButton(this, event)) {
        QPushButton::keyPressEvent(event);
    }
}

// ---- CQFDropdownBtn ----

CQFDropdownBtn::CQFDropdownBtn(const QString& text, const QStringList& menuItems, int id, QWidget* parent)
    : QWidget(parent), m_id(id)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_button = new QPushButton(text, this);
    m_arrow = new QPushButton(QStringLiteral("\u25be"), this);
    m_arrow->setFixedWidth(24);
    m_button->setAutoDefault(false);
    m_arrow->setAutoDefault(false);
    m_menu = new QMenu(this);
    // The text button takes all spare width, while the arrow keeps its fixed 24 pixels.
    layout->addWidget(m_button, 1);
    layout->addWidget(m_arrow);
    // Must come after the menu and the arrow are created, since it uses both.
    SetMenuItems(menuItems);
    connect(m_button, &QPushButton::clicked, this, [this] { emit sigBtnClicked(m_id); });
    // The position is taken from the whole widget, so the menu lines up with the text button's
    // left edge rather than with the arrow.
    connect(m_arrow, &QPushButton::clicked, this,
            [this] { m_menu->popup(mapToGlobal(QPoint(0, height()))); });
}

// Replaces the whole menu. clear() deletes the actions the menu owns, and their connections go
// with them, so an old item cannot report an index. Each new action captures its position by
// value. An empty list hides the arrow, leaving a plain button.
void CQFDropdownBtn::SetMenuItems(const QStringList& items)
{
    m_menu->clear();
    for (int i = 0; i < items.size(); ++i) {
        QAction* action = m_menu->addAction(items[i]);
        connect(action, &QAction::triggered, this, [this, i] { emit sigMenuItemClicked(i); });
    }
    m_arrow->setVisible(!items.isEmpty());
}
