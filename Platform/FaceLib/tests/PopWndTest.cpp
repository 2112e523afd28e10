// The pop-up base: which clicks close it and with what result, the title-bar close and
// Esc, the size from "uiconfig".
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QSignalSpy>
#include <QLabel>
#include <QToolButton>
#include <QtTest/QTest>
#include <unistd.h>

#include "facelib/QFButtons.h"
#include "facelib/QFPopWnd.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

namespace {

// Drives the pop-up base through real clicks and keys and checks when it closes, with what result
// and how it lays out its buttons. Run() blocks until the window ends, so a test hands its script
// to OnNextModal() first; the script acts on the shown window, and the test then checks what Run()
// returned. ProbePopWnd answers proceedBtnClicked() with a fixed value and records the ids it was
// asked about. The layout and size tests need no modal run and use the window directly. The last
// two tests turn to the harness and expect it to report a failure.
class ProbePopWnd : public CQFPopWnd {
public:
    explicit ProbePopWnd(bool proceed) : m_proceed(proceed) {}
    bool proceedBtnClicked(int id) override
    {
        asked << id;
        return m_proceed;
    }
    QList<int> asked;

private:
    bool m_proceed;
};

// The context is the address of the test's own int, so that int must stay alive until Run() has
// returned.
int CallbackAnswer(int, void* context) { return *static_cast<int*>(context); }

// None registers no callback at all, Zero registers one that returns 0 and lets the click go on,
// and KeepOpen registers one that returns -1 and stops it.
enum class Callback { None, Zero, KeepOpen };

struct ClickCase {
    Callback callback;
    bool proceed;
    int button;
};

// Names the case in a failure message, for example "callback -1, proceed false, button 0x4000".
std::string CaseName(const ClickCase& c)
{
    const char* cb = c.callback == Callback::None ? "none" : c.callback == Callback::Zero ? "0" : "-1";
    return std::string("callback ") + cb + ", proceed " + (c.proceed ? "true" : "false") + ", button 0x" +
           QString::number(c.button, 16).toStdString();
}

}  // namespace

// Runs 3 callbacks x 2 proceed answers x 4 buttons, 24 windows in all. With callback 0, proceed
// true and button 0x2, the click ends the window with 0x2. With proceed false the same click is
// asked about but leaves the window open with result 0, and Esc then ends it with 0x100.
TEST(PopWnd, ButtonClickClosesOnlyWhenCallbackAndProceedAgree)
{
    std::vector<ClickCase> cases;
    for (Callback cb : {Callback::None, Callback::Zero, Callback::KeepOpen}) {
        for (bool proceed : {true, false}) {
            for (int button : {0x2, 0x4, 0x100, 0x4000}) {
                cases.push_back({cb, proceed, button});
            }
        }
    }
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(CaseName(c));
        ProbePopWnd window(c.proceed);
        window.Init();
        window.AppendBtn(0x2 | 0x4 | 0x100 | 0x4000);
        int answer = c.callback == Callback::KeepOpen ? -1 : 0;
        if (c.callback != Callback::None) {
            window.SetBtnClickCB(&CallbackAnswer, &answer);
        }
        // No callback counts as consent, so only a -1 or a refusing proceedBtnClicked() keeps the
        // window open.
        const bool closes = c.callback != Callback::KeepOpen && c.proceed;
        bool endedByClick = false;
        // Starts at -1, a value neither expected outcome has, so a script that never got as far as
        // the click shows up as a mismatch.
        int resultAfterClick = -1;
        hvktest::OnNextModal([&](CQFPopWnd* shown) {
            // ASSERT in a lambda leaves only the lambda; Run() and the checks after it still go
            // on.
            ASSERT_NE(shown->GetBtn(c.button), nullptr);
            hvktest::UserClick(shown->GetBtn(c.button));
            // State is taken right after the click, before Esc can change it. For button 0x100
            // this is what tells the cases apart, as Run() returns 0x100 whether the click or Esc
            // ended the window.
            endedByClick = shown->IsEnded();
            resultAfterClick = shown->GetResult();
            if (!endedByClick) {
                EXPECT_TRUE(shown->isVisible());
                // A window that stayed open has to be ended here, or Run() would not return by the
                // script's doing.
                QTest::keyClick(shown, Qt::Key_Escape);
            }
        });
        const int result = window.Run();
        EXPECT_EQ(endedByClick, closes);
        EXPECT_EQ(resultAfterClick, closes ? c.button : 0);
        EXPECT_EQ(result, closes ? c.button : 0x100);
        EXPECT_EQ(window.GetResult(), result);
        // proceedBtnClicked is asked only when the callback let the click go on.
        EXPECT_EQ(window.asked, c.callback == Callback::KeepOpen ? QList<int>() : QList<int>{c.button});
        EXPECT_FALSE(window.isVisible());
    }
}

