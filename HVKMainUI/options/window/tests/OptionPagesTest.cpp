// The pages "Performance", "Encryption", "Zaruvo mode" and "Image Check" as users meet
// them: what a document shows, what a save writes, the mode of a stored task, and the rules
// between the two password fields and the Save button.
#include <QSpinBox>

#include "FakeMailModule.h"
#include "OptionWndTestSupport.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"

namespace {

using namespace optiontest;

// Opens the options window on a small JSON document, checks or changes its widgets in a script,
// and compares the document once the modal run has returned. Each script ends with a click on Save
// or Cancel, because that click ends the run and lets RunWindow return. Two tests are tables of
// stored, shown and saved values of the performance page; the others follow the custom size field,
// a stored task opened in mode 1, the password pair and the two switches. Google Test builds a
// fresh fixture for each test, so the mail fake carries no state from one to the next.
class OptionPages : public ::testing::Test {
protected:
    FakeMailModule mail;
};

// The defaults stand for a blank field; each table row below spells out all six values in this
// order.
struct Shown {
    QString compression, priority, split;
    bool customVisible = false;
    QString customSize;
    int speed = 0;
};

// Reads the widgets while the window runs: isVisible() is true only for a widget whose parents are
// shown too, so the page must be the current one. The size field and its label count as visible
// only together.
Shown PerformanceShown(COptionWnd& window)
{
    const COptionWnd::PerformanceWidgets& w = window.Performance();
    return {w.compression->currentText(), w.priority->currentText(), w.split->currentText(),
            w.customSize->isVisible() && w.customLabel->isVisible(), w.customSize->text(), w.speed->value()};
}

TEST_F(OptionPages, PerformanceShowsTheDocument)
{
    // The rows fix how stored numbers turn into choices. A missing compression reads as 0, "None".
    // Priority 2 and -1 both show "Low". A manualsplit without autosplit counts as a manual size,
    // so 4096 alone selects "FAT32-4096", while 1234 matches no fixed size and selects
    // "Customize". The write speed is divided by 128 and rounded down, so 200 gives 1 and 383
    // gives 2; 200000 would give 1562 and stops at 1000.
    struct Case {
        const char* performance;
        Shown shown;
    } cases[] = {
        {R"({"compression":1})", {"Normal", "Normal", "Automatic", false, "", 0}},
        {R"({"compression":0,"priority":1})", {"None", "High", "Automatic", false, "", 0}},
        {R"({"compression":2,"autosplit":true,"manualsplit":700})", {"Medium", "Normal", "Automatic", false, "", 0}},
        {R"({"compression":3,"autosplit":false,"manualsplit":700})", {"High", "Normal", "CD-700", false, "", 0}},
        {R"({"manualsplit":4096})", {"None", "Normal", "FAT32-4096", false, "", 0}},
        {R"({"autosplit":false,"manualsplit":1234})", {"None", "Normal", "Customize", true, "1234", 0}},
        {R"({"priority":2})", {"None", "Low", "Automatic", false, "", 0}},
        {R"({"priority":-1,"writespeed":200})", {"None", "Low", "Automatic", false, "", 1}},
        {R"({"writespeed":383})", {"None", "Normal", "Automatic", false, "", 2}},
        {R"({"writespeed":200000})", {"None", "Normal", "Automatic", false, "", 1000}},
        // Out of range: the page as first built from there on.
        {R"({"compression":4,"priority":1,"manualsplit":1234,"writespeed":1024})",
         {"Normal", "Normal", "Automatic", false, "", 0}},
        {R"({"compression":3,"priority":3,"manualsplit":1234,"writespeed":1024})",
         {"High", "Normal", "Automatic", false, "", 0}},
    };
    // Compression is read before priority, as the last two rows show: compression 4 leaves the
    // whole page at its defaults, but with priority 3 the valid compression 3 is already in place
    // and "High" stays.
    for (const Case& c : cases) {
        CJBuilder doc = Parse(std::string(R"({"performance":)") + c.performance + "}");
        RunWindow(doc, 0, [&](COptionWnd& window) {
            const Shown shown = PerformanceShown(window);
            EXPECT_EQ(shown.compression, c.shown.compression) << c.performance;
            EXPECT_EQ(shown.priority, c.shown.priority) << c.performance;
            EXPECT_EQ(shown.split, c.shown.split) << c.performance;
            EXPECT_EQ(shown.customVisible, c.shown.customVisible) << c.performance;
            // The text of a hidden size field is left open, so the rows without "Customize" make
            // no claim about it.
            if (c.shown.customVisible) {
                EXPECT_EQ(shown.customSize, c.shown.customSize) << c.performance;
            }
            EXPECT_EQ(shown.speed, c.shown.speed) << c.performance;
            Click(window.CancelButton());
        });
    }
}

TEST_F(OptionPages, PerformanceSavesWhatItShows)
{
    // Each row opens a document, applies one change and saves. A save normalises: priority 2 comes
    // back as -1 and speed 200 as 128, since the field holds 1 and a save multiplies by 128. A
    // custom size of 20, or an empty one, is written as 50, the least size. Choosing "Automatic"
    // sets autosplit but keeps a stored manualsplit such as 650, and adds none where there was
    // none.
    struct Case {
        const char* before;
        std::function<void(COptionWnd&)> change;
        const char* after;
    } cases[] = {
        {R"({"autosplit":true,"manualsplit":700})",
         [](COptionWnd& w) { w.Performance().split->setCurrentText("CD-700"); },
         R"({"compression":0,"priority":0,"writespeed":0,"autosplit":false,"manualsplit":700})"},
        {R"({"compression":1,"autosplit":false,"manualsplit":1234})",
         [](COptionWnd& w) { Type(w.Performance().customSize, "20"); },
         R"({"compression":1,"priority":0,"writespeed":0,"autosplit":false,"manualsplit":50})"},
        {R"({"compression":1,"autosplit":false,"manualsplit":1234})",
         [](COptionWnd& w) { w.Performance().customSize->clear(); },
         R"({"compression":1,"priority":0,"writespeed":0,"autosplit":false,"manualsplit":50})"},
        {R"({"compression":1,"manualsplit":650})",
         [](COptionWnd& w) { w.Performance().split->setCurrentText("Automatic"); },
         R"({"compression":1,"priority":0,"writespeed":0,"autosplit":true,"manualsplit":650})"},
        {R"({"compression":1,"priority":2})", [](COptionWnd&) {},
         R"({"compression":1,"priority":-1,"writespeed":0,"autosplit":true})"},
        {R"({"compression":1,"writespeed":200})", [](COptionWnd&) {},
         R"({"compression":1,"priority":0,"writespeed":128,"autosplit":true})"},
        {R"({"compression":1})", [](COptionWnd& w) { w.Performance().speed->setValue(3); },
         R"({"compression":1,"priority":0,"writespeed":384,"autosplit":true})"},
        {R"({"compression":1,"writespeed":999999})", [](COptionWnd&) {},
         R"({"compression":1,"priority":0,"writespeed":128000,"autosplit":true})"},
        {R"({"compression":9,"priority":1,"manualsplit":700,"writespeed":1024})", [](COptionWnd&) {},
         R"({"compression":1,"priority":0,"writespeed":0,"autosplit":true,"manualsplit":700})"},
    };
    // In the last row compression 9 stops the reading at once, so the save writes the page's
    // defaults over priority and speed, while manualsplit 700 stays because "Automatic" does not
    // touch it.
    for (const Case& c : cases) {
        CJBuilder doc = Parse(std::string(R"({"performance":)") + c.before + "}");
        const int result = RunWindow(doc, 0, [&](COptionWnd& window) {
            c.change(window);
            Click(window.SaveButton());
        });
        // A row that did not end by Save stops the test here, as its document would say nothing
        // about saving.
        ASSERT_EQ(result, CQFPopWnd::BTN_OK) << c.before;
        EXPECT_EQ(PerformanceKeys(doc.Value()), Json(c.after)) << c.before;
    }
}

// Switches from the automatic choice to the custom one and on to a fixed size, to show that the
// field follows the choice at once and that the last choice decides what is saved.
TEST_F(OptionPages, CustomizeShowsTheSizeField)
{
    CJBuilder doc = NewTaskDoc();
    RunWindow(doc, 0, [](COptionWnd& window) {
        const COptionWnd::PerformanceWidgets& w = window.Performance();
        EXPECT_FALSE(w.customSize->isVisible());
        w.split->setCurrentText("Customize");
        EXPECT_TRUE(w.customSize->isVisible());
        EXPECT_TRUE(w.customLabel->isVisible());
        // The label stays disabled even while it is visible.
        EXPECT_FALSE(w.customLabel->isEnabled());
        w.split->setCurrentText("CD-650");
        EXPECT_FALSE(w.customSize->isVisible());
        EXPECT_FALSE(w.customLabel->isVisible());
        Click(window.SaveButton());
    });
    // "CD-650" is stored as its number with autosplit turned off; the visit to "Customize" leaves
    // no trace.
    EXPECT_EQ(doc.Value()["performance"]["manualsplit"], 650);
    EXPECT_EQ(doc.Value()["performance"]["autosplit"], false);
}

// Mode 1 locks what is fixed for a stored task but leaves priority and speed open. A save must
// still write the locked values, or the task would lose its compression, splitting and password.
TEST_F(OptionPages, StoredTaskFixesCompressionSplittingAndEncryptionYetSavesThem)
{
    const std::string stored =
        R"({"performance":{"compression":3,"priority":1,"autosplit":false,"manualsplit":1234,"writespeed":256},)"
        R"("encryption":{"haspassword":true,"imagepassword":"Stored-Pw"}})";
    CJBuilder doc = Parse(stored);
    const int result = RunWindow(doc, 1, [](COptionWnd& window) {
        const COptionWnd::PerformanceWidgets& p = window.Performance();
        const COptionWnd::EncryptionWidgets& e = window.Encryption();
        // The casts give the list one element type, since the fields belong to different widget
        // classes.
        for (QWidget* fixed : {static_cast<QWidget*>(p.compression), static_cast<QWidget*>(p.split),
                               static_cast<QWidget*>(p.customSize), static_cast<QWidget*>(e.on),
                               static_cast<QWidget*>(e.password), static_cast<QWidget*>(e.confirmation)}) {
            EXPECT_FALSE(fixed->isEnabled()) << fixed->metaObject()->className();
        }
        EXPECT_TRUE(p.priority->isEnabled());
        EXPECT_TRUE(p.speed->isEnabled());
        EXPECT_TRUE(e.on->isChecked());
        EXPECT_EQ(e.password->text(), "Stored-Pw");
        EXPECT_EQ(e.password->echoMode(), QLineEdit::Password);
        EXPECT_EQ(e.confirmation->echoMode(), QLineEdit::Password);
        // The document holds one password and no confirmation, so a hidden message and an enabled
        // Save show that the pair counts as agreeing on opening. Otherwise a stored task could not
        // be saved.
        EXPECT_FALSE(e.message->isVisible());
        EXPECT_TRUE(window.SaveButton()->isEnabled());
        p.priority->setCurrentText("Normal");
        Click(window.SaveButton());
    });
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    // Priority went from 1 to 0 by the script; the other four values are the stored ones, 256
    // being 2 times 128.
    EXPECT_EQ(PerformanceKeys(doc.Value()),
              Json(R"({"compression":3,"priority":0,"autosplit":false,"manualsplit":1234,"writespeed":256})"));
    EXPECT_EQ(doc.Value()["encryption"], Json(R"({"haspassword":true,"imagepassword":"Stored-Pw"})"));
}

// Stored texts longer than their fields take come back whole when the task is saved again.
TEST_F(OptionPages, OverLongStoredTextsAreNotCutOnSave)
{
    // 80 characters exceed the 63 that the password field takes, and the command comes to 308, so
    // a save that took its text from the fields could shorten them.
    const std::string password(80, 'p');
    const std::string command = "run-" + std::string(300, 'c') + ".bat";
    CJBuilder doc = Parse(R"({"encryption":{"haspassword":true,"imagepassword":")" + password +
                          R"("},"commands":{"precommand":")" + command + R"("}})");
    // A copy, because the window writes into the document itself.
    const JsonValue before = doc.Value();
    // Stops before the lookups below if the joined text did not parse into an object.
    ASSERT_TRUE(before.is_object());
    const int result = RunWindow(doc, 1, [](COptionWnd& window) { Click(window.SaveButton()); });
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    EXPECT_EQ(doc.Value()["encryption"]["imagepassword"], before["encryption"]["imagepassword"]);
    EXPECT_EQ(doc.Value()["commands"]["precommand"], before["commands"]["precommand"]);
}

