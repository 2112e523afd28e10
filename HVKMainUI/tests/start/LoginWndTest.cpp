// The login window over the stand-in host manager (whose login always fails): the OK
// button, the check-box coupling, the hint, filling in a saved account, a failed login in
// the label, and no password in the log.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QtTest/QTest>

#include "../shell/ShellTestSupport.h"
#include "LiveObjects.h"
#include "LoginAccounts.h"
#include "ServerLoginWnd.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "hvktest/GuiTest.h"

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
    win = Make();
    EXPECT_EQ(win->ServerBox()->currentText(), "new");
    EXPECT_TRUE(win->UserEdit()->text().isEmpty());
    EXPECT_TRUE(win->PasswordEdit()->text().isEmpty());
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
    hvktest::ProcessFor(50);
    EXPECT_TRUE(suppressed->ErrorLabel()->text().isEmpty());
    CServerLoginWnd* automatic = Make(false);
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return !automatic->ErrorLabel()->text().isEmpty(); }, 5000))
        << "the failed automatic login leaves the window open with the error";
    EXPECT_FALSE(automatic->IsLoggedIn());
    End();
}