// The window refuses every proceed question and still closes both ways: closing by the title bar
// or Esc does not go through proceedBtnClicked(), so the list of asked ids stays empty.
TEST(PopWnd, TitleCloseAndEscapeEndWithCancel)
{
    for (bool useEscape : {false, true}) {
        SCOPED_TRACE(useEscape ? "Esc" : "title-bar close");
        ProbePopWnd window(false);
        window.Init();
        window.ShowTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE, true);
        window.AppendBtn(0x4 | 0x100);
        // A result set beforehand must not survive: cancelling has to replace 0x4 with 0x100.
        window.SetResult(0x4);
        hvktest::OnNextModal([&](CQFPopWnd* shown) {
            if (useEscape) {
                QTest::keyClick(shown, Qt::Key_Escape);
            } else {
                ASSERT_TRUE(shown->GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE)->isVisible());
                QTest::mouseClick(shown->GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE), Qt::LeftButton);
            }
        });
        EXPECT_EQ(window.Run(), 0x100);
        EXPECT_TRUE(window.IsEnded());
        EXPECT_TRUE(window.asked.isEmpty());
    }
}

// Within one call the lower bit comes first, whatever the order in the expression: 0x1000 | 0x800
// gives 0x800, 0x1000. The prepended 0x4 and 0x100 then stand before both, again in bit order.
TEST(PopWnd, ButtonsComeInBitOrderAndPrependGoesFirst)
{
    CQFPopWnd window;
    window.AppendBtn(0x1000 | 0x800);
    window.PrependBtn(0x100 | 0x4);
    window.AppendBtn(0x800);  // already there: nothing new
    QList<int> order;
    // findChildren() follows the object tree, not the screen, so the order is taken from each
    // button's x position. The window is shown before that, so that its layout has placed the
    // buttons.
    const QList<CQFWaitBtn*> buttons = window.findChildren<CQFWaitBtn*>();
    QList<QPair<int, int>> placed;
    window.show();
    for (CQFWaitBtn* button : buttons) {
        placed.append({button->mapTo(&window, QPoint(0, 0)).x(), button->property("btnId").toInt()});
    }
    // Pairs compare by x first, so the ids come out from left to right.
    std::sort(placed.begin(), placed.end());
    for (const auto& p : placed) {
        order << p.second;
    }
    EXPECT_EQ(order, (QList<int>{0x4, 0x100, 0x800, 0x1000}));
    EXPECT_EQ(window.GetBtn(0x2), nullptr);
    window.ResetBtnText(0x4, QStringLiteral("Save"));
    EXPECT_EQ(window.GetBtn(0x4)->text(), QStringLiteral("Save"));
    window.EnableButton(0x4, false);
    EXPECT_FALSE(window.GetBtn(0x4)->isEnabled());
    window.hide();
}

TEST(PopWnd, FixedSizeComesFromUiconfigOrTheDefault)
{
    {
        CQFPopWnd window;
        window.SetWndFixedSize(QStringLiteral("probe-win"), QSize(500, 250));
        EXPECT_EQ(window.size(), QSize(500, 250)) << "no uiconfig: the default";
    }
    // QFile creates no folders, so the configuration folder has to exist by the time the file is
    // opened.
    QFile fixture(Util::ConfigFileName(QStringLiteral("uiconfig")));
    ASSERT_TRUE(fixture.open(QIODevice::WriteOnly));
    // The first value is in the @Size form that decodes to a QSize; the second is plain text that
    // only looks like a size.
    fixture.write("[Window-Size]\nprobe-win=@Size(640 480)\nbroken-win=640x480\n");
    fixture.close();
    {
        CQFPopWnd window;
        // The default differs from the file's value, so 640 x 480 can only have come from the
        // file.
        window.SetWndFixedSize(QStringLiteral("probe-win"), QSize(500, 250));
        EXPECT_EQ(window.size(), QSize(640, 480));
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        EXPECT_EQ(window.minimumSize(), window.maximumSize());
    }
    {
        CQFPopWnd window;
        window.SetWndFixedSize(QStringLiteral("broken-win"), QSize(500, 250));
        EXPECT_EQ(window.size(), QSize(500, 250)) << "a value that is no size: the default";
    }
    {
        CQFPopWnd window;
        window.SetWndFixedSize(QStringLiteral("other-win"), QSize(300, 200), QStringLiteral("other-group"));
        EXPECT_EQ(window.size(), QSize(300, 200));
    }
}

