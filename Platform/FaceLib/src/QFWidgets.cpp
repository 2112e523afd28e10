/*
 * Thin Qt widgets that put colour, font, packing, link and hover handling behind short setters.
 * The setters store into a palette, a font or a member, and painting reads it back later. The box
 * wraps a QBoxLayout and can pad what is packed into it. The link label parses its own text to
 * find a link the keyboard can follow. The state widgets share one process-wide pointer to
 * whichever of them has the hover, and their enter, leave and activation handlers use DropHover to
 * take it away. As with other widgets, all of this belongs to the GUI thread.
 */
#include "facelib/QFWidgets.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPixmap>
#include <QSpacerItem>
#include <QSplitterHandle>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QtMath>

// ---- CQFWidget ----

CQFWidget::CQFWidget(QWidget* parent) : QWidget(parent) {}

// An invalid colour switches the fill off again, since paintEvent tests for it.
void CQFWidget::SetBgColor(const QColor& colour)
{
    m_background = colour;
    update();
}

void CQFWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_background.isValid()) {
        painter.fillRect(rect(), m_background);
    }
    // A plain QWidget subclass shows its style sheet only if paintEvent draws PE_Widget itself. It
    // comes after the fill, so a style sheet background lies over m_background.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// ---- CQFLabel ----

CQFLabel::CQFLabel(QWidget* parent) : QLabel(parent) {}

CQFLabel::CQFLabel(const QString& text, const QColor& colour, int pixelSize, QWidget* parent)
    : QLabel(text, parent)
{
    SetTextColor(colour);
    SetPixelSize(pixelSize);
}

void CQFLabel::SetTextColor(const QColor& colour)
{
    // An invalid colour keeps the current one, so a caller of the constructor can pass QColor() to
    // leave the inherited text colour alone.
    if (!colour.isValid()) {
        return;
    }
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    setPalette(palette);
}

void CQFLabel::SetPixelSize(int pixelSize)
{
    // QFont accepts only sizes above zero; anything else leaves the font as it is.
    if (pixelSize <= 0) {
        return;
    }
    QFont font = this->font();
    font.setPixelSize(pixelSize);
    setFont(font);
}

// ---- CQFLine ----

CQFLine::CQFLine(bool horizontal, const QColor& colour, QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    if (horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    // The line is nothing but its background: without auto-fill the Window colour set by SetColor
    // would not be painted.
    setAutoFillBackground(true);
    SetColor(colour);
}

void CQFLine::SetColor(const QColor& colour)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colour);
    setPalette(palette);
}

// ---- CQFImage ----

CQFImage::CQFImage(const QString& path, QWidget* parent) : QLabel(parent) { SetImage(path); }

void CQFImage::SetImage(const QString& path)
{
    // The path is kept even when the picture cannot be loaded; the label then holds a null pixmap
    // and shows nothing.
    m_path = path;
    setPixmap(path.isEmpty() ? QPixmap() : QPixmap(path));
}

// ---- CQFBox ----

