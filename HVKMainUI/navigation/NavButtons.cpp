/*
 * Paints the two navigation buttons and holds the little state they add to their base classes.
 * Each paintEvent asks PaintIndex for a state index, which starts from the shared PointerIndex
 * rule, and uses it to look up frame, background and text colours. The setters only store a value
 * and call update(), so a change becomes visible at the next paint. In CExpandBtn a click runs
 * onExpand, while the wait state of the base class decides whether the animation or the arrow is
 * drawn. Each way out of a paintEvent draws the focus ring last, on top of the content.
 */
#include "NavButtons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextOption>

#include "UIPublic.h"
#include "facelib/Util.h"

namespace {

// Serves both as the fixed height and as the height of the size hint, so the two cannot disagree.
constexpr int kButtonHeight = 44;

// CAddBtn: the margins left out of the painted box (left, top, right, bottom).
constexpr int kAddLeft = 20, kAddTop = 5, kAddRight = 20, kAddBottom = 5;
// Pen width and also the inset of the painted rectangle, which keeps the dashed stroke inside the
// box.
constexpr int kAddFrameWidth = 1;
// Counted into the content width, so icon and caption are centred as one block.
constexpr int kIconGap = 2;

// CExpandBtn.
constexpr int kExpandSide = 24;
constexpr int kPictureGap = 5;
constexpr int kArrowInset = 10;

// The lists are in state order, index 0 to 3, so the position of a colour decides when it is used.
QVector<QColor> Colours(std::initializer_list<QColor> colours) { return QVector<QColor>(colours); }

// Lines break between words; a word is split only when it does not fit on a line by itself.
void DrawWrapped(QPainter& painter, const QRectF& box, const QString& text, Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter.drawText(box, text, option);
}

// The pointer state, then checked, then disabled (the selection is the caller's).
int PointerIndex(const QPushButton& button, const CBtnObj& object)
{
    // The order sets the priority: a disabled button stays 3 even when checked, and a checked one
    // gives 1 whatever the pointer does, pressing included.
    if (!button.isEnabled()) {
        return CBtnObj::STATE_DISABLED;
    }
    if (button.isChecked()) {
        return CBtnObj::STATE_HOVER;
    }
    return object.state();
}

}  // namespace

// ---- CAddBtn ----

CAddBtn::CAddBtn(QWidget* parent) : CQFPushBtn(parent) { ApplyLook(); }

CAddBtn::CAddBtn(const QString& text, QWidget* parent) : CQFPushBtn(text, parent) { ApplyLook(); }

QSize CAddBtn::sizeHint() const { return QSize(CQFPushBtn::sizeHint().width(), kButtonHeight); }

void CAddBtn::ApplyLook()
{
    setFixedHeight(kButtonHeight);
    m_fontPixelSize = 16;
    setTextColor(Colours({QColor(153, 153, 153), QColor(153, 153, 153), QColor(153, 153, 153), QColor(153, 153, 153)}));
    setFrmColor(Colours({QColor(221, 221, 221), QColor(75, 174, 178), QColor(153, 153, 153), QColor(153, 153, 153)}));
    setBgColor(Colours({QColor(255, 255, 255), QColor(237, 247, 248), QColor(226, 242, 243), QColor(255, 255, 255)}));
    SetIconFile(Util::getResFullPath(QStringLiteral("../res/addNewIcon.png")));
}

void CAddBtn::SetIconFile(const QString& path)
{
    const QPixmap picture = path.isEmpty() ? QPixmap() : QPixmap(path);
    if (picture.isNull()) {
        setIcon(QIcon());
        return;
    }
    setIcon(QIcon(picture));
    // The icon size must follow the picture, because QIcon scales a pixmap down to the size asked
    // for and a larger picture would shrink.
    setIconSize(picture.size());
}

void CAddBtn::SetFontPixelSize(int pixelSize)
{
    // The size is applied to a copy of the font in paintEvent, so a repaint is enough; font()
    // itself stays as it was.
    m_fontPixelSize = pixelSize;
    update();
}