TEST(PopWnd, BottomBarHidesAtZeroAndPrependedWidgetSitsLeftOfTheButtons)
{
    CQFPopWnd window;
    window.SetWndFixedSize(QStringLiteral("probe"), QSize(500, 250));
    window.AppendBtn(0x4 | 0x100);
    // Made without a parent. The mapTo() call below needs the window among the label's ancestors,
    // so it relies on PrependWidget() having taken the label in.
    auto* note = new QLabel(QStringLiteral("note"));
    window.PrependWidget(note);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(note->isVisible());
    const QRect noteBox(note->mapTo(&window, QPoint(0, 0)), note->size());
    const QRect okBox(window.GetBtn(0x4)->mapTo(&window, QPoint(0, 0)), window.GetBtn(0x4)->size());
    // right() is the last column inside the box, so boxes that touch still pass: a note ending at
    // 99 is left of a button starting at 100.
    EXPECT_LT(noteBox.right(), okBox.left());
    EXPECT_NEAR(noteBox.center().y(), okBox.center().y(), 2) << "in the button bar";
    // A height of 0 hides what is in the bar, the prepended widget as well as the buttons.
    window.SetBottomHeight(0);
    EXPECT_FALSE(window.GetBtn(0x4)->isVisible());
    EXPECT_FALSE(note->isVisible());
    window.hide();
}

// The picture is saved only in a screenshot run, but the two colours and the result of the click
// are checked in every run.
TEST(PopWnd, ScreenshotWithItsButtons)
{
    CQFPopWnd window;
    window.Init();
    window.SetWindowTitle(QStringLiteral("Pop-up with every button"));
    window.ShowTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE | CQFWinFrm::TITLE_BTN_HELP, true);
    window.SetWndFixedSize(QStringLiteral("probe"), QSize(820, 220));
    window.AppendContent(new QLabel(QStringLiteral("Buttons 0x2, 0x4, 0x100, 0x800, 0x1000, 0x2000 and 0x4000.")));
    window.AppendBtn(CQFPopWnd::kAllButtons);
    window.EnableButton(0x4000, false);
    hvktest::OnNextModal([](CQFPopWnd* shown) {
        if (hvktest::ScreenshotRun()) {
            EXPECT_TRUE(hvktest::SaveScreenshot(shown, QStringLiteral("popwnd-buttons")));
        }
        // The title band has the title colour, the body is white.
        EXPECT_EQ(hvktest::PixelAt(shown, QPoint(shown->width() / 2, 5)), Util::GetWindowTitleColor());
        EXPECT_EQ(hvktest::PixelAt(shown, QPoint(shown->width() / 2, 45)), QColor(Qt::white));
        hvktest::UserClick(shown->GetBtn(0x800));
    });
    EXPECT_EQ(window.Run(), 0x800);
}

