// The navigation's painted buttons: colours by state at probe points, the section picture,
// the arrow and the wait animation that takes its place.
#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <thread>

#include "AsynExec.h"
#include "NavButtons.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

namespace {

// The position in the list is the state: the cases below expect the first picture at rest, the
// second for hover and checked, the third for selected. The fourth repeats the first, and the
// disabled case expects that picture's colour.
QStringList SectionPictures()
{
    return {Util::getResFullPath(QStringLiteral("../res/icon_group.png")),
            Util::getResFullPath(QStringLiteral("../res/icon_group_hover.png")),
            Util::getResFullPath(QStringLiteral("../res/icon_group_press.png")),
            Util::getResFullPath(QStringLiteral("../res/icon_group.png"))};
}

// Pixels of the image inside area that differ from the background colour.
int Marked(const QImage& image, const QRect& area, const QColor& background)
{
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the area, hence <=.
    // QRect(21, 6, 78, 1) covers x 21 to 98 in row 6 alone. The area must lie inside the image:
    // outside it pixelColor gives an invalid colour, which would count as marked.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) != background) {
                ++count;
            }
        }
    }
    return count;
}

// Looks for one exact match and stops there. The blended edge pixels of text and pictures do not
// count, so a hit needs a fully covered pixel, and the probed area has to be large enough to
// contain one.
bool Holds(const QImage& image, const QRect& area, const QColor& colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) == colour) {
                return true;
            }
        }
    }
    return false;
}

// A worker that waits until it is let go.
struct Blocker {
    // Atomic because the GUI thread sets it while the worker polls it.
    std::atomic<bool> go{false};
    RESULT64 Run()
    {
        while (!go) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
};

}  // namespace

TEST(NavButtons, ExpandableFlagAndToggling)
{
    CExpandBtn logs(QStringLiteral("LOGS"), SectionPictures());
    logs.SetExpandable(false);
    logs.show();
    // Clicked twice: a toggle that ignored the flag would read expanded after the first click and
    // collapsed again after the second, so each click is checked on its own.
    hvktest::UserClick(&logs);
    EXPECT_FALSE(logs.IsExpanded());
    hvktest::UserClick(&logs);
    EXPECT_FALSE(logs.IsExpanded()) << "a section that cannot expand never reads expanded";

    CExpandBtn groups(QStringLiteral("GROUPS"), SectionPictures());
    groups.show();
    EXPECT_FALSE(groups.IsExpanded());
    hvktest::UserClick(&groups);
    EXPECT_TRUE(groups.IsExpanded());
    hvktest::UserClick(&groups);
    EXPECT_FALSE(groups.IsExpanded());
    EXPECT_EQ(groups.height(), 44);
}

