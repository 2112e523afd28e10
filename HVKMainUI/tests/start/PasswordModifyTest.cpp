// The password change window: when "Modify" is enabled and what the error label says, and
// the saved account after a change.
#include <gtest/gtest.h>

#include <QLabel>

#include "LoginAccounts.h"
#include "PasswordModifyWnd.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "hvktest/GuiTest.h"

TEST(PasswordModify, ValidateTable)
{
    CPasswordModifyWnd win;
    struct Case {
        const char* oldText;
        const char* newText;
        const char* confirm;
        bool enabled;
        const char* error;
    } cases[] = {
        {"", "", "", false, ""},
        {"old", "New", "new", false, "The password is not consistent"},
        // Clearing the confirmation disables "Modify" and keeps the last text.
        {"old", "New", "", false, "The password is not consistent"},
        {"old", "new", "new", true, ""},
        {"same", "same", "same", true, ""},
        {"o", " new ", " new ", true, ""},
        {"o", " new ", "new", false, "The password is not consistent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.oldText << "/" << c.newText << "/" << c.confirm);
        win.OldEdit()->setText(c.oldText);
        win.NewEdit()->setText(c.newText);
        win.ConfirmEdit()->setText(c.confirm);
        EXPECT_EQ(win.GetBtn(CQFPopWnd::BTN_OK)->isEnabled(), c.enabled);
        EXPECT_EQ(win.ErrorLabel()->text(), QString::fromUtf8(c.error));
    }
    EXPECT_EQ(win.OldEdit()->maxLength(), 127);
    EXPECT_EQ(win.NewEdit()->echoMode(), QLineEdit::Password);
}

TEST(PasswordModify, SavedAccountAfterAChange)
{
    CPasswordModifyWnd win;
    // No "Account": nothing is written.
    win.UpdateSavedAccounts(QStringLiteral("secret"));
    bool present = true;
    ReadSavedAccounts(&present);
    EXPECT_FALSE(present);

    // Passwords not remembered: the newest triple keeps an empty password.
    WriteSavedAccounts(QStringList{"a", "u", "", "b", "v", "x"});
    WriteLoginFlag(QStringLiteral("RememberPw"), false);
    win.UpdateSavedAccounts(QStringLiteral("secret"));
    EXPECT_EQ(ReadSavedAccounts(), (QStringList{"a", "u", "", "b", "v", ""}));
}