int CAddBtn::PaintIndex() const { return PointerIndex(*this, *this); }

void CAddBtn::paintEvent(QPaintEvent*)
{
    if (!isEnabled()) {
        setState(STATE_DISABLED);
    }
    const int index = PaintIndex();
    QPainter painter(this);

    QColor frame = frmColor(index);
    // Without a caption the dashed frame turns fully transparent, but the background is still
    // filled.
    if (text().isEmpty()) {
        frame.setAlpha(0);
    }
    QPen pen(frame, kAddFrameWidth, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(QBrush(bgColor(index), Qt::SolidPattern));

    // A button 200 by 44 gets a box of 160 by 34 at (20, 5).
    const QRect box = rect().adjusted(kAddLeft, kAddTop, -kAddRight, -kAddBottom);
    const QRect inner = box.adjusted(kAddFrameWidth, kAddFrameWidth, -kAddFrameWidth, -kAddFrameWidth);
    const QVector<int> radii = radius();
    if (!radii.isEmpty() && radii[0] != 0) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The second radius is optional and falls back to the first. Antialiasing is on only for
        // the rounded shape, so the text and icon that follow are drawn with the earlier setting.
        painter.drawRoundedRect(inner, radii[0], radii.value(1, radii[0]));
        painter.setRenderHint(QPainter::Antialiasing, false);
    } else {
        painter.drawRect(inner);
    }

    QFont textFont = font();
    textFont.setPixelSize(m_fontPixelSize);
    painter.setFont(textFont);
    const QSize textSize = QFontMetrics(textFont).size(Qt::TextSingleLine, text());
    const QPixmap picture = icon().isNull() ? QPixmap() : icon().pixmap(iconSize(), iconMode());
    int contentWidth = textSize.width();
    int contentHeight = textSize.height();
    if (!picture.isNull()) {
        contentWidth += picture.width() + kIconGap;
        contentHeight = qMax(contentHeight, picture.height());
    }
    int x = box.left() + (box.width() - contentWidth) / 2;
    // Adding kAddBottom places the icon slightly below the middle, and the caption takes the shift
    // back further down. With content 18 high, y is 5 + (34 + 5 - 18) / 2 = 15; the caption starts
    // at 15 - 5 / 2 = 13, the exact middle of the box.
    const int y = box.top() + (box.height() + kAddBottom - contentHeight) / 2;
    if (!picture.isNull()) {
        // An icon alone is centred in the box by its own size, without the downward shift used
        // beside a caption.
        if (text().isEmpty()) {
            painter.drawPixmap(box.left() + (box.width() - picture.width()) / 2,
                               box.top() + (box.height() - picture.height()) / 2, picture);
            PaintFocusRing(this, painter);
            return;
        }
        painter.drawPixmap(x, y, picture);
        x += picture.width() + kIconGap;
    }
    painter.setPen(textColor(index));
    DrawWrapped(painter, QRectF(x, y - kAddBottom / 2, contentWidth, contentHeight), text(),
                Qt::AlignLeft | Qt::AlignVCenter);
    PaintFocusRing(this, painter);
}

// ---- CExpandBtn ----

CExpandBtn::CExpandBtn(const QString& text, const QStringList& statePictures, QWidget* parent)
    : CQFWaitBtn(QList<QPixmap>(), text, text, parent, false), m_statePictures(statePictures)
{
    // The wait shows the console's loading animation in place of the arrow, each picture
    // read when it is first shown (most waits end before the second).
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    SetFramePaths(shared->GetLoadingFrames());
    setFixedHeight(kButtonHeight);
    setTextColor(Colours({QColor(51, 51, 51), QColor(75, 174, 179), QColor(255, 255, 255), QColor(153, 153, 153)}));
    // All four frame colours have alpha 0, so the outline drawn in paintEvent leaves no visible
    // trace.
    setFrmColor(Colours({QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), QColor(0, 0, 0, 0)}));
    setBgColor(Colours({QColor(235, 235, 235), QColor(235, 235, 235), QColor(75, 174, 179), QColor(235, 235, 235)}));
    // Connected during construction, so the state has already flipped when a directly connected
    // handler added later by a page reads IsExpanded.
    connect(this, &QPushButton::clicked, this, &CExpandBtn::onExpand);
}

