// The login window over the stand-in host manager (whose login always fails): the OK
// button, the check-box coupling, the hint, filling in a saved account, a failed login in
// the label, and no password in the log.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <utility>
#include <vector>

#include "../shell/ShellTestSupport.h"
#include "LiveObjects.h"
#include "LoginAccounts.h"
#include "ServerLoginWnd.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "hvktest/Environment.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace {

class LoginWnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_modules.Ready());
        m_shared = CUIPublic::GetInstance();
        ASSERT_EQ(m_shared->Initialize(), 0u);
    }
    void TearDown() override
    {
        COVDeleteObjThread* registry = COVDeleteObjThread::GetInstance();
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return registry->Count() == 0; }, 5000));
        registry->Release();
        if (m_shared) {
            EXPECT_EQ(m_shared->Release(), 0);
        }
    }
    // A window as start-up makes it, ended after the test through its close timer.
    CServerLoginWnd* Make(bool suppress = true)
    {
        auto* win = new CServerLoginWnd(suppress);
        m_windows << win;
        return win;
    }
    // The network browser counts how often it is opened (and finds nothing).
    static void CountBrowses(int& browsed)
    {
        CServerLoginWnd::SetServerBrowser([&browsed](QWidget*) {
            ++browsed;
            return QString();
        });
    }
    void End()
    {
        for (CServerLoginWnd* win : m_windows) {
            win->StartCloseTimer();
        }
        m_windows.clear();
    }

    shelltest::FakeModules m_modules;
    CUIPublic* m_shared = nullptr;
    QList<CServerLoginWnd*> m_windows;
};

}  // namespace

TEST_F(LoginWnd, OkButtonCheckBoxesAndHint)
{
    CServerLoginWnd* win = Make();
    ASSERT_NE(win->ServerBox(), nullptr);
    ASSERT_NE(win->HintLabel(), nullptr) << "no Account value: the hint shows";
    EXPECT_TRUE(win->HintLabel()->text().contains("admin"));
    CQFWaitBtn* ok = win->GetBtn(CQFPopWnd::BTN_OK);
    struct Case {
        const char* server;
        const char* user;
        const char* password;
        bool enabled;
    } cases[] = {
        {"", "", "", false},          {"127.0.14.1", "admin", "", false}, {"  ", "admin", "x", false},
        {"127.0.14.1", " ", "x", false}, {"127.0.14.1", "admin", " ", true}, {" h ", " u ", "p", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.server << "/" << c.user << "/" << c.password);
        win->ServerBox()->setEditText(c.server);
        win->UserEdit()->setText(c.user);
        win->PasswordEdit()->setText(c.password);
        EXPECT_EQ(ok->isEnabled(), c.enabled);
    }
    // Ticking automatic login ticks remember; clearing remember clears automatic login.
    win->AutoCheck()->setChecked(true);
    EXPECT_TRUE(win->RememberCheck()->isChecked());
    win->RememberCheck()->setChecked(false);
    EXPECT_FALSE(win->AutoCheck()->isChecked());
    EXPECT_EQ(win->UserEdit()->maxLength(), 127);
    End();

    // Any Account value, even an empty damaged one, hides the hint.
    WriteSavedAccounts(QStringList{"x"});
    EXPECT_EQ(Make()->HintLabel(), nullptr);
    End();
}

