// The console's start-up: the splash's slide, the style sheet, the single-instance lock and
// the running console's answer to a second start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <future>

#include "MsgBox.h"
#include "SingleInstance.h"
#include "SplashWin.h"
#include "StartUp.h"
#include "hvktest/Environment.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"

namespace {

// The ticks are given by calling onTimeout directly. No event loop runs between the calls, so the
// 40 ms timer cannot add ticks of its own and the offsets stay exact.
TEST(Splash, SlidesSevenStepsThenShowsTheLoadingAnimation)
{
    CSplashWin splash;
    EXPECT_EQ(splash.size(), QSize(560, 340)) << "the background picture's size";
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::SplashScreen));
    EXPECT_TRUE(splash.SlideTimer().isActive());
    EXPECT_EQ(splash.SlideTimer().interval(), 40);
    for (int tick = 1; tick <= 7; ++tick) {
        splash.onTimeout();
        EXPECT_EQ(splash.SlideOffset(), 10 * tick);
        // isHidden tells the label's own state, whereas isVisible would also depend on the splash
        // being on screen.
        EXPECT_TRUE(splash.LoadingLabel()->isHidden()) << tick;
    }
    // Seven ticks of 10 make 70, which appears as the panel's top and bottom margin.
    EXPECT_EQ(splash.ContentPanel()->contentsMargins(), QMargins(0, 70, 0, 70));
    splash.onTimeout();
    EXPECT_EQ(splash.SlideOffset(), 70) << "the eighth tick does not move it";
    EXPECT_FALSE(splash.LoadingLabel()->isHidden());
    EXPECT_FALSE(splash.SlideTimer().isActive());
    hvktest::SaveScreenshot(&splash, QStringLiteral("console_splash"));
}

TEST(StyleSheet, PrefixAndTheSheetAfterIt)
{
    EXPECT_EQ(StyleSheetPrefix("12px", "DejaVu Sans"), QStringLiteral("*{font-size:12px;font-family:\"DejaVu Sans\";}\r\n"));
    EXPECT_EQ(StyleSheetPrefix(QString(), QString()), QStringLiteral("*{font-size:;font-family:\"\";}\r\n"));
    // The sheet belongs to the whole application, so the old one is kept and put back before the
    // checks. Tests that run later in this process then don't inherit it.
    const QString before = qApp->styleSheet();
    ApplyStyleSheet(*qApp);
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(before);
    EXPECT_TRUE(sheet.startsWith(StyleSheetPrefix("12px", "DejaVu Sans"))) << sheet.left(80).toStdString();
    EXPECT_GT(sheet.size(), StyleSheetPrefix("12px", "DejaVu Sans").size()) << "StyleSheet.css follows";
}

class SingleInstance : public ::testing::Test {
protected:
    // The folder must be declared before the scope that uses its path: members are made in this
    // order and destroyed in reverse, so the variable's scope ends while the folder still exists.
    hvktest::TempFolder runtime{"hvk-console-runtime-"};
    hvktest::EnvironmentScope runtimeScope{"XDG_RUNTIME_DIR", runtime.Path()};
};

TEST_F(SingleInstance, TheLockIsHeldOnceAndFreedWithItsHolder)
{
    // Held by pointer so that the lock can be dropped half-way through the test with reset.
    auto first = std::make_unique<CSingleInstanceLock>();
    EXPECT_EQ(first->Error(), 0u);
    EXPECT_TRUE(first->Held());
    {
        // Both holders live in this one process, so the lock has to clash between two objects and
        // not just between two processes.
        CSingleInstanceLock second;
        EXPECT_EQ(second.Error(), kInstanceAlreadyRunning);
        EXPECT_FALSE(second.Held());
    }
    first.reset();
    CSingleInstanceLock third;
    EXPECT_EQ(third.Error(), 0u);
    EXPECT_EQ(CSingleInstanceLock::ServerPath(), QString::fromStdString(runtime.Path()) + "/orvane-kivobackup-hvk");
}

TEST_F(SingleInstance, TheRunningConsoleAnswersWhetherItShowedItsWindow)
{
    const QString path = CSingleInstanceLock::ServerPath();
    // The question is asked on a second thread while this one goes on through ProcessUntil, for up
    // to 10000 ms. The wait of 0 seconds just polls; get() then fetches the result.
    auto ask = [&] {
        auto answer = std::async(std::launch::async, [&] { return AskRunningConsoleToShow(path, kInstanceAnswerMs); });
        EXPECT_TRUE(hvktest::ProcessUntil(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
        return answer.get();
    };
    EXPECT_FALSE(ask()) << "nobody listens";

    bool visible = true;
    int raised = 0;
    {
        // The callback's return value is the answer the asking side gets. It reads visible by
        // reference, so changing the variable below changes the next answer without a new server.
        CInstanceServer server([&] {
            ++raised;
            return visible;
        });
        ASSERT_TRUE(server.Listen(path));
        EXPECT_TRUE(ask());
        visible = false;
        EXPECT_FALSE(ask()) << "a hidden window";
        // Both questions reached the callback, the one answered with false included; the question
        // asked before the server existed is not counted.
        EXPECT_EQ(raised, 2);
    }
    // A socket left behind by a console that ended is taken over by the next one.
    CInstanceServer next([] { return true; });
    EXPECT_TRUE(next.Listen(path));
    EXPECT_TRUE(ask());
}

// Before the main window exists the login window runs modally: a second start brings it
// forward instead of saying that the program is still running.
TEST_F(SingleInstance, ASecondStartAtTheLoginWindowBringsItForward)
{
    EXPECT_FALSE(RaiseConsoleWindow(nullptr)) << "nothing shown";
    CQFPopWnd login(nullptr);
    bool raised = false;
    // The handler is set before Run, because Run does not return until UnRun is called from inside
    // it. RaiseConsoleWindow gets no main window here, so a true result must come from the modal
    // login window.
    hvktest::OnNextModal([&](CQFPopWnd* window) {
        raised = RaiseConsoleWindow(nullptr);
        window->UnRun();
    });
    login.Run();
    EXPECT_TRUE(raised);
    QWidget main;
    main.show();
    EXPECT_TRUE(RaiseConsoleWindow(&main));
}

TEST_F(SingleInstance, ASecondConsoleWithoutAnAnswerSaysSoAndEnds)
{
    // Error 0 and an unrelated error such as 13 both let the start go on; kInstanceAlreadyRunning
    // is the value that ends it below.
    EXPECT_FALSE(CheckSingleInstance(*qApp, 0, CSingleInstanceLock::ServerPath())) << "the first console";
    EXPECT_FALSE(CheckSingleInstance(*qApp, 13, CSingleInstanceLock::ServerPath())) << "no lock at all";
    QString text;
    // No server listens in this test, so the question stays unanswered and the message box comes
    // up. Its text is copied while the box is open, before UnRun lets the call return.
    hvktest::OnNextModal([&](CQFPopWnd* window) {
        auto* box = qobject_cast<CMsgBox*>(window);
        ASSERT_NE(box, nullptr);
        text = box->TextLabel()->text();
        box->UnRun();
    });
    EXPECT_TRUE(CheckSingleInstance(*qApp, kInstanceAlreadyRunning, CSingleInstanceLock::ServerPath()));
    EXPECT_TRUE(text.contains(
        QCoreApplication::translate("CMainWin", "The program is still running. Please try again later.")))
        << text.toStdString();
}

}  // namespace