CQFBox::CQFBox(bool vertical, bool drawFrame, QWidget* parent)
    : QWidget(parent), m_vertical(vertical), m_drawFrame(drawFrame)
{
    m_layout = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

// Padding goes on both sides along the box's direction, so with the default spacing of 0 two
// neighbours packed with padding 5 stand 10 pixels apart. A null widget is ignored, padding
// included.
void CQFBox::PackStart(QWidget* widget, bool expand, bool fill, int padding)
{
    if (!widget) {
        return;
    }
    if (padding > 0) {
        m_layout->addSpacing(padding);
    }
    Qt::Alignment alignment;
    // Without fill the widget keeps its preferred size along the box only. In a vertical box it
    // sits at the top of its cell but still takes the full width.
    if (!fill) {
        alignment = m_vertical ? Qt::AlignTop : Qt::AlignLeft;
    }
    m_layout->addWidget(widget, expand ? 1 : 0, alignment);
    if (padding > 0) {
        m_layout->addSpacing(padding);
    }
}

void CQFBox::PackStart(QLayout* layout, bool expand, int padding)
{
    if (!layout) {
        return;
    }
    if (padding > 0) {
        m_layout->addSpacing(padding);
    }
    m_layout->addLayout(layout, expand ? 1 : 0);
    if (padding > 0) {
        m_layout->addSpacing(padding);
    }
}

// The layout takes ownership of the item, so the caller must not delete it or add it elsewhere.
void CQFBox::AddSpacerItem(QSpacerItem* item)
{
    if (item) {
        m_layout->addSpacerItem(item);
    }
}

void CQFBox::AddStretch(int stretch) { m_layout->addStretch(stretch); }

void CQFBox::SetSpacing(int spacing) { m_layout->setSpacing(spacing); }

void CQFBox::SetBorderWidth(int width) { m_layout->setContentsMargins(width, width, width, width); }

void CQFBox::SetBorderWidth(int left, int top, int right, int bottom)
{
    m_layout->setContentsMargins(left, top, right, bottom);
}

void CQFBox::SetFrameColor(const QColor& colour)
{
    m_frameColour = colour;
    update();
}

void CQFBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    if (m_drawFrame) {
        painter.setPen(m_frameColour);
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size. For a widget
        // 100 wide the rectangle is 99, which covers columns 0 to 99; the full rect would lose its
        // right and bottom edges.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// ---- CQFScrollWnd ----

CQFScrollWnd::CQFScrollWnd(QWidget* parent) : QScrollArea(parent)
{
    // The inner widget follows the size of the view instead of staying at its own.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Its controls take the focus, and the area scrolls to the one that has it; the area
    // itself would be a stop of Tab that shows nothing.
    setFocusPolicy(Qt::NoFocus);
}

// ---- CQFLinkLabel ----

CQFLinkLabel::CQFLinkLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    SetLinkText(text);
}

// Change the text through this method rather than setText: m_link and the focus policy are worked
// out here and would otherwise still belong to the old text.
void CQFLinkLabel::SetLinkText(const QString& text)
{
    setText(text);
    QTextDocument document;
    document.setHtml(text);
    m_link.clear();
    // Walks the text fragment by fragment and stops at the first anchor with a non-empty address.
    // With several links the keys reach only that first one; the mouse reaches them all.
    for (QTextBlock block = document.begin(); block.isValid() && m_link.isEmpty(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd() && m_link.isEmpty(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            m_link = format.isAnchor() ? format.anchorHref() : QString();
        }
    }
    // The mouse follows the link as in any label; the keys are the label's own.
    const Qt::TextInteractionFlags flags =
        (textInteractionFlags() | Qt::LinksAccessibleByMouse) & ~Qt::LinksAccessibleByKeyboard;
    setTextInteractionFlags(flags);
    // Must follow setTextInteractionFlags, which sets a focus policy of its own. A text without a
    // link is no stop of Tab.
    setFocusPolicy(!m_link.isEmpty()                         ? Qt::StrongFocus
                   : (flags & Qt::TextSelectableByMouse) ? Qt::ClickFocus
                                                         : Qt::NoFocus);
}

// QLabel would move Tab among the links inside its text. The label counts as one stop here, so
// QLabel's version is skipped.
bool CQFLinkLabel::focusNextPrevChild(bool next) { return QWidget::focusNextPrevChild(next); }

void CQFLinkLabel::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // The Enter key of the number pad carries KeypadModifier, so that one is let through; with
    // Ctrl, Shift or Alt the key goes on to QLabel.
    if (!m_link.isEmpty() && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        // Accepting keeps the key from travelling up to a dialog, where Enter would press the
        // default button.
        event->accept();
        emit linkActivated(m_link);
        return;
    }
    QLabel::keyPressEvent(event);
}

void CQFLinkLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus() || m_link.isEmpty()) {
        return;
    }
    // A dotted frame round the text, where the label's alignment puts it.
    QTextDocument document;
    // The label does not expose its own layout, so the text is laid out again with the same font
    // and width to measure it. An ideal width of 80.4 in a contents width of 200 becomes 81;
    // longer text is capped at the contents rect.
    document.setDefaultFont(font());
    document.setHtml(text());
    document.setTextWidth(contentsRect().width());
    const QSize size(qMin(qCeil(document.idealWidth()), contentsRect().width()),
                     qMin(qCeil(document.size().height()), contentsRect().height()));
    const QRect place = QStyle::alignedRect(layoutDirection(), alignment(), size, contentsRect());
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Link), 1, Qt::DotLine));
    painter.drawRect(place.adjusted(0, 0, -1, -1));
}

