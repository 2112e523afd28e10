// Where the frameless main window draws its logo, title and title buttons. A function of
// the window's measures and the pictures' sizes only, so the painting and the hit test of
// the window use one answer.
#pragma once

#include <QMap>
#include <QRect>
#include <QSize>

// Title buttons, laid out from the right edge leftwards: 6, 5, … 0.
enum BaseTitleButton {
    BASE_BTN_ONLINE = 0, // regional edition only
    BASE_BTN_MENU = 1,
    BASE_BTN_HELP = 2,
    BASE_BTN_SEPARATOR = 3,
    BASE_BTN_MINIMIZE = 4,
    BASE_BTN_MAXIMIZE = 5,
    BASE_BTN_CLOSE = 6,
};
// What the hit test answers for the logo.
constexpr int TITLE_HIT_LOGO = 8;

struct TitleBarInput {
    int width = 0;       // of the whole window
    int frame = 0;       // border on every side
    int titleHeight = 0; // frame included
    double scale = 1.0;  // logical DPI / 96
    bool maximized = false;
    bool withOnline = false;    // the online-service button exists
    QSize logo;                 // unscaled; empty: no logo
    bool withTitle = false;     // a title text follows the logo
    QMap<int, QSize> buttons;   // unscaled picture of each id; empty: takes no width
};

struct TitleBarLayout {
    QRect logo;              // empty without a logo
    QRect title;             // where the title text is drawn
    QMap<int, QRect> buttons; // ids that take a place
    int titleFontPixels = 14;
    int onlineFontPixels = 12;
    int onlineTextIndent = 20;
};

// The picture size after scaling: by the scale (aspect ignored), then, when taller than
// titleHeight - 2, down to that height (aspect kept).
QSize ScaledTitlePicture(const QSize& picture, double scale, int titleHeight);
TitleBarLayout LayoutTitleBar(const TitleBarInput& input);
// The id of the button under a point (window coordinates), ids 6 down to 0; else 8 when it
// lies on the logo; else -1.
int HitTestTitleBar(const TitleBarLayout& layout, const QPoint& point);