// Every kind of button shows where the keyboard is: Tab walks through the push buttons
// (plain, a picture button, the pop-up's own), a link, a tool button and a check box, and
// each one's picture with the focus differs from its picture once the focus has moved on.
// Space presses the tool button and follows the link.
TEST(PopWnd, TabShowsTheFocusOnEveryKindOfButton)
{
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(QColor("#4baeb2"));
    // The process id keeps test processes that run at the same time from overwriting or removing
    // each other's picture.
    const QString picturePath = QDir::temp().filePath(QStringLiteral("hvk-focus-probe-%1.png").arg(getpid()));
    ASSERT_TRUE(picture.save(picturePath));

    CQFPopWnd window;
    window.Init();
    window.SetWindowTitle(QStringLiteral("Keyboard focus"));
    window.SetWndFixedSize(QStringLiteral("focus-probe"), QSize(620, 240));
    auto* content = new QWidget();
    auto* row = new QHBoxLayout(content);
    auto* push = new CQFPushBtn(QStringLiteral("Edit"), content);
    auto* image = new CQFImageButton({picturePath}, 7, content);
    auto* link = new CQFLinkerButton(QStringLiteral("Schedule: Off"), CQFLinkerButton::LINK_UNDERLINED, 1, content);
    auto* tool = new CQFToolButton({picturePath}, QStringLiteral("Add"), 3, CQFToolButton::ALIGN_BESIDE, content);
    auto* check = new QCheckBox(QStringLiteral("Remember"), content);
    for (QWidget* w : std::initializer_list<QWidget*>{push, image, link, tool, check}) {
        row->addWidget(w);
    }
    window.AppendContent(content);
    window.AppendBtn(CQFPopWnd::BTN_OK | CQFPopWnd::BTN_CANCEL);
    QSignalSpy toolPressed(tool, &CQFToolButton::sigClick);
    // The signal is overloaded, so the int version has to be picked by name.
    QSignalSpy linkFollowed(link, qOverload<int>(&CQFLinkerButton::sigLinkerClick));

    hvktest::OnNextModal([&](CQFPopWnd* shown) {
        // The expected order of Tab: the content's widgets as they were created, then the pop-up's
        // own buttons.
        const QList<QWidget*> stops = {push, image, link, tool, check, shown->GetBtn(CQFPopWnd::BTN_OK),
                                       shown->GetBtn(CQFPopWnd::BTN_CANCEL)};
        // Keys reach the window that has the keyboard: on a loaded machine the X server's focus
        // may come to the window some time after it shows.
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return shown->isActiveWindow(); }, hvktest::kAnswerMs))
            << "the window never took the keyboard";
        // Into the first stop by the keyboard, as from the stop before it.
        push->setFocus(Qt::OtherFocusReason);
        // One step back and one forward return to the first button, this time with the focus given
        // by Tab and not by code, as for the stops after it.
        hvktest::UserKey(shown, Qt::Key_Backtab, Qt::ShiftModifier);
        hvktest::UserKey(shown, Qt::Key_Tab);
        QList<QImage> focused;
        QList<QWidget*> reached;
        for (int i = 0; i < stops.size(); ++i) {
            reached << QApplication::focusWidget();
            // Grabbed before the next Tab, while the widget still has the focus.
            focused << hvktest::Grab(reached.last());
            if (hvktest::ScreenshotRun()) {
                EXPECT_TRUE(hvktest::SaveScreenshot(shown, QStringLiteral("focus-tab-%1").arg(i + 1)));
            }
            hvktest::UserKey(shown, Qt::Key_Tab);
        }
        // Checked, not asserted: the script goes on so that the window closes either way.
        EXPECT_EQ(reached, stops) << "every button is a stop, in the order of the window";
        // The last Tab may have landed on one of the stops, whose picture would then still show
        // the focus.
        if (QApplication::focusWidget()) {
            QApplication::focusWidget()->clearFocus();
        }
        for (int i = 0; i < stops.size(); ++i) {
            // The pictures are paired by index, which holds only while the stops were reached in
            // the order checked above.
            EXPECT_NE(hvktest::Grab(stops[i]), focused[i]) << "stop " << i + 1 << " looks the same with the focus";
        }
        tool->setFocus(Qt::TabFocusReason);
        hvktest::UserKey(shown, Qt::Key_Space);
        link->setFocus(Qt::TabFocusReason);
        hvktest::UserKey(shown, Qt::Key_Space);
        hvktest::UserClick(shown->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    EXPECT_EQ(window.Run(), CQFPopWnd::BTN_CANCEL);
    EXPECT_EQ(toolPressed.count(), 1);
    EXPECT_EQ(linkFollowed.count(), 1);
    QFile::remove(picturePath);
}

// The harness itself: a window nobody drives must not hang a test.
namespace {
// Points at a window on the running test's stack: each harness test sets it before Run(), and it
// must not be used once that test has ended.
CQFPopWnd* g_window = nullptr;
int g_result = 0;
}  // namespace

// With no script registered, the harness has to record a failure and cancel the window, hence
// 0x100. EXPECT_NONFATAL_FAILURE catches that failure, so the test passes only if exactly one is
// reported and its text contains the given words.
TEST(GuiHarness, ModalWithoutAScriptFailsTheTestAndEndsTheWindow)
{
    CQFPopWnd window;
    window.AppendBtn(0x4);
    g_window = &window;
    EXPECT_NONFATAL_FAILURE(g_result = g_window->Run(), "no script waiting");
    EXPECT_EQ(g_result, 0x100);
}

TEST(GuiHarness, WatchdogEndsAWindowItsScriptLeftOpen)
{
    CQFPopWnd window;
    window.AppendBtn(0x4);
    g_window = &window;
    // The script returns without touching the window, and the short limit of 200 keeps the wait
    // for the watchdog brief.
    hvktest::OnNextModal([](CQFPopWnd*) {}, 200);
    EXPECT_NONFATAL_FAILURE(g_result = g_window->Run(), "still open");
    EXPECT_EQ(g_result, 0x100);
    // The script counts as used although it closed nothing, so it cannot run on a later test's
    // window.
    EXPECT_EQ(hvktest::PendingModalScripts(), 0);
}