TEST_F(LoginWnd, SavedAccountsFillInOnlyWhenRemembered)
{
    // The stand-ins convert no password: the field shows what the shared object decodes.
    const QString stored1 = "stored-1", stored2 = "stored-2";
    WriteSavedAccounts(QStringList{"old", "u1", stored1, "new", "u2", stored2});
    WriteLoginFlag("RememberPw", true);
    CServerLoginWnd* win = Make();
    EXPECT_EQ(win->ServerBox()->count(), 2);
    EXPECT_EQ(win->ServerBox()->itemText(0), "new");
    EXPECT_EQ(win->ServerBox()->currentText(), "new");
    EXPECT_EQ(win->UserEdit()->text(), "u2");
    EXPECT_EQ(win->PasswordEdit()->text(), m_shared->DecodePassword(stored2));
    // Case-sensitive and not trimmed: nothing changes.
    win->ServerBox()->setEditText("OLD");
    EXPECT_EQ(win->UserEdit()->text(), "u2");
    win->ServerBox()->setEditText(" old ");
    EXPECT_EQ(win->UserEdit()->text(), "u2");
    win->ServerBox()->setEditText("old");
    EXPECT_EQ(win->UserEdit()->text(), "u1");
    EXPECT_EQ(win->PasswordEdit()->text(), m_shared->DecodePassword(stored1));
    End();

    WriteLoginFlag("RememberPw", false);
    win = Make(false);
    EXPECT_EQ(win->ServerBox()->currentText(), "new");
    EXPECT_TRUE(win->UserEdit()->text().isEmpty());
    EXPECT_TRUE(win->PasswordEdit()->text().isEmpty());
    End();
}

// The login window of a later pass (the service restarted and the connection lost, or a
// logoff) keeps the server and the user name of the session that ended, the newest account's,
// whether or not passwords are remembered; a password not remembered is asked for again.
TEST_F(LoginWnd, ALaterPassKeepsTheUserNameOfTheSessionThatEnded)
{
    WriteSavedAccounts(QStringList{"old", "u1", "", "127.0.14.7", "operator", ""});
    for (const bool remembered : {false, true}) {
        SCOPED_TRACE(remembered ? "password remembered" : "password not remembered");
        WriteLoginFlag("RememberPw", remembered);
        CServerLoginWnd* win = Make(true);
        hvktest::OnNextModal([&](CQFPopWnd*) {
            EXPECT_EQ(win->ServerBox()->currentText(), "127.0.14.7");
            EXPECT_EQ(win->UserEdit()->text(), "operator");
            EXPECT_TRUE(win->PasswordEdit()->text().isEmpty());
            if (hvktest::ScreenshotRun()) {
                EXPECT_TRUE(hvktest::SaveScreenshot(win, remembered ? "login-later-pass-remembered" : "login-later-pass"));
            }
            hvktest::UserClick(win->GetBtn(CQFPopWnd::BTN_CANCEL));
        });
        win->Run();
        End();
    }
}

// Keyboard only: from the server Tab reaches every control in reading order, OK and Cancel
// last, and back to the server; each stop, the buttons included, shows its focus (its
// picture with the focus differs from its picture without). A picture of each stop.
TEST_F(LoginWnd, TabWalksEveryControlShowingEachStop)
{
    CServerLoginWnd* win = Make();
    QList<QWidget*> reached;
    QList<QImage> focused;
    hvktest::OnNextModal([&](CQFPopWnd*) {
        win->ServerBox()->setEditText("127.0.14.9");
        win->UserEdit()->setText("admin");
        win->PasswordEdit()->setText("pw");
        // Keys reach the window that has the keyboard, which may come to it after it shows.
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return win->isActiveWindow(); }, hvktest::kAnswerMs))
            << "the window never took the keyboard";
        win->ServerBox()->setFocus(Qt::OtherFocusReason);
        for (int i = 1; i <= 12 && (reached.isEmpty() || reached.last() != win->ServerBox()); ++i) {
            hvktest::UserKey(win, Qt::Key_Tab);
            reached << QApplication::focusWidget();
            focused << hvktest::Grab(reached.last());
            if (hvktest::ScreenshotRun()) {
                EXPECT_TRUE(hvktest::SaveScreenshot(win, QStringLiteral("login-tab-%1").arg(i)));
            }
        }
        const QList<QWidget*> expected = {win->BrowseButton(), win->UserEdit(),  win->PasswordEdit(),
                                          win->RememberCheck(), win->AutoCheck(), win->GetBtn(CQFPopWnd::BTN_OK),
                                          win->GetBtn(CQFPopWnd::BTN_CANCEL), win->ServerBox()};
        EXPECT_EQ(reached, expected);
        for (int i = 0; i + 1 < reached.size(); ++i) {
            reached[i + 1]->setFocus(Qt::TabFocusReason);
            EXPECT_NE(hvktest::Grab(reached[i]), focused[i]) << "stop " << i + 1;
        }
        hvktest::UserClick(win->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    win->Run();
    End();
}

