// The frameless window base: where the title band puts its logo and buttons at each scale
// and edition, and what its buttons, F1 and double-clicks do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QtTest/QTest>

#include "BaseWin.h"
#include "TitleBarLayout.h"
#include "facelib/Util.h"
#include "hvkos/Registry.h"
#include "hvktest/GuiTest.h"

namespace {

TitleBarInput Input(double scale, bool maximized, bool online)
{
    TitleBarInput in;
    in.width = 1000;
    in.frame = int(4 * scale);
    in.titleHeight = in.frame + int(30 * scale);
    in.scale = scale;
    in.maximized = maximized;
    in.withOnline = online;
    in.logo = QSize(24, 24);
    in.withTitle = true;
    for (int id = 0; id <= 6; ++id) {
        in.buttons.insert(id, id == BASE_BTN_SEPARATOR ? QSize(2, 2) : QSize(28, 28));
    }
    return in;
}

class RecordingWin : public CBaseWin {
public:
    using CBaseWin::CBaseWin;
    int closes = 0;
    QList<int> commands;
    bool takeCommands = false;

protected:
    void OnClose() override { ++closes; }
    bool OnTitleCommand(int id) override
    {
        commands << id;
        return takeCommands;
    }
};

// A pointer move without a button (QTest's own does not reach the widget offscreen).
void MoveTo(QWidget* widget, const QPoint& point)
{
    QMouseEvent event(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

TEST(TitleBarLayout, TableOfEditionScaleAndMaximised)
{
    struct Case {
        bool online;
        double scale;
        bool maximized;
        int logoY;       // top of the logo
        int closeX;      // left edge of the close button
        int buttonSide;  // width and height of a 28-pixel button
        int leftmostId;
        int titleX;
    } cases[] = {
        // frame 4, title 34: right edge 1000 - 4 - 8 = 988.
        {false, 1.0, false, 5, 960, 28, BASE_BTN_MENU, 46},
        {true, 1.0, false, 5, 960, 28, BASE_BTN_ONLINE, 46},
        // Maximised: the logo and title move down by frame / 2 - 1 = 1, the buttons stay.
        {false, 1.0, true, 6, 960, 28, BASE_BTN_MENU, 46},
        {true, 1.0, true, 6, 960, 28, BASE_BTN_ONLINE, 46},
        // frame 6, title 51, logo 36: right edge 986, buttons 42.
        {false, 1.5, false, 7, 944, 42, BASE_BTN_MENU, 60},
        {true, 1.5, false, 7, 944, 42, BASE_BTN_ONLINE, 60},
        {false, 1.5, true, 9, 944, 42, BASE_BTN_MENU, 60},
        {true, 1.5, true, 9, 944, 42, BASE_BTN_ONLINE, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "online " << c.online << " scale " << c.scale << " max " << c.maximized);
        const TitleBarInput in = Input(c.scale, c.maximized, c.online);
        const TitleBarLayout layout = LayoutTitleBar(in);
        EXPECT_EQ(layout.logo.top(), c.logoY);
        EXPECT_EQ(layout.logo.left(), in.frame + 8);
        EXPECT_EQ(layout.title.left(), c.titleX);
        EXPECT_EQ(layout.titleFontPixels, int(14 * c.scale));
        const QRect close = layout.buttons.value(BASE_BTN_CLOSE);
        EXPECT_EQ(close.left(), c.closeX);
        EXPECT_EQ(close.size(), QSize(c.buttonSide, c.buttonSide));
        EXPECT_EQ(close.top(), (in.titleHeight - c.buttonSide) / 2);
        // Each button lies 15 pixels left of the one after it.
        EXPECT_EQ(layout.buttons.value(BASE_BTN_MAXIMIZE).right() + 1 + 15, close.left());
        EXPECT_EQ(layout.buttons.contains(BASE_BTN_ONLINE), c.online);
        int leftmost = -1;
        for (auto it = layout.buttons.cbegin(); it != layout.buttons.cend(); ++it) {
            if (leftmost < 0 || it.value().left() < layout.buttons.value(leftmost).left()) {
                leftmost = it.key();
            }
        }
        EXPECT_EQ(leftmost, c.leftmostId);
        // Hits: the close button, the logo, the band between them.
        EXPECT_EQ(HitTestTitleBar(layout, close.center()), BASE_BTN_CLOSE);
        EXPECT_EQ(HitTestTitleBar(layout, layout.logo.center()), TITLE_HIT_LOGO);
        EXPECT_EQ(HitTestTitleBar(layout, QPoint(500, 2)), -1);
        if (!c.online) {
            // Where the online button would be, nothing is hit.
            const QRect menu = layout.buttons.value(BASE_BTN_MENU);
            EXPECT_EQ(HitTestTitleBar(layout, menu.center() - QPoint(menu.width() + 15, 0)), -1);
        }
    }
}

TEST(TitleBarLayout, PicturesNeverTallerThanTheBandAndMissingOnesTakeNoWidth)
{
    // 1.5 times 40 would be 60; the band allows 34 - 2 = 32, aspect kept.
    EXPECT_EQ(ScaledTitlePicture(QSize(80, 40), 1.5, 34), QSize(64, 32));
    EXPECT_EQ(ScaledTitlePicture(QSize(28, 28), 1.5, 51), QSize(42, 42));
    TitleBarInput in = Input(1.0, false, false);
    const int helpLeft = LayoutTitleBar(in).buttons.value(BASE_BTN_HELP).left();
    in.buttons[BASE_BTN_MINIMIZE] = QSize();
    const TitleBarLayout layout = LayoutTitleBar(in);
    EXPECT_FALSE(layout.buttons.contains(BASE_BTN_MINIMIZE));
    EXPECT_EQ(layout.buttons.value(BASE_BTN_HELP).left(), helpLeft + 28);
}

TEST(BaseWin, TitleButtonsF1AndDoubleClicks)
{
    RecordingWin win;
    win.resize(900, 600);
    win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    const TitleBarLayout layout = win.CurrentLayout();
    ASSERT_TRUE(layout.buttons.contains(BASE_BTN_MINIMIZE));
    ASSERT_FALSE(layout.buttons.contains(BASE_BTN_ONLINE));

    // Hover shows one button's hover state; pressing shows the pressed state.
    MoveTo(&win, layout.buttons.value(BASE_BTN_HELP).center());
    EXPECT_EQ(win.ButtonState(BASE_BTN_HELP), 1);
    EXPECT_EQ(win.ButtonState(BASE_BTN_CLOSE), 0);
    QTest::mousePress(&win, Qt::LeftButton, {}, layout.buttons.value(BASE_BTN_CLOSE).center());
    EXPECT_EQ(win.ButtonState(BASE_BTN_CLOSE), 2);
    EXPECT_EQ(win.ButtonState(BASE_BTN_HELP), 0);
    QTest::mouseRelease(&win, Qt::LeftButton, {}, layout.buttons.value(BASE_BTN_CLOSE).center());
    EXPECT_EQ(win.closes, 1);
    EXPECT_EQ(win.ButtonState(BASE_BTN_CLOSE), 0);

    // Maximise, then restore through the same button.
    if (hvktest::ScreenshotRun()) {
        EXPECT_TRUE(hvktest::SaveScreenshot(&win, "base-window-title-maximise"));
    }
    hvktest::UserClick(&win, layout.buttons.value(BASE_BTN_MAXIMIZE).center());
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return win.isMaximized(); }, 3000));
    if (hvktest::ScreenshotRun()) {
        MoveTo(&win, QPoint(win.width() / 2, win.height() / 2));
        EXPECT_TRUE(hvktest::SaveScreenshot(&win, "base-window-title-restore"));
    }
    hvktest::UserClick(&win, win.CurrentLayout().buttons.value(BASE_BTN_MAXIMIZE).center());
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return !win.isMaximized(); }, 3000));

    // The help and menu buttons do nothing of their own; a subclass may take any command.
    win.commands.clear();
    hvktest::UserClick(&win, win.CurrentLayout().buttons.value(BASE_BTN_HELP).center());
    EXPECT_EQ(win.commands, QList<int>{BASE_BTN_HELP});
    win.takeCommands = true;
    hvktest::UserClick(&win, win.CurrentLayout().buttons.value(BASE_BTN_CLOSE).center());
    EXPECT_EQ(win.closes, 1);
    win.takeCommands = false;

    // F1 is the help command.
    win.commands.clear();
    hvktest::UserKey(&win, Qt::Key_F1);
    EXPECT_EQ(win.commands, QList<int>{BASE_BTN_HELP});

    // A double-click on the band maximises and restores; on the logo it closes.
    const QPoint band(win.width() / 2, win.TitleHeight() / 2);
    hvktest::UserDoubleClick(&win, band);
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return win.isMaximized(); }, 3000));
    hvktest::UserDoubleClick(&win, band);
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return !win.isMaximized(); }, 3000));
    EXPECT_EQ(win.closes, 1);
    hvktest::UserDoubleClick(&win, win.CurrentLayout().logo.center());
    EXPECT_EQ(win.closes, 2);

    // A close from the window system goes through OnClose and leaves the window alive.
    win.close();
    EXPECT_EQ(win.closes, 3);

    // Minimise.
    hvktest::UserClick(&win, win.CurrentLayout().buttons.value(BASE_BTN_MINIMIZE).center());
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return win.isMinimized(); }, 3000));
}

TEST(BaseWin, PaintsTheBandAndScalesByTheScreen)
{
    CBaseWin::SetScaleForTests(1.5);
    {
        CBaseWin win;
        EXPECT_EQ(win.FrameWidth(), 6);
        EXPECT_EQ(win.TitleHeight(), 51);
        EXPECT_EQ(win.CurrentLayout().titleFontPixels, 21);
    }
    CBaseWin::SetScaleForTests(0);
    CBaseWin win;
    win.resize(700, 500);
    EXPECT_DOUBLE_EQ(win.Scale(), 1.0);
    EXPECT_EQ(hvktest::PixelAt(&win, QPoint(win.width() / 2, win.TitleHeight() / 2)), QColor(60, 67, 75));
    EXPECT_EQ(hvktest::PixelAt(&win, QPoint(win.width() / 2, win.height() / 2)), QColor(Qt::white));
    EXPECT_EQ(hvktest::PixelAt(&win, QPoint(win.FrameWidth() - 1, win.height() / 2)), QColor(67, 67, 67));
    EXPECT_FALSE(win.windowTitle().isEmpty());
    EXPECT_TRUE(win.windowFlags() & Qt::FramelessWindowHint);
}
