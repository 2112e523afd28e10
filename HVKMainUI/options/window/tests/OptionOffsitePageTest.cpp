// The page "Offsite Copy": the switch and what it enables, the combined account, the off
// values, and the connection test through a stand-in of the mail module.
#include <QSpinBox>

#include "FakeMailModule.h"
#include "OptionWndTestSupport.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"

namespace {

using namespace optiontest;

// Runs the offsite page over stored or new documents and checks three things: which controls the
// switch and the anonymity box enable, how the account is split on loading and joined on saving,
// and what the connection test hands to the module. State passes through the "offsitecopy" object,
// so a save followed by a second run shows how the page reads its own output. The connection test
// works from the fields as typed, and its windows are cancelled afterwards.
class OffsitePage : public ::testing::Test {
protected:
    FakeMailModule mail;
};

TEST_F(OffsitePage, SwitchedOffItSavesTheOffValues)
{
    // The keys carry trailing blanks, one after "anonymilt" and two after "passivemode", and must
    // be written exactly so. In the raw string, \n is a JSON escape, so the user is a single line
    // break after parsing.
    CJBuilder doc = Parse(R"({"offsitecopy":{"address":"127.0.13.3","user":"\n","password":"u\np","port":2121,)"
                          R"("trytimes":4,"anonymilt ":true,"passivemode  ":true}})");
    RunWindow(doc, 2, [](COptionWnd& window) {
        const COptionWnd::OffsiteWidgets& w = window.Offsite();
        EXPECT_TRUE(w.on->isChecked());
        Click(w.on);
        // The switch itself is not in this list: it has to stay usable so that the copy can be
        // turned on again.
        for (QWidget* control : {static_cast<QWidget*>(w.address), static_cast<QWidget*>(w.port),
                                 static_cast<QWidget*>(w.user), static_cast<QWidget*>(w.password),
                                 static_cast<QWidget*>(w.tries), static_cast<QWidget*>(w.anonymous),
                                 static_cast<QWidget*>(w.passive), static_cast<QWidget*>(w.test)}) {
            EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
        }
        EXPECT_EQ(w.address->text(), "127.0.13.3") << "the fields keep their text";
        Click(window.SaveButton());
    });
    // The fields still showed their text, yet none of it is saved: the switch decides, and every
    // key is written with its empty, zero or false value.
    EXPECT_EQ(doc.Value()["offsitecopy"], Json(R"({"address":"","user":"","password":"","port":0,"trytimes":0,)"
                                               R"("anonymilt ":false,"passivemode  ":false})"));
    // No key stores the switch, so the off values must read back as off. The port shows the stored
    // 0 and not 21, which is the default for a missing port.
    RunWindow(doc, 2, [](COptionWnd& window) {
        EXPECT_FALSE(window.Offsite().on->isChecked());
        EXPECT_EQ(window.Offsite().port->text(), "0");
        EXPECT_FALSE(window.Offsite().address->isEnabled());
        Click(window.CancelButton());
    });
}

// A user that is just a line break marks the combined form, where "password" holds both parts:
// "alice\nsecret" is shown as alice and secret. Separate values, bob and plain, are still read but
// are saved combined as "bob\nplain". A combined password without a line break counts wholly as
// the password, leaving the user empty.
TEST_F(OffsitePage, CombinedAccountTable)
{
    struct Case {
        const char* user;
        const char* password;
        const char* shownUser;
        const char* shownPassword;
        // Here \n is a real line break, unlike in the raw strings above, because the value is
        // compared after parsing.
        const char* saved;  // "password" after a save with the copy on
    } cases[] = {
        {R"(\n)", R"(alice\nsecret)", "alice", "secret", "alice\nsecret"},
        {"bob", "plain", "bob", "plain", "bob\nplain"},
        {R"(\n)", "secret-only", "", "secret-only", "\nsecret-only"},
    };
    for (const Case& c : cases) {
        CJBuilder doc = Parse(std::string(R"({"offsitecopy":{"address":"127.0.13.3","user":")") + c.user +
                              R"(","password":")" + c.password + R"("}})");
        RunWindow(doc, 2, [&](COptionWnd& window) {
            EXPECT_EQ(window.Offsite().user->text(), QString::fromUtf8(c.shownUser)) << c.password;
            EXPECT_EQ(window.Offsite().password->text(), QString::fromUtf8(c.shownPassword)) << c.password;
            EXPECT_EQ(window.Offsite().port->text(), "21") << "a missing port";
            EXPECT_EQ(window.Offsite().password->echoMode(), QLineEdit::Password);
            Click(window.SaveButton());
        });
        // With the copy on, the marker is written whichever form was loaded, so the next load
        // takes the combined path.
        EXPECT_EQ(doc.Value()["offsitecopy"]["user"], "\n");
        EXPECT_EQ(doc.Value()["offsitecopy"]["password"], c.saved);
    }
}