TEST_F(LoginWnd, FailedLoginShowsTheCodeAndKeepsTheWindow)
{
    CServerLoginWnd* win = Make();
    win->ServerBox()->setEditText("127.0.14.2");
    win->UserEdit()->setText("admin");
    win->PasswordEdit()->setText("Typed-Secret-53401");
    EXPECT_EQ(win->OnOk(CQFPopWnd::BTN_OK), -1);
    EXPECT_FALSE(win->IsLoggedIn());
    EXPECT_TRUE(win->ErrorLabel()->text().startsWith("0x("));
    bool present = true;
    ReadSavedAccounts(&present);
    EXPECT_FALSE(present) << "nothing saved after a failure";
    EXPECT_EQ(win->OnOk(CQFPopWnd::BTN_CANCEL), 0);
    EXPECT_FALSE(win->IsLoggedIn());
    End();
    for (const std::string& line : shelltest::LogLines()) {
        EXPECT_EQ(line.find("Typed-Secret-53401"), std::string::npos) << line;
    }
}

TEST_F(LoginWnd, AutomaticLoginOnlyWhenNotSuppressed)
{
    WriteSavedAccounts(QStringList{"127.0.14.3", "admin", m_shared->EncodePassword("pw")});
    WriteLoginFlag("RememberPw", true);
    WriteLoginFlag("AutoLogin", true);
    m_modules.ClearJournal();
    CServerLoginWnd* suppressed = Make(true);
    CServerLoginWnd* automatic = Make(false);
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return !automatic->ErrorLabel()->text().isEmpty(); }, 5000))
        << "the failed automatic login leaves the window open with the error";
    // The window made first has long had its first step when the other's login failed.
    EXPECT_TRUE(suppressed->ErrorLabel()->text().isEmpty());
    EXPECT_FALSE(automatic->IsLoggedIn());
    End();
}

namespace {

// Server, user and password typed into the shown window as a person types them.
void TypeAccount(CServerLoginWnd* win, const QString& password)
{
    hvktest::UserType(win->ServerBox()->lineEdit(), "127.0.14.4");
    hvktest::UserType(win->UserEdit(), "admin");
    hvktest::UserType(win->PasswordEdit(), password);
}

}  // namespace

// Enter in the password field logs in (the OK button is the default button), and never
// opens the network browser.
TEST_F(LoginWnd, EnterInThePasswordFieldLogsIn)
{
    int browsed = 0;
    CountBrowses(browsed);
    CServerLoginWnd* win = Make();
    hvktest::OnNextModal([&](CQFPopWnd*) {
        hvktest::UserKey(win->PasswordEdit(), Qt::Key_Return);
        EXPECT_TRUE(win->ErrorLabel()->text().isEmpty()) << "OK is disabled: Enter does nothing";
        TypeAccount(win, "pw");
        hvktest::UserKey(win->PasswordEdit(), Qt::Key_Return);
        EXPECT_TRUE(win->ErrorLabel()->text().startsWith("0x(")) << "the stand-in's login failed";
        hvktest::UserClick(win->GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE));
    });
    win->Run();
    EXPECT_EQ(browsed, 0);
    CServerLoginWnd::SetServerBrowser(nullptr);
    End();
}