// ---- CQFSplitter ----

CQFSplitter::CQFSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    setHandleWidth(1);
    // Dragging the handle stops at a child's minimum size instead of folding it away.
    setChildrenCollapsible(false);
    setStyleSheet(QStringLiteral("QSplitter::handle{background-color:#dddddd;}"));
}

// ---- CQFStateWidget ----

CQFStateWidget::CQFStateWidget(QWidget* parent) : QWidget(parent)
{
    // The STATE_ values are the indexes of this array, which paintEvent reads with m_state.
    m_colours[STATE_NORMAL] = Qt::white;
    m_colours[STATE_HOVER] = QColor(237, 247, 248);
    m_colours[STATE_SELECTED] = QColor(226, 242, 243);
    m_colours[STATE_DISABLED] = QColor(245, 245, 245);
    setAttribute(Qt::WA_Hover);
}

void CQFStateWidget::SetState(int state)
{
    // This check keeps m_state within m_colours; other values are dropped without a repaint.
    if (state < STATE_NORMAL || state > STATE_DISABLED) {
        return;
    }
    m_state = state;
    update();
}

// A disabled widget only remembers the selection in m_selected and keeps its disabled look.
void CQFStateWidget::SetSelected(bool selected)
{
    m_selected = selected;
    if (m_state != STATE_DISABLED) {
        m_state = selected ? STATE_SELECTED : STATE_NORMAL;
    }
    update();
}

void CQFStateWidget::SetStateColors(const QColor& normal, const QColor& hover, const QColor& selected,
                                    const QColor& disabled)
{
    m_colours[STATE_NORMAL] = normal;
    m_colours[STATE_HOVER] = hover;
    m_colours[STATE_SELECTED] = selected;
    m_colours[STATE_DISABLED] = disabled;
    update();
}

void CQFStateWidget::paintEvent(QPaintEvent*)
{
    // The hook runs before the fill, which therefore lies over anything it paints.
    OnExpose();
    QPainter painter(this);
    painter.fillRect(rect(), m_colours[m_state]);
}

namespace {

// The one widget that shows the pointer over it. A leave can get lost (a modal window that
// opened under the pointer, a list that scrolled beneath it), so entering another widget, or
// the window coming back with the pointer elsewhere, takes the hover from it.
QPointer<CQFStateWidget>& HoveredStateWidget()
{
    // QPointer turns null when the widget is destroyed, so no destructor has to clear it.
    static QPointer<CQFStateWidget> hovered;
    return hovered;
}

}  // namespace

void CQFStateWidget::enterEvent(QEvent* event)
{
    QPointer<CQFStateWidget>& hovered = HoveredStateWidget();
    // Moving from A to B without a leave for A still resets A here, before B takes the pointer
    // over.
    if (hovered && hovered != this) {
        hovered->DropHover();
    }
    hovered = this;
    // Only the normal state changes to hover; selected and disabled widgets keep their colour,
    // though onEnter runs for them too.
    if (m_state == STATE_NORMAL) {
        SetState(STATE_HOVER);
    }
    onEnter();
    QWidget::enterEvent(event);
}

void CQFStateWidget::leaveEvent(QEvent* event)
{
    DropHover();
    QWidget::leaveEvent(event);
}

// Safe to repeat: a late leave for A after B was entered finds another owner and does not clear
// it. onLeave runs on every call, so it can come twice for one enter and overrides must bear that.
void CQFStateWidget::DropHover()
{
    if (HoveredStateWidget() == this) {
        HoveredStateWidget() = nullptr;
    }
    if (m_state == STATE_HOVER) {
        SetState(m_selected ? STATE_SELECTED : STATE_NORMAL);
    }
    onLeave();
}

void CQFStateWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && HoveredStateWidget() == this &&
        !rect().contains(mapFromGlobal(QCursor::pos()))) {
        DropHover();
    }
    QWidget::changeEvent(event);
}

void CQFStateWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that took the press. Dragging off before letting go
    // therefore cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_state != STATE_DISABLED) {
        emit sigClicked();
    }
    QWidget::mouseReleaseEvent(event);
}