void CExpandBtn::onExpand()
{
    // Flips on every click, even when the section cannot expand; IsExpanded and the arrow also
    // test m_expandable, which hides that.
    m_expanded = !m_expanded;
    update();
}

void CExpandBtn::SetExpandable(bool expandable)
{
    m_expandable = expandable;
    update();
}

void CExpandBtn::SetExpanded(bool expanded)
{
    m_expanded = expanded;
    update();
}

void CExpandBtn::SetSelected(bool selected)
{
    m_selected = selected;
    update();
}

int CExpandBtn::PaintIndex() const
{
    const int index = PointerIndex(*this, *this);
    // Selection outranks hover and checked but not disabled: a selected header under the pointer
    // gives 2, a disabled one 3.
    if (index != STATE_DISABLED && m_selected) {
        return STATE_PRESSED;
    }
    return index;
}

QRect CExpandBtn::ArrowRect() const
{
    // The picture must be chosen as in paintEvent, since its size sets the position. In a button
    // 200 by 44, an arrow of 12 by 8 lands at (178, 18).
    const QPixmap arrow(Util::getResFullPath(m_expanded ? QStringLiteral("../res/icon_arrowup.png")
                                                        : QStringLiteral("../res/icon_arrowdown.png")));
    return QRect(width() - kArrowInset - arrow.width(), (height() - arrow.height()) / 2, arrow.width(),
                 arrow.height());
}

QSize CExpandBtn::sizeHint() const { return QSize(CQFWaitBtn::sizeHint().width(), kButtonHeight); }

void CExpandBtn::paintEvent(QPaintEvent*)
{
    if (!isEnabled()) {
        setState(STATE_DISABLED);
    }
    const int index = PaintIndex();
    QPainter painter(this);
    QColor frame = frmColor(index);
    if (text().isEmpty()) {
        frame.setAlpha(0);
    }
    painter.fillRect(rect(), bgColor(index));
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the rectangle's size, so the last row and
    // column are taken off.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    QRect box = rect().adjusted(kExpandSide, 0, -kExpandSide, 0);
    if (!m_statePictures.isEmpty()) {
        const QPixmap picture(m_statePictures.value(index, m_statePictures.first()));
        if (!picture.isNull()) {
            painter.drawPixmap(box.left(), box.top() + (box.height() - picture.height()) / 2, picture);
            // The caption moves right only when a picture was really drawn: with one 16 wide it
            // starts at 24 + 16 + 5 = 45, otherwise at 24.
            box.setLeft(box.left() + picture.width() + kPictureGap);
        }
    }
    painter.setPen(textColor(index));
    DrawWrapped(painter, box, text(), Qt::AlignLeft | Qt::AlignVCenter);

    if (isWaitting()) {
        const QPixmap frameNow = currentPixmap();
        if (!frameNow.isNull()) {
            // QRect::right() is the last pixel inside, hence the + 1. At width 200 the box ends at
            // 175, and a frame 20 wide starts at 156.
            painter.drawPixmap(box.right() + 1 - frameNow.width(), box.top() + (box.height() - frameNow.height()) / 2,
                               frameNow);
        }
        PaintFocusRing(this, painter);
        // Leaving here keeps the arrow away for the whole wait, even while there is no frame to
        // show.
        return;
    }
    if (m_expandable) {
        const QPixmap arrow(Util::getResFullPath(m_expanded ? QStringLiteral("../res/icon_arrowup.png")
                                                            : QStringLiteral("../res/icon_arrowdown.png")));
        if (!arrow.isNull()) {
            painter.drawPixmap(ArrowRect().topLeft(), arrow);
        }
    }
    PaintFocusRing(this, painter);
}