TEST(NavButtons, SectionColoursPicturesAndArrow)
{
    const QColor grey(235, 235, 235), accent(75, 174, 179);
    struct Case {
        const char* name;
        std::function<void(CExpandBtn&)> set;
        QColor background, text;
        QColor picture;  // the colour the state picture is drawn in
    } cases[] = {
        {"normal", [](CExpandBtn&) {}, grey, QColor(51, 51, 51), QColor(0x5b, 0x6b, 0x7f)},
        {"hover", [](CExpandBtn& b) { b.setState(CBtnObj::STATE_HOVER); }, grey, accent, QColor(0x2d, 0x8c, 0xf0)},
        {"selected", [](CExpandBtn& b) { b.SetSelected(true); }, accent, QColor(255, 255, 255),
         QColor(0x1f, 0x6f, 0xc4)},
        {"checked", [](CExpandBtn& b) {
             // setCheckable has to come first, since Qt ignores setChecked on a button that is not
             // checkable.
             b.setCheckable(true);
             b.setChecked(true);
         },
         grey, accent, QColor(0x2d, 0x8c, 0xf0)},
        {"disabled and selected", [](CExpandBtn& b) {
             // Both states at once: the grey background expected here, not the accent, shows that
             // disabled wins over selected.
             b.SetSelected(true);
             b.setEnabled(false);
         },
         grey, QColor(153, 153, 153), QColor(0x5b, 0x6b, 0x7f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new button for each case, so that no state is carried over from the case before.
        CExpandBtn button(QStringLiteral("GROUPS"), SectionPictures());
        button.resize(260, 44);
        c.set(button);
        const QImage image = hvktest::Grab(&button);
        EXPECT_EQ(image.pixelColor(3, 3), c.background);
        // A picture of 20 by 20 is centred in the height of 44: (44 - 20) / 2 = 12. The caption
        // starts 5 pixels after it, at x = 49.
        EXPECT_TRUE(Holds(image, QRect(24, 12, 20, 20), c.picture)) << "the state picture at the left of the box";
        EXPECT_TRUE(Holds(image, QRect(24 + 20 + 5, 10, 80, 24), c.text)) << "the caption";
    }

    // A list shorter than the state index paints the first picture.
    CExpandBtn shortList(QStringLiteral("TASKS"), {Util::getResFullPath(QStringLiteral("../res/icon_task.png"))});
    shortList.resize(260, 44);
    // Selected asks for the third picture, which this list of one does not have; the colour
    // expected is that of the picture at rest.
    shortList.SetSelected(true);
    EXPECT_TRUE(Holds(hvktest::Grab(&shortList), QRect(24, 12, 20, 20), QColor(0x5b, 0x6b, 0x7f)));

    // The arrow sits 10 pixels inside the right edge; none on a section that cannot expand.
    CExpandBtn arrow(QStringLiteral("GROUPS"), SectionPictures());
    arrow.resize(260, 44);
    // Taken while the section can still expand and kept, so that both grabs below look at the same
    // pixels.
    const QRect arrowArea = arrow.ArrowRect();
    // right() is the last column inside the rectangle, so one is added to get its edge: 260 - 10 =
    // 250.
    EXPECT_EQ(arrowArea.right() + 1, 250);
    EXPECT_GT(Marked(hvktest::Grab(&arrow), arrowArea, grey), 0);
    arrow.SetExpandable(false);
    EXPECT_EQ(Marked(hvktest::Grab(&arrow), arrowArea, grey), 0);
}

TEST(NavButtons, WaitAnimationTakesThePlaceOfTheArrow)
{
    const QColor grey(235, 235, 235);
    CExpandBtn button(QStringLiteral("GROUPS"), SectionPictures());
    button.SetExpanded(true);
    button.resize(260, 44);
    button.show();
    const QRect arrowArea = button.ArrowRect();
    // Columns 204 to 235 over the full height, left of the arrow: 24 pixels stay free at the right
    // edge and the frame is 32 wide.
    const QRect frameArea(260 - 24 - 32, 0, 32, 44);
    // Fatal, because without an arrow at the start its absence during the wait would prove
    // nothing.
    ASSERT_GT(Marked(hvktest::Grab(&button), arrowArea, grey), 0);
    EXPECT_EQ(Marked(hvktest::Grab(&button), frameArea, grey), 0);

    CAsyncExeMgr manager;
    Blocker blocker;
    // Starts at -1, so a callback that never ran fails the checks below instead of passing as
    // "nothing painted".
    int arrowWhileWaiting = -1, frameWhileWaiting = -1;
    bool waiting = false;
    // Queued before the blocking call and run by the event loop that turns while the worker waits.
    // It is also what lets the worker go, so the grabs must come before blocker.go is set, and
    // without it the call would not return.
    QTimer::singleShot(0, [&] {
        waiting = button.isWaitting();
        const QImage image = hvktest::Grab(&button);
        arrowWhileWaiting = Marked(image, arrowArea, grey);
        frameWhileWaiting = Marked(image, frameArea, grey);
        blocker.go = true;
    });
    // The worker's own result, 0, is what comes back. Everything after this line sees the button
    // once the wait is over.
    EXPECT_EQ(RunAsynExec(static_cast<CQFSyncObj*>(&button), QString(), &manager, &blocker, &Blocker::Run), 0u);
    EXPECT_TRUE(waiting);
    EXPECT_EQ(arrowWhileWaiting, 0) << "no arrow while the section's page works";
    EXPECT_GT(frameWhileWaiting, 0) << "the animation's frame instead";
    EXPECT_TRUE(button.isEnabled()) << "the section stays usable";
    EXPECT_FALSE(button.isWaitting());
    EXPECT_GT(Marked(hvktest::Grab(&button), arrowArea, grey), 0) << "the arrow comes back";
    EXPECT_EQ(Marked(hvktest::Grab(&button), frameArea, grey), 0);
}

TEST(NavButtons, AddButtonColoursByState)
{
    const QColor white(255, 255, 255), text(153, 153, 153);
    struct Case {
        const char* name;
        std::function<void(CAddBtn&)> set;
        QColor frame, background;
    } cases[] = {
        {"normal", [](CAddBtn&) {}, QColor(221, 221, 221), white},
        {"hover", [](CAddBtn& b) { b.setState(CBtnObj::STATE_HOVER); }, QColor(75, 174, 178), QColor(237, 247, 248)},
        {"checked", [](CAddBtn& b) {
             // As for the section button, checkable before checked. The colours expected are those
             // of hover.
             b.setCheckable(true);
             b.setChecked(true);
         },
         QColor(75, 174, 178), QColor(237, 247, 248)},
        {"pressed", [](CAddBtn& b) { b.setState(CBtnObj::STATE_PRESSED); }, QColor(153, 153, 153),
         QColor(226, 242, 243)},
        {"disabled", [](CAddBtn& b) { b.setEnabled(false); }, QColor(153, 153, 153), white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAddBtn button(QStringLiteral("NEW GROUP"));
        button.resize(280, 44);
        c.set(button);
        const QImage image = hvktest::Grab(&button);
        // The box: 20, 5, 20, 5 removed, the dashed frame one pixel inside it.
        EXPECT_TRUE(Holds(image, QRect(21, 6, 40, 1), c.frame)) << "the frame's dashes";
        // A point at half the height, 44 / 2 = 22, inside the frame and left of the caption, which
        // is looked for from x = 60.
        EXPECT_EQ(image.pixelColor(30, 22), c.background);
        EXPECT_TRUE(Holds(image, QRect(60, 8, 160, 28), text)) << "the caption";
        EXPECT_EQ(button.height(), 44);
        EXPECT_EQ(button.FontPixelSize(), 16);
    }

    // Without a text: no frame, the icon in the middle.
    CAddBtn iconOnly;
    iconOnly.resize(120, 44);
    const QImage image = hvktest::Grab(&iconOnly);
    // The box is 120 - 20 - 20 = 80 wide; one pixel less on each side leaves 78, so this is the
    // whole row where the top dashes would be.
    EXPECT_EQ(Marked(image, QRect(21, 6, 78, 1), white), 0) << "no frame";
    // A picture of 16 by 16 in the middle: (120 - 16) / 2 = 52 and (44 - 16) / 2 = 14.
    EXPECT_GT(Marked(image, QRect(52, 14, 16, 16), white), 0) << "the add picture, centred";
    // The strips on both sides, x 21 to 50 and 69 to 98, must stay empty, so the picture is
    // neither off centre nor wider than expected.
    EXPECT_EQ(Marked(image, QRect(21, 7, 30, 30), white), 0);
    EXPECT_EQ(Marked(image, QRect(69, 7, 30, 30), white), 0);
}