TEST_F(OffsitePage, RetriesAndPortAsSaved)
{
    // 25 tries exceed what the field takes, so it shows 10, and saving writes that 10 back over
    // the stored value.
    CJBuilder doc = Parse(R"({"offsitecopy":{"address":"127.0.13.3","user":"\n","password":"u\np","trytimes":25}})");
    RunWindow(doc, 2, [](COptionWnd& window) {
        EXPECT_EQ(window.Offsite().tries->value(), 10);
        Type(window.Offsite().port, "21x");
        Click(window.SaveButton());
    });
    EXPECT_EQ(doc.Value()["offsitecopy"]["trytimes"], 10);
    // The port is saved as a number here, so "21x" ends as 0, whereas the mail page keeps such
    // text as it is.
    EXPECT_EQ(doc.Value()["offsitecopy"]["port"], 0);
}

// Two controls govern the account fields: they are enabled only with the copy on and anonymity
// off. The test button needs an address as well.
TEST_F(OffsitePage, AnonymityKeepsTheAccountFieldsOff)
{
    CJBuilder doc = NewTaskDoc();
    RunWindow(doc, 0, [](COptionWnd& window) {
        const COptionWnd::OffsiteWidgets& w = window.Offsite();
        EXPECT_FALSE(w.on->isChecked());
        EXPECT_EQ(w.port->text(), "21");
        EXPECT_FALSE(w.address->isEnabled());
        Click(w.on);
        EXPECT_TRUE(w.user->isEnabled() && w.password->isEnabled());
        EXPECT_FALSE(w.test->isEnabled()) << "no address yet";
        Type(w.address, "127.0.13.3");
        EXPECT_TRUE(w.test->isEnabled());
        Click(w.anonymous);
        EXPECT_FALSE(w.user->isEnabled() || w.password->isEnabled());
        // Off and on again: switching on must not simply enable everything, or the account fields
        // would open although anonymity is still checked.
        Click(w.on);
        Click(w.on);
        EXPECT_FALSE(w.user->isEnabled() || w.password->isEnabled());
        EXPECT_TRUE(w.address->isEnabled() && w.test->isEnabled());
        Click(w.anonymous);
        EXPECT_TRUE(w.user->isEnabled() && w.password->isEnabled());
        Click(window.CancelButton());
    });
}

// One pass succeeds with both options set, the other fails with both clear, so the flags are seen
// in each state and both kinds of box appear.
TEST_F(OffsitePage, ConnectionTestPassesTheSettingsInOrder)
{
    struct Case {
        bool anonymous, passive;
        RESULT64 result;
        const char* box;  // the text, or null for the error box
    } cases[] = {
        {true, true, 0, "Test Ftp successful!"},
        {false, false, MakeResult(0x77, KIND_FAILED), nullptr},
    };
    for (const Case& c : cases) {
        FakeMailModule module;
        module.Ftp().result = c.result;
        CJBuilder doc = NewTaskDoc();
        BoxSeen box;
        RunWindow(doc, 0, [&](COptionWnd& window) {
            const COptionWnd::OffsiteWidgets& w = window.Offsite();
            // Must come first, since the other controls are disabled until the copy is on.
            Click(w.on);
            Type(w.address, "127.0.13.3");
            Type(w.port, "2121");
            Type(w.user, "backup");
            Type(w.password, "Ftp-Pw");
            w.tries->setValue(3);
            // Checked only after the account is typed, because it disables those two fields. Their
            // text remains and is still passed on.
            if (c.anonymous) {
                Click(w.anonymous);
            }
            if (c.passive) {
                Click(w.passive);
            }
            ExpectBox(box);
            Click(w.test);
            Click(window.CancelButton());
        });
        const auto calls = module.Ftp().Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].address, u"127.0.13.3");
        EXPECT_EQ(calls[0].user, u"backup") << "the account goes along also when anonymous";
        EXPECT_EQ(calls[0].password, u"Ftp-Pw");
        // The port goes in twice, at positions 0 and 4, and the tries at 1. For the first case the
        // row reads 2121, 3, 0, 1, 2121, 1; for the second, both flags are 0.
        const uint32_t expected[6] = {2121, 3, 0, c.anonymous ? 1u : 0u, 2121, c.passive ? 1u : 0u};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(calls[0].numbers[i], expected[i]) << i;
        }
        ASSERT_TRUE(box.shown);
        if (c.box) {
            EXPECT_EQ(box.text, c.box);
        } else {
            EXPECT_EQ(box.caption, CMsgBox::CaptionOf(CMsgBox::MSGBOX_ERROR));
            // The result made from 0x77 must reach the user as 0x(770001), so the module's own
            // code is shown and not a general failure text.
            EXPECT_TRUE(box.text.contains("0x(770001)")) << box.text.toStdString();
        }
    }
}

}  // namespace
