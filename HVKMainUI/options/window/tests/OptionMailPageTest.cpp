// The page "E-Mail Notification": the checks of the recipients and the server, what it
// shows and saves, and the test mail through a stand-in of the mail module.
#include "ConsoleConfig.h"
#include "FakeMailModule.h"
#include "OptionWndTestSupport.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"
#include "hvkos/Registry.h"
#include "hvktest/FileOverride.h"

namespace {

using namespace optiontest;

// Drives the mail page as a user would: text is typed into its fields, then the icon, the test
// button, the saved JSON and the recorded mail calls are compared with expected values. Each test
// runs the window over its own document and leaves it through Save or Cancel, so what is asserted
// after the run is what that button left behind. The fixture's mail module records connects and
// sends. Where a test makes a further module, the calls of that part are read from the newer one.
// Typing order matters, because the recipient field and the server field enable the test button by
// different rules.
class MailPage : public ::testing::Test {
protected:
    FakeMailModule mail;
};

// Reads the path from the widget's dynamic property, so the icon is compared by name and not by
// pixels. A widget without the property yields an empty string, which matches none of the expected
// paths.
QString Picture(const COptionWnd::MailWidgets& w) { return w.checkIcon->property("picture").toString(); }

TEST_F(MailPage, RecipientAndServerChecks)
{
    // Each step types into one field; then the icon and the test button read as given.
    struct Step {
        const char* field;  // "to" or "server"
        const char* text;
        const char* picture;  // null: the icon is hidden
        bool test;
    };
    // Steps run in order within one window, so a step's expectation includes what the earlier ones
    // left. The list " , ," typed first and the server second ends with the button off, as the
    // server check finds no address.
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"one address, then a server",
         {{"to", "ops@example.org", "../res/icon_yes.png", false},
          {"server", "127.0.13.2", "../res/icon_yes.png", true}}},
        {"a server first",
         {{"server", "127.0.13.2", nullptr, false}, {"to", "ops@example.org", "../res/icon_yes.png", true}}},
        {"an empty entry between two addresses",
         {{"server", "127.0.13.2", nullptr, false},
          {"to", "a@example.org, , b@example.org", "../res/icon_yes.png", true}}},
        {"a word that is no address: every entry must be one; the server asks for one",
         {{"server", "127.0.13.2", nullptr, false},
          {"to", "a@example.org, word", "../res/icon_no.png", false},
          {"server", "127.0.13.20", "../res/icon_no.png", true}}},
        {"no address at all",
         {{"server", "127.0.13.2", nullptr, false}, {"to", "word", "../res/icon_no.png", false}}},
        {"only commas count as valid, yet the server wants an address",
         {{"to", " , ,", "../res/icon_yes.png", false}, {"server", "127.0.13.2", "../res/icon_yes.png", false}}},
        {"emptied again",
         {{"server", "127.0.13.2", nullptr, false},
          {"to", "ops@example.org", "../res/icon_yes.png", true},
          {"to", "", nullptr, false}}},
        {"the server emptied",
         {{"to", "ops@example.org", "../res/icon_yes.png", false},
          {"server", "127.0.13.2", "../res/icon_yes.png", true},
          {"server", "", "../res/icon_yes.png", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new document and window for each case keep the fields of one case from leaking into
        // the next.
        CJBuilder doc = NewTaskDoc();
        RunWindow(doc, 0, [&](COptionWnd& window) {
            const COptionWnd::MailWidgets& w = window.Mail();
            EXPECT_FALSE(w.test->isEnabled());
            EXPECT_FALSE(w.checkIcon->isVisible());
            for (const Step& step : c.steps) {
                SCOPED_TRACE(std::string(step.field) + " = " + step.text);
                // Any field name other than "to" goes to the server field, so a misspelt name in
                // the table would not be noticed here.
                Type(std::string(step.field) == "to" ? w.to : w.server, QString::fromUtf8(step.text));
                EXPECT_EQ(w.checkIcon->isVisible(), step.picture != nullptr);
                // Hiding the icon is not enough: it must also leave the row's layout, and the
                // spacing must fall from 5 to 0, so that no gap remains beside the field.
                EXPECT_EQ(w.recipientRow->indexOf(w.checkIcon) >= 0, step.picture != nullptr);
                EXPECT_EQ(w.recipientRow->spacing(), step.picture ? 5 : 0);
                if (step.picture) {
                    EXPECT_EQ(Picture(w), step.picture);
                }
                EXPECT_EQ(w.test->isEnabled(), step.test);
            }
            Click(window.CancelButton());
        });
    }
}

// Covers defaults, loading and saving. The whole "mail" object is compared each time, so an
// additional, missing or renamed key fails as well as a wrong value.
TEST_F(MailPage, ShowsAndSavesTheNineKeys)
{
    // Without the member: empty fields, port 25, all three boxes unchecked.
    CJBuilder doc = NewTaskDoc();
    RunWindow(doc, 0, [](COptionWnd& window) {
        const COptionWnd::MailWidgets& w = window.Mail();
        for (CQFLineEdit* edit : {w.to, w.server, w.user, w.displayName, w.password}) {
            EXPECT_TRUE(edit->text().isEmpty());
        }
        EXPECT_EQ(w.port->text(), "25");
        EXPECT_FALSE(w.ssl->isChecked() || w.success->isChecked() || w.fail->isChecked());
        EXPECT_EQ(w.password->echoMode(), QLineEdit::Password);
        Click(window.SaveButton());
    });
    // The port is kept as a string, "25", and the keys must match letter for letter,
    // "notifysuccees" included, because the stored form is what is pinned here.
    EXPECT_EQ(doc.Value()["mail"], Json(R"({"to":"","server":"","port":"25","user":"","displayname":"",)"
                                        R"("password":"","ssltls":false,"notifysuccees":false,"notifyfail":false})"));

    // A stored port that is not a number, or is zero, is shown as 25. The ssltls flag beside it
    // must still load, so a bad port does not discard the rest of the object.
    for (const char* port : {"abc", "0"}) {
        CJBuilder stored = Parse(std::string(R"({"mail":{"port":")") + port + R"(","ssltls":true}})");
        RunWindow(stored, 2, [&](COptionWnd& window) {
            EXPECT_EQ(window.Mail().port->text(), "25") << port;
            EXPECT_TRUE(window.Mail().ssl->isChecked());
            Click(window.CancelButton());
        });
    }

    CJBuilder typed = NewTaskDoc();
    RunWindow(typed, 0, [](COptionWnd& window) {
        const COptionWnd::MailWidgets& w = window.Mail();
        Type(w.to, "  a@example.org ,,  b@example.org ");
        // Saved as typed, "25x": the page does not correct the port on the way out.
        Type(w.port, "25x");
        Type(w.user, "notifier");
        Type(w.displayName, "Backups");
        Type(w.password, "Mail-Pw");
        Click(w.success);
        Click(window.SaveButton());
    });
    EXPECT_EQ(typed.Value()["mail"],
              Json(R"({"to":"a@example.org ,, b@example.org","server":"","port":"25x","user":"notifier",)"
                   R"("displayname":"Backups","password":"Mail-Pw","ssltls":false,"notifysuccees":true,)"
                   R"("notifyfail":false})"));
}

TEST_F(MailPage, TestMailGoesToEachRecipientOverItsOwnConnection)
{
    // The index counts from zero, so the second send fails and the first succeeds. That shows both
    // that the loop goes on after a success and that it stops at a failure.
    mail.Email().sendResult = [](size_t n) -> RESULT64 { return n == 1 ? MakeResult(0x99, KIND_FAILED) : 0; };
    CJBuilder doc = NewTaskDoc();
    BoxSeen box;
    RunWindow(doc, 0, [&](COptionWnd& window) {
        const COptionWnd::MailWidgets& w = window.Mail();
        Type(w.server, "127.0.13.2");
        Type(w.port, "2525");
        Type(w.user, "notifier");
        Type(w.displayName, "Backups");
        Type(w.password, "Mail-Pw");
        Type(w.to, "a@example.org, b@example.org,c@example.org");
        // The answer must be arranged before the click, because the box is modal and opens while
        // the click is still being handled.
        ExpectBox(box);
        Click(w.test);
        EXPECT_TRUE(w.test->isEnabled()) << "enabled again once the test ended";
        Click(window.CancelButton());
    });
    const auto connects = mail.Email().Connects();
    const auto sends = mail.Email().Sends();
    // Two connects for two sends show that a connection is not reused for the next recipient.
    ASSERT_EQ(connects.size(), 2u);
    ASSERT_EQ(sends.size(), 2u) << "the third recipient is not tried";
    for (const auto& call : connects) {
        EXPECT_EQ(call.server, u"127.0.13.2");
        EXPECT_EQ(call.port, 2525u);
        EXPECT_EQ(call.user, u"notifier");
        EXPECT_EQ(call.password, u"Mail-Pw");
        EXPECT_EQ(call.ssl, 0u);
        // Joining the three strings lets one comparison prove that each of them is empty.
        EXPECT_EQ(call.reserved1 + call.reserved2 + call.reserved3, u"");
        EXPECT_EQ(call.displayName, u"Backups");
    }
    EXPECT_EQ(sends[0].recipient, u"a@example.org");
    EXPECT_EQ(sends[1].recipient, u"b@example.org");
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    // The name is asked from the shared object instead of being written out, so the expected
    // subject and body follow whatever product name is in force.
    const QString product = shared->GetProductName();
    EXPECT_EQ(QString::fromStdU16String(sends[0].subject), product + " Notification");
    // Only the start of the body is compared here; the address that ends it has its own test.
    EXPECT_TRUE(QString::fromStdU16String(sends[0].body)
                    .startsWith("This is a test notification message.\n\n\n\n\n" + product + "\n"));
    EXPECT_EQ(sends[0].flags, 0u);
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(box.caption, CMsgBox::CaptionOf(CMsgBox::MSGBOX_ERROR));
    // The box shows the code in its own form: 0x99 with KIND_FAILED appears as 0x(990001).
    EXPECT_TRUE(box.text.contains("0x(990001)")) << box.text.toStdString();
    EXPECT_EQ(doc.Value(), NewTaskDoc().Value()) << "a test writes nothing";
}

TEST_F(MailPage, TestMailSuccessAndNothingToSend)
{
    CJBuilder doc = NewTaskDoc();
    BoxSeen box;
    RunWindow(doc, 0, [&](COptionWnd& window) {
        const COptionWnd::MailWidgets& w = window.Mail();
        Type(w.server, "127.0.13.2");
        // The entry "word" turns the button off, so the server has to be typed again afterwards.
        // The test can then send with a mixed list and show that "word" is skipped.
        Type(w.to, "a@example.org, word, b@example.org");
        Type(w.server, "127.0.13.20");  // the server check enables the button again
        Type(w.port, "25x");
        ASSERT_TRUE(w.test->isEnabled());
        ExpectBox(box);
        Click(w.test);
        Click(window.CancelButton());
    });
    ASSERT_EQ(mail.Email().Sends().size(), 2u) << "only the addresses";
    EXPECT_EQ(mail.Email().Connects()[0].port, 0u) << "a port with letters is no number";
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(box.text, "Send e-mail successful!");

    // A second module starts with an empty record, so the sends made above cannot blur the check
    // that nothing was connected.
    FakeMailModule quiet;
    CJBuilder commas = NewTaskDoc();
    RunWindow(commas, 0, [](COptionWnd& window) {
        Type(window.Mail().server, "127.0.13.2");
        // Here the list comes after the server, and the recipient check accepts bare commas, so
        // the button is on although there is nobody to write to.
        Type(window.Mail().to, " , ,");
        ASSERT_TRUE(window.Mail().test->isEnabled());
        Click(window.Mail().test);  // no mail and no box (an unexpected box fails the test)
        Click(window.CancelButton());
    });
    EXPECT_TRUE(quiet.Email().Connects().empty());
}

// The address at the end of the mail depends on the Oem value: "cn" must give the one stored under
// regionalProductUrl.
TEST_F(MailPage, TestMailNamesTheProductAddressOfTheEdition)
{
    hvktest::FileOverride user(hvkos::RegistryFile(hvkos::RegistryRoot::CurrentUser));
    struct Case {
        const char* oem;
        const char* key;
    } cases[] = {{"", "productUrl"}, {"cn", "regionalProductUrl"}};
    for (const Case& c : cases) {
        // Written before the lookup and before the window runs, so that both see the edition of
        // this pass.
        ASSERT_TRUE(user.Write(std::string("[SOFTWARE\\orvane\\hvk]\nOem=") + c.oem + "\n"));
        const QString address = GetUrlFromIni(QString::fromUtf8(c.key));
        // Guards the last check: with an empty address, endsWith would accept any body that ends
        // in a line break.
        ASSERT_TRUE(address.startsWith("https://")) << c.key;
        // One module for each pass, so the count of one send below refers to this edition alone.
        FakeMailModule module;
        CJBuilder doc = NewTaskDoc();
        BoxSeen box;
        RunWindow(doc, 0, [&](COptionWnd& window) {
            Type(window.Mail().server, "127.0.13.2");
            Type(window.Mail().to, "ops@example.org");
            ExpectBox(box);
            Click(window.Mail().test);
            Click(window.CancelButton());
        });
        const auto sends = module.Email().Sends();
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_TRUE(QString::fromStdU16String(sends[0].body).endsWith("\n" + address)) << c.key;
    }
}

}  // namespace
