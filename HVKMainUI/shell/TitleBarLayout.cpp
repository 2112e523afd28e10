/*
 * Computes where the parts of a title bar go and which of them a point hits, without needing a
 * window. LayoutTitleBar places logo and title from the left and the buttons from the right;
 * HitTestTitleBar then reads those rectangles, so its point has to use the same coordinates.
 */
#include "TitleBarLayout.h"

QSize ScaledTitlePicture(const QSize& picture, double scale, int titleHeight)
{
    if (picture.isEmpty()) {
        return QSize();
    }
    QSize size(int(picture.width() * scale), int(picture.height() * scale));
    const int limit = titleHeight - 2;
    if (size.height() > limit && limit > 0) {
        // The huge width leaves the height to decide: in a bar of 32 pixels, a 40 x 40 picture
        // becomes 30 x 30.
        size = size.scaled(QSize(65535, limit), Qt::KeepAspectRatio);
    }
    return size;
}

TitleBarLayout LayoutTitleBar(const TitleBarInput& in)
{
    TitleBarLayout out;
    out.titleFontPixels = int(14 * in.scale);
    out.onlineFontPixels = int(12 * in.scale);
    out.onlineTextIndent = int(20 * in.scale);

    // Maximised, the window's border lies partly off the screen; the logo and title move
    // down with it while the buttons keep their place.
    const int shift = in.maximized ? in.frame / 2 - 1 : 0;
    int x = in.frame + 8;
    if (!in.logo.isEmpty()) {
        const QSize logo(int(in.logo.width() * in.scale), int(in.logo.height() * in.scale));
        out.logo = QRect(QPoint(x, (in.titleHeight - logo.height()) / 2 + shift), logo);
        x += logo.width() + 10;
    }
    if (in.withTitle) {
        out.title = QRect(x, shift, 65535, in.titleHeight);
    }

    const int right = in.width - in.frame - 8;
    int used = 0;
    for (int id = BASE_BTN_CLOSE; id >= BASE_BTN_ONLINE; --id) {
        if (id == BASE_BTN_ONLINE && !in.withOnline) {
            break;
        }
        const QSize size = ScaledTitlePicture(in.buttons.value(id), in.scale, in.titleHeight);
        if (!size.isEmpty()) {
            used += size.width();
            out.buttons.insert(id, QRect(QPoint(right - used, (in.titleHeight - size.height()) / 2), size));
        }
        // The gap is added even for a button without a picture. With width 800 and frame 8, right
        // is 784; two buttons 20 wide start at 764 and 729.
        used += 15;
    }
    return out;
}

int HitTestTitleBar(const TitleBarLayout& layout, const QPoint& point)
{
    for (int id = BASE_BTN_CLOSE; id >= BASE_BTN_ONLINE; --id) {
        auto it = layout.buttons.find(id);
        if (it != layout.buttons.end() && it->contains(point)) {
            return id;
        }
    }
    return layout.logo.contains(point) ? TITLE_HIT_LOGO : -1;
}