// Walks one window through the states of the switch and the two fields, checking message and Save
// after each step. The order matters, as each step starts from the texts the one before left.
TEST_F(OptionPages, PasswordFieldsAndTheSaveButton)
{
    CJBuilder doc = NewTaskDoc();
    const int result = RunWindow(doc, 0, [](COptionWnd& window) {
        const COptionWnd::EncryptionWidgets& w = window.Encryption();
        // The message can only be visible while its page is shown, so the page is opened first.
        ShowPage(window, "Encryption");
        // A null message means that the label must be hidden; the step's name is added to a
        // failure inside.
        auto state = [&](const char* step, const char* message, bool save) {
            SCOPED_TRACE(step);
            EXPECT_EQ(w.message->isVisible(), message != nullptr);
            if (message) {
                EXPECT_EQ(w.message->text(), message);
            }
            EXPECT_EQ(window.SaveButton()->isEnabled(), save);
        };
        EXPECT_FALSE(w.on->isChecked());
        EXPECT_FALSE(w.password->isEnabled());
        state("off at first", nullptr, true);
        EXPECT_EQ(w.password->maxLength(), 63);

        Click(w.on);
        EXPECT_TRUE(w.password->isEnabled() && w.confirmation->isEnabled());
        state("on, both empty", "The password is empty.", false);
        Type(w.password, "a");
        state("one field typed", "The password is not consistent", false);
        Type(w.confirmation, "a");
        state("both agree", nullptr, true);
        // "a" against "A" must differ: the comparison respects letter case.
        Type(w.confirmation, "A");
        state("letter case differs", "The password is not consistent", false);
        Type(w.confirmation, "");
        Type(w.password, "");
        state("both emptied again", "The password is empty.", false);
        Type(w.password, "Same");
        Type(w.confirmation, "Same");
        state("agree again", nullptr, true);

        // Switching off clears and disables both fields, so passwords that differ can no longer
        // hold back Save.
        Click(w.on);
        EXPECT_TRUE(w.password->text().isEmpty() && w.confirmation->text().isEmpty());
        EXPECT_FALSE(w.password->isEnabled());
        state("switched off", nullptr, true);
        Click(window.SaveButton());
    });
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    // An empty password is written along with the switch, so the section is complete even without
    // encryption.
    EXPECT_EQ(doc.Value()["encryption"], Json(R"({"haspassword":false,"imagepassword":""})"));

    // A stored switch without a password opens with the message and Save disabled.
    CJBuilder empty = Parse(R"({"encryption":{"haspassword":true,"imagepassword":""}})");
    RunWindow(empty, 2, [](COptionWnd& window) {
        ShowPage(window, "Encryption");
        EXPECT_TRUE(window.Encryption().message->isVisible());
        EXPECT_EQ(window.Encryption().message->text(), "The password is empty.");
        EXPECT_FALSE(window.SaveButton()->isEnabled());
        Click(window.CancelButton());
    });

    // A stored text of 520 characters reads as empty; 519 read as stored.
    for (int length : {519, 520}) {
        CJBuilder longer = Parse(R"({"encryption":{"haspassword":true}})");
        // Set on the parsed document, since the length changes with each turn of the loop.
        longer.Value()["encryption"]["imagepassword"] = std::string(static_cast<size_t>(length), 'p');
        RunWindow(longer, 2, [&](COptionWnd& window) {
            // The field holds at most 63 characters of what was read.
            EXPECT_EQ(window.Encryption().password->text().isEmpty(), length == 520) << length;
            Click(window.CancelButton());
        });
    }
}

// The two switches start from different sources, a stored true and a missing section that reads as
// off. Flipping both shows that each one is read from and written to its own section.
TEST_F(OptionPages, ModeAndImageCheckRoundTrip)
{
    CJBuilder doc = Parse(R"({"backupmode":{"sectorbysector":true}})");
    const int result = RunWindow(doc, 2, [](COptionWnd& window) {
        EXPECT_TRUE(window.SectorSwitch()->isChecked());
        EXPECT_FALSE(window.ImageCheckSwitch()->isChecked());
        Click(window.SectorSwitch());
        Click(window.ImageCheckSwitch());
        Click(window.SaveButton());
    });
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    // Whole sections are compared, so an extra key would fail as well.
    EXPECT_EQ(doc.Value()["backupmode"], Json(R"({"sectorbysector":false})"));
    EXPECT_EQ(doc.Value()["checkimage"], Json(R"({"autocheckimage":true})"));
}

}  // namespace
