// The password change window driven through the X server with xdotool, as the
// administrator drives it: the old password, a new one and a confirmation that differs
// (refused in the window), the confirmation corrected, Modify; the host manager is asked to
// change the password and the saved login keeps the new one. Only under Xvfb (the
// screenshot run).
#include <gtest/gtest.h>

#include <QLabel>

#include "BoundFakes.h"
#include "EnglishCatalogue.h"
#include "LoginAccounts.h"
#include "PasswordModifyWnd.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "hvktest/GuiTest.h"

namespace {

bool WaitFor(const std::function<bool()>& condition) { return hvktest::ProcessUntil(condition, hvktest::kAnswerMs); }

}  // namespace

TEST(PasswordModifyDesktop, OldNewAgainAndModify)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    uifakes::EnglishCatalogue english;
    ASSERT_TRUE(english.Loaded());
    uifakes::BoundFakes fakes;
    WriteSavedAccounts(QStringList{"127.0.14.9", "admin", fakes.shared->EncodePassword("Old pass 1")});
    WriteLoginFlag(QStringLiteral("RememberPw"), true);

    CPasswordModifyWnd window;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<CPasswordModifyWnd*>(popup);
        CQFWaitBtn* modify = w->GetBtn(CQFPopWnd::BTN_OK);
        EXPECT_TRUE(hvktest::DesktopRetype(w->OldEdit(), "Old pass 1"));
        EXPECT_TRUE(hvktest::DesktopRetype(w->NewEdit(), "N3w pass 2"));
        EXPECT_TRUE(hvktest::DesktopRetype(w->ConfirmEdit(), "N3w pass"));
        EXPECT_EQ(w->ErrorLabel()->text(), CPasswordModifyWnd::tr("The password is not consistent"));
        EXPECT_FALSE(modify->isEnabled());
        EXPECT_TRUE(hvktest::SaveScreenshot(w, "start-desktop-password-mismatch"));
        ASSERT_TRUE(hvktest::DesktopClick(w->ConfirmEdit()));
        ASSERT_TRUE(hvktest::DesktopKeys("End"));
        ASSERT_TRUE(hvktest::DesktopType(" 2"));
        EXPECT_TRUE(WaitFor([&] { return modify->isEnabled(); })) << "the confirmation now agrees";
        EXPECT_EQ(w->ErrorLabel()->text(), QString());
        EXPECT_TRUE(hvktest::SaveScreenshot(w, "start-desktop-password-filled"));
        ASSERT_TRUE(hvktest::DesktopClick(modify));
    });
    EXPECT_EQ(window.Run(), CQFPopWnd::BTN_OK);
    EXPECT_EQ(fakes.nodeMgr.Calls(), std::vector<std::string>{"ChangePassword Old pass 1 N3w pass 2"});
    // Each stored form is fresh (its own nonce): the remembered one is read back, not compared.
    const QStringList saved = ReadSavedAccounts();
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved.mid(0, 2), (QStringList{"127.0.14.9", "admin"}));
    EXPECT_EQ(fakes.shared->DecodePassword(saved[2]), QStringLiteral("N3w pass 2"))
        << "the remembered login keeps the new password";
}