// A window closed while its login runs saves nothing and reports no login, even when the
// login then succeeds.
TEST_F(LoginWnd, ClosedWhileItsLoginRunsSavesNothing)
{
    hvktest::TempFolder gateFolder("hvk-login-gate-");
    const std::string gate = gateFolder.File("open");
    hvktest::EnvironmentScope gateScope("HVK_FAKE_LOGIN_GATE", gate);
    CServerLoginWnd* win = Make();
    win->RememberCheck()->setChecked(true);
    int result = -1;
    hvktest::OnNextModal([&](CQFPopWnd*) {
        TypeAccount(win, "Closed-Secret");
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (m_modules.Journal("NodeMgr Login waits").empty()) {
                return;
            }
            watcher.stop();
            hvktest::UserClick(win->GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE));
            hvktest::WriteTextFile(gate, "");
        });
        watcher.start(10);
        hvktest::UserClick(win->GetBtn(CQFPopWnd::BTN_OK));
    });
    result = win->Run();
    // The worker may still be finishing the login after the window ended.
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return m_modules.Journal("NodeMgr Login returns").size() == 1; }, 20000));
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return win->ExeMgr()->IsAllThreadsExit(); }, hvktest::kAnswerMs));
    hvktest::ProcessPosted();
    EXPECT_EQ(result, CQFPopWnd::BTN_CANCEL);
    EXPECT_FALSE(win->IsLoggedIn());
    bool present = true;
    ReadSavedAccounts(&present);
    EXPECT_FALSE(present) << "no account saved";
    EXPECT_FALSE(ReadLoginFlag("RememberPw"));
    End();
}

// The same through the X server: typed and confirmed with Enter as a person does.
TEST_F(LoginWnd, EnterLogsInThroughTheDesktop)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    int browsed = 0;
    CountBrowses(browsed);
    CServerLoginWnd* win = Make();
    hvktest::OnNextModal([&](CQFPopWnd*) {
        for (const auto& [field, text] : std::vector<std::pair<QWidget*, QString>>{
                 {win->ServerBox()->lineEdit(), "127.0.14.5"}, {win->UserEdit(), "admin"}, {win->PasswordEdit(), "pw"}}) {
            ASSERT_TRUE(hvktest::DesktopClick(field));
            ASSERT_TRUE(hvktest::DesktopType(text));
        }
        EXPECT_TRUE(hvktest::SaveScreenshot(win, "login-typed"));
        ASSERT_TRUE(hvktest::DesktopKeys("Return"));
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return win->ErrorLabel()->text().startsWith("0x("); }, hvktest::kAnswerMs));
        EXPECT_TRUE(hvktest::SaveScreenshot(win, "login-refused"));
        ASSERT_TRUE(hvktest::DesktopClick(win->GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE)));
    });
    win->Run();
    EXPECT_EQ(browsed, 0);
    CServerLoginWnd::SetServerBrowser(nullptr);
    End();
}

// A login the service refused unchecked for its address's failures: the window says so and
// how long to wait, typed and confirmed through the X server.
TEST_F(LoginWnd, AThrottledLoginSaysHowLongToWait)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    hvktest::EnvironmentScope result("HVK_FAKE_LOGIN_RESULT", "c001d");
    CServerLoginWnd* win = Make();
    const QString expected = QStringLiteral("0x(c001d): Too many failed logins; try again in 12 s.");
    hvktest::OnNextModal([&](CQFPopWnd*) {
        for (const auto& [field, text] : std::vector<std::pair<QWidget*, QString>>{
                 {win->ServerBox()->lineEdit(), "127.0.14.6"}, {win->UserEdit(), "admin"}, {win->PasswordEdit(), "pw"}}) {
            ASSERT_TRUE(hvktest::DesktopClick(field));
            ASSERT_TRUE(hvktest::DesktopType(text));
        }
        ASSERT_TRUE(hvktest::DesktopKeys("Return"));
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return !win->ErrorLabel()->text().isEmpty(); }, hvktest::kAnswerMs));
        EXPECT_EQ(win->ErrorLabel()->text(), expected);
        EXPECT_TRUE(hvktest::SaveScreenshot(win, "login-throttled"));
        ASSERT_TRUE(hvktest::DesktopClick(win->GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE)));
    });
    win->Run();
    EXPECT_FALSE(win->IsLoggedIn());
    End();
}
