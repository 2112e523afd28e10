// The options window's frame, run modally and driven as a user drives it: the pages and
// their order, Save and its partial writes, Cancel, the window without the mail module, the
// destructor and a running test, and the screenshots of every page.
#include <QApplication>
#include <QImage>
#include <QSet>
#include <QSpinBox>
#include <QTimer>
#include <chrono>
#include <thread>

#include "FakeMailModule.h"
#include "OptionWndTestSupport.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "hvktest/Environment.h"
#include "hvktest/TempFolder.h"

namespace {

using namespace optiontest;

// Drives the options window through its modal run and checks the frame around the pages: their
// order, what Save and Cancel do to the document, and how the window ends while a test mail is
// still running. Most scripts go through RunWindow, which builds the window, hands the script to
// the modal driver and returns the result of Run. The two tests with a held mail build the window
// themselves, because they need it after Run has returned. They steer the worker through the
// fixture's mail fake, which holds the sending until the test releases it.
class OptionWindow : public ::testing::Test {
protected:
    FakeMailModule mail;
};

// Checks the first sight of the window and that choosing another page hides the one before.
TEST_F(OptionWindow, OpensOnPerformanceWithThePagesInOrder)
{
    CJBuilder doc = NewTaskDoc();
    const int result = RunWindow(doc, 0, [](COptionWnd& window) {
        EXPECT_EQ(window.GetWindowTitle(), "Zaruvo options");
        EXPECT_EQ(window.size(), QSize(860, 600));
        QStringList titles;
        for (CTabPageItem* item : window.TabItems()) {
            titles << item->GetLabel()->GetText();
        }
        EXPECT_EQ(titles, QStringList({"Performance", "Encryption", "E-Mail Notification", "Custom Commands",
                                       "Offsite Copy", "Zaruvo mode", "File filter", "Image Check"}));
        // Stops the script before first() is called on an empty list.
        ASSERT_FALSE(window.TabItems().isEmpty());
        EXPECT_TRUE(window.TabItems().first()->IsSelected());
        for (int i = 0; i < window.TabItems().size(); ++i) {
            // Exactly one page is visible at the start, the one at index 0.
            EXPECT_EQ(window.TabItems()[i]->GetPage()->isVisible(), i == 0) << i;
        }
        ShowPage(window, "Offsite Copy");
        EXPECT_FALSE(window.TabItems().first()->GetPage()->isVisible());
        EXPECT_TRUE(window.SaveButton()->isEnabled());
        Click(window.CancelButton());
    });
    EXPECT_EQ(result, CQFPopWnd::BTN_CANCEL);
}

// Saving an untouched new task keeps its compression and file filter and adds the remaining
// sections with their defaults. Whole documents are compared, so a new key or a changed type fails
// here.
TEST_F(OptionWindow, NewTaskDocumentSavedUnchanged)
{
    CJBuilder doc = NewTaskDoc();
    // Starts from a copy of the document, so parts not replaced below, such as the file filter,
    // are expected to stay as they are.
    JsonValue expected = doc.Value();
    expected["performance"] =
        Json(R"({"compression":1,"priority":0,"writespeed":0,"autosplit":true,"useexcludefilter":false})");
    expected["encryption"] = Json(R"({"haspassword":false,"imagepassword":""})");
    // The mail port is text, "25", while the offsite port below is a number.
    expected["mail"] = Json(R"({"to":"","server":"","port":"25","user":"","displayname":"","password":"",)"
                            R"("ssltls":false,"notifysuccees":false,"notifyfail":false})");
    expected["offsitecopy"] = Json(R"({"address":"","user":"","password":"","port":0,"trytimes":0,)"
                                   R"("anonymilt ":false,"passivemode  ":false})");
    expected["commands"] = Json(R"({"precommand":"","stopbyprefail":false,"preworkpath":"","preparameter":"",)"
                                R"("postcommand":"","stopbypostfail":false,"postworkpath":"","postparameter":""})");
    expected["backupmode"] = Json(R"({"sectorbysector":false})");
    expected["checkimage"] = Json(R"({"autocheckimage":false})");

    const int result = RunWindow(doc, 0, [](COptionWnd& window) { Click(window.SaveButton()); });
    EXPECT_EQ(result, CQFPopWnd::BTN_OK);
    EXPECT_EQ(doc.Value(), expected) << doc.Value().dump();
    // Starts with one entry, so the empty result proves that the call clears the list it is given.
    std::vector<FileTreeItem> rules(1);
    // This second window is never run: the rules can be asked for as soon as it is built on the
    // saved document.
    COptionWnd window(&doc, 2, false, false);
    window.GetFileRuleList(rules);
    EXPECT_TRUE(rules.empty());
}

// Changes a value on seven of the eight pages' sections at most once each and saves in one go, so
// a saver that is skipped or overwrites another section shows up.
TEST_F(OptionWindow, SaveWritesEveryPage)
{
    CJBuilder doc = NewTaskDoc();
    const int result = RunWindow(doc, 0, [](COptionWnd& window) {
        window.Performance().compression->setCurrentText("High");
        window.Performance().priority->setCurrentText("Low");
        window.Performance().split->setCurrentText("DVD-4812");
        window.Performance().speed->setValue(10);
        // The switch comes first, because the password fields are disabled until it is on.
        Click(window.Encryption().on);
        Type(window.Encryption().password, "Image-Pw1");
        Type(window.Encryption().confirmation, "Image-Pw1");
        Type(window.Mail().to, "ops@example.org");
        Type(window.Mail().server, "127.0.13.2");
        Type(window.Mail().password, "Mail-Pw2");
        Click(window.Mail().fail);
        Click(window.Offsite().on);
        Type(window.Offsite().address, "127.0.13.3");
        Type(window.Offsite().user, "backup");
        Type(window.Offsite().password, "Ftp-Pw3");
        Click(window.SectorSwitch());
        Click(window.ImageCheckSwitch());
        ASSERT_TRUE(window.SaveButton()->isEnabled());
        Click(window.SaveButton());
    });
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    const JsonValue& saved = doc.Value();
    // Speed 10 is saved as 10 times 128, 1280, "Low" as -1, and "DVD-4812" as manualsplit 4812
    // with autosplit off.
    EXPECT_EQ(PerformanceKeys(saved),
              Json(R"({"compression":3,"priority":-1,"writespeed":1280,"autosplit":false,"manualsplit":4812})"));
    EXPECT_EQ(saved["encryption"], Json(R"({"haspassword":true,"imagepassword":"Image-Pw1"})"));
    EXPECT_EQ(saved["mail"]["to"], "ops@example.org");
    EXPECT_EQ(saved["mail"]["password"], "Mail-Pw2");
    EXPECT_EQ(saved["mail"]["notifyfail"], true);
    // Counts the keys, so the mail section must stay complete though only some fields were typed.
    EXPECT_EQ(saved["mail"].size(), 9u);
    // The user name is stored in front of the password, joined by a line break, and "user" holds
    // just a line break. With the switch on the port becomes 21, where the untouched page saves 0.
    EXPECT_EQ(saved["offsitecopy"], Json(R"({"address":"127.0.13.3","user":"\n","password":"backup\nFtp-Pw3",)"
                                         R"("port":21,"trytimes":0,"anonymilt ":false,"passivemode  ":false})"));
    EXPECT_EQ(saved["backupmode"], Json(R"({"sectorbysector":true})"));
    EXPECT_EQ(saved["checkimage"], Json(R"({"autocheckimage":true})"));
    EXPECT_EQ(saved["FILE_FILTER"], NewTaskDoc().Value()["FILE_FILTER"]);
}

// The savers run page by page and stop at the first that fails, with no undo. The differing
// passwords make the encryption page fail, which shows how far the document has been written by
// then.
TEST_F(OptionWindow, AFailingSaverLeavesTheEarlierPagesWrittenAndTheWindowOpen)
{
    CJBuilder doc = NewTaskDoc();
    const int result = RunWindow(doc, 0, [&](COptionWnd& window) {
        Click(window.Encryption().on);
        Type(window.Encryption().password, "one");
        Type(window.Encryption().confirmation, "two");
        EXPECT_FALSE(window.SaveButton()->isEnabled());
        // A save that still runs (the button is disabled, the slot is not).
        window.OnSave();
        EXPECT_FALSE(window.IsEnded());
        EXPECT_TRUE(window.isVisible());
        const JsonValue& partial = doc.Value();
        // The new document has no priority, so this value proves that the performance page was
        // written.
        EXPECT_EQ(partial["performance"]["priority"], 0);
        // The switch is written before the passwords are compared, so it is in the document while
        // the password is missing.
        EXPECT_EQ(partial["encryption"], Json(R"({"haspassword":true})"));
        for (const char* later : {"mail", "offsitecopy", "backupmode", "checkimage"}) {
            EXPECT_FALSE(partial.contains(later)) << later;
        }
        Click(window.CancelButton());
    });
    EXPECT_EQ(result, CQFPopWnd::BTN_CANCEL);
    EXPECT_EQ(doc.Value()["encryption"], Json(R"({"haspassword":true})")) << "what was written stays";
}

// The second document holds values a save would have to rewrite or could not keep, such as a port
// "abc", so the test also catches a window that changes the document while it opens.
TEST_F(OptionWindow, CancelLeavesTheDocumentAsItWas)
{
    for (const std::string& text :
         {std::string(R"({"performance":{"compression":1}})"),
          std::string(R"({"performance":{"compression":2,"manualsplit":1234},"encryption":{"haspassword":true,)"
                      R"("imagepassword":"x"},"mail":{"to":"a@example.org","port":"abc"},)"
                      R"("offsitecopy":{"address":"127.0.13.4","user":"\n","password":"u\np","trytimes":25}})")}) {
        CJBuilder doc = Parse(text);
        const JsonValue before = doc.Value();
        const int result = RunWindow(doc, 2, [](COptionWnd& window) {
            window.Performance().compression->setCurrentText("None");
            Click(window.SectorSwitch());
            Type(window.Mail().server, "127.0.13.2");
            Click(window.CancelButton());
        });
        EXPECT_EQ(result, CQFPopWnd::BTN_CANCEL);
        EXPECT_EQ(doc.Value(), before) << text;
    }
}

// Without the module the window must still open, enable its test buttons, ignore their clicks and
// save.
TEST_F(OptionWindow, WorksWithoutTheMailModule)
{
    // The real binding, in a folder without the module.
    COptionWnd::SetMailModuleSource({});
    hvktest::TempFolder empty("hvk-options-nomodule-");
    // Declared after the folder, so it is destroyed before the folder it points to.
    hvktest::EnvironmentScope modules("HVK_MODULE_DIR", empty.Path());
    CJBuilder doc = NewTaskDoc();
    const int result = RunWindow(doc, 0, [](COptionWnd& window) {
        Type(window.Mail().server, "127.0.13.2");
        Type(window.Mail().to, "ops@example.org");
        ASSERT_TRUE(window.Mail().test->isEnabled());
        Click(window.Mail().test);  // nothing: no box, no worker
        Click(window.Offsite().on);
        Type(window.Offsite().address, "127.0.13.3");
        ASSERT_TRUE(window.Offsite().test->isEnabled());
        Click(window.Offsite().test);
        // Neither click may have left a worker behind.
        EXPECT_TRUE(window.Executors().IsAllThreadsExit());
        Click(window.SaveButton());
    });
    EXPECT_EQ(result, CQFPopWnd::BTN_OK);
    EXPECT_EQ(doc.Value()["mail"]["server"], "127.0.13.2");
}

// Ends the wait for a test mail early, closes the window with the worker still inside the module,
// and then deletes it. The destructor must block until the worker is out, or the worker would go
// on with freed objects.
TEST_F(OptionWindow, DestructionWaitsForARunningTest)
{
    mail.Email().Hold();
    CJBuilder doc = NewTaskDoc();
    // On the heap, so that the test chooses the moment of destruction and can look at the fake
    // afterwards.
    auto* window = new COptionWnd(&doc, 0, false, false);
    BoxSeen ended;
    hvktest::OnNextModal([&](CQFPopWnd*) {
        Type(window->Mail().server, "127.0.13.2");
        Type(window->Mail().to, "ops@example.org");
        // Once the worker is inside the module, the console ends every wait (as it does
        // when it goes), so the click returns while the worker still runs.
        hvktest::WhenTrue(
            window, [&] { return mail.Email().Entered(); }, [&] { window->Executors().NotifyLoopExit(); });
        // Registered before the click, because the box opens while the click is still being
        // handled.
        ExpectBox(ended);
        Click(window->Mail().test);
        // Proves that the worker is still held when the window is closed; without that the test
        // would show nothing.
        EXPECT_FALSE(mail.Email().Returned());
        Click(window->CancelButton());
    });
    EXPECT_EQ(window->Run(), CQFPopWnd::BTN_CANCEL);
    EXPECT_TRUE(ended.shown) << "the ended wait is reported as a failure";
    // The release has to come from another thread, as this one is blocked in the delete. The 300
    // ms give a destructor that does not wait the time to finish first and be caught by the check
    // below.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        mail.Email().ReleaseHeld();
    });
    delete window;
    EXPECT_TRUE(mail.Email().Returned()) << "the window went before its worker ended";
    EXPECT_FALSE(mail.Email().ReleasedWhileRunning()) << "the window let its module go under a running worker";
    // A thread that is destroyed without being joined ends the program.
    releaser.join();
}

// Cancel while a test mail runs: the window goes at once, and the test's late answer shows
// no box over whatever the user went on to (an unexpected box fails the test).
TEST_F(OptionWindow, ACancelledTestMailShowsNoLateBox)
{
    mail.Email().Hold();
    // A failure is the answer that would call for a box, so silence here means that the cancel was
    // respected.
    mail.Email().sendResult = [](size_t) { return MakeResult(0x99, KIND_FAILED); };
    CJBuilder doc = NewTaskDoc();
    // A local that outlives Run, so the late answer still finds a window to reach.
    COptionWnd window(&doc, 0, false, false);
    hvktest::OnNextModal([&](CQFPopWnd*) {
        Type(window.Mail().server, "127.0.13.2");
        Type(window.Mail().to, "ops@example.org");
        // Set up before the click on the test button, which does not return until its wait is
        // over. The cancel therefore happens inside that wait, and the worker is released only
        // after the window has been seen to be hidden.
        hvktest::WhenTrue(&window, [&] { return mail.Email().Entered(); }, [&] {
            hvktest::UserClick(window.CancelButton());
            EXPECT_FALSE(window.isVisible()) << "the window went at once";
            mail.Email().ReleaseHeld();
        });
        Click(window.Mail().test);
    });
    EXPECT_EQ(window.Run(), CQFPopWnd::BTN_CANCEL);
    EXPECT_TRUE(mail.Email().Returned());
    // The worker's late answer reaches the window (where a box would show and fail the test).
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return window.Executors().IsAllThreadsExit(); }, hvktest::kAnswerMs));
    // Delivers what the worker may have posted just before it ended; otherwise a late box could be
    // missed.
    hvktest::ProcessPosted();
}

// The document fills in values on several pages so that the pictures show more than defaults.
TEST_F(OptionWindow, Screenshots)
{
    if (!hvktest::ScreenshotRun()) {
        GTEST_SKIP() << "screenshots are taken under Xvfb";
    }
    CJBuilder doc = Parse(R"({"performance":{"compression":1,"autosplit":false,"manualsplit":1234,"writespeed":1280},)"
                          R"("encryption":{"haspassword":true,"imagepassword":"Pw"},)"
                          R"("mail":{"to":"ops@example.org, word","server":"127.0.13.2","user":"notifier",)"
                          R"("displayname":"Backups","password":"x","ssltls":true,"notifyfail":true},)"
                          R"("offsitecopy":{"address":"127.0.13.3","user":"\n","password":"backup\npw",)"
                          R"("port":21,"trytimes":3,"passivemode  ":true},)"
                          R"("backupmode":{"sectorbysector":true},"checkimage":{"autocheckimage":true}})");
    RunWindow(doc, 0, [](COptionWnd& window) {
        const char* names[] = {"options-1-performance", "options-2-encryption", "options-3-mail",
                               "options-4-commands",    "options-5-offsite",    "options-6-mode",
                               "options-7-filter",      "options-9-imagecheck"};
        // The names are paired with the pages by position, not by the number in them, so a
        // different count would read past the array or leave a name unused.
        ASSERT_EQ(window.TabItems().size(), 8);
        for (int i = 0; i < window.TabItems().size(); ++i) {
            ShowPage(window, window.TabItems()[i]->GetLabel()->GetText());
            EXPECT_TRUE(hvktest::SaveScreenshot(&window, names[i]));
        }
        // The encryption page while the two fields differ.
        ShowPage(window, "Encryption");
        // Changing the confirmation alone makes the fields differ, "Pw" against "Pw-other".
        Type(window.Encryption().confirmation, "Pw-other");
        EXPECT_TRUE(hvktest::SaveScreenshot(&window, "options-2-encryption-mismatch"));
        Click(window.CancelButton());
    });
}

}  // namespace

namespace {

using namespace optiontest;

// Null when nothing has the focus or when another kind of widget has it, so the result also serves
// as a yes or no.
CFoucsLabel* FocusedHeader() { return qobject_cast<CFoucsLabel*>(QApplication::focusWidget()); }

// The first field of a page that Tab stops at.
QWidget* FirstStopIn(QWidget* page)
{
    // Searches the whole tree below the page in the order of the children, which need not be the
    // order of Tab. A field counts only while visible, so the page must be shown before the call;
    // null means no field was found.
    for (QWidget* child : page->findChildren<QWidget*>()) {
        if ((child->focusPolicy() & Qt::TabFocus) && child->isVisible() && child->isEnabled()) {
            return child;
        }
    }
    return nullptr;
}

// Every page is reached by the keyboard: Tab comes to the page list at its current page (one
// stop, showing the focus), the arrows step through the pages and show each, and Ctrl+Tab /
// Ctrl+Shift+Tab from a field of a page show the next / previous page.
TEST_F(OptionWindow, EveryPageIsReachedByTheKeyboard)
{
    CJBuilder doc = NewTaskDoc();
    const int result = RunWindow(doc, 0, [](COptionWnd& window) {
        // Keys reach a focus widget only in the active window, and under a window system
        // activation comes some time after showing.
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return window.isActiveWindow(); }, hvktest::kAnswerMs))
            << "the window never took the keyboard";
        const QList<CTabPageItem*>& items = window.TabItems();
        ASSERT_EQ(items.size(), 8);
        // True if the page at the index is the single one both visible and selected; a header and
        // page out of step give false.
        auto shown = [&](int index) {
            for (int i = 0; i < items.size(); ++i) {
                if (items[i]->GetPage()->isVisible() != (i == index) || items[i]->IsSelected() != (i == index)) {
                    return false;
                }
            }
            return true;
        };
        // A known start outside the page list, so that Tab has to find its way to it. The bound of
        // 30 keeps a broken tab order from looping forever.
        window.CancelButton()->setFocus(Qt::OtherFocusReason);
        int stops = 0;
        QSet<CFoucsLabel*> headersMet;
        for (; stops < 30 && !FocusedHeader(); ++stops) {
            hvktest::UserKey(&window, Qt::Key_Tab);
        }
        ASSERT_EQ(FocusedHeader(), items[0]->GetLabel()) << "Tab never came to the page list";
        // The rest of the list is no stop: Tab goes round the window meeting one header.
        for (int i = 0; i < 30 && headersMet.size() < 2; ++i) {
            hvktest::UserKey(&window, Qt::Key_Tab);
            if (CFoucsLabel* header = FocusedHeader()) {
                if (header == items[0]->GetLabel()) {
                    break;
                }
                headersMet << header;
            }
        }
        EXPECT_TRUE(headersMet.isEmpty()) << "another header is a stop of Tab";
        ASSERT_EQ(FocusedHeader(), items[0]->GetLabel());
        // Taken while the header is selected and focused. It is compared later with the same
        // header, selected but without the focus, so the difference can only come from the focus.
        const QImage focused = hvktest::Grab(items[0]->GetLabel());
        if (hvktest::ScreenshotRun()) {
            EXPECT_TRUE(hvktest::SaveScreenshot(&window, "options-keyboard-page-list"));
        }
        // With eight pages this runs from index 1 to 7, and focus and page must move together at
        // each key.
        for (int i = 1; i < items.size(); ++i) {
            hvktest::UserKey(&window, Qt::Key_Down);
            EXPECT_TRUE(shown(i)) << "Down to page " << i;
            EXPECT_EQ(FocusedHeader(), items[i]->GetLabel());
        }
        hvktest::UserKey(&window, Qt::Key_Up);
        // One step back from index 7, so the page at index 6 is expected.
        EXPECT_TRUE(shown(items.size() - 2)) << "Up";
        // Ctrl+Tab and Ctrl+Shift+Tab from a field of the first page.
        items[0]->GetLabel()->setFocus(Qt::OtherFocusReason);
        // The focus is put on the first header by hand, and Space then shows its page.
        hvktest::UserKey(&window, Qt::Key_Space);
        EXPECT_TRUE(shown(0)) << "Space";
        QWidget* field = FirstStopIn(items[0]->GetPage());
        ASSERT_NE(field, nullptr);
        // Moves the focus off the header, so the shortcut below starts inside a page.
        field->setFocus(Qt::TabFocusReason);
        EXPECT_NE(hvktest::Grab(items[0]->GetLabel()), focused) << "the header looks the same without the focus";
        hvktest::UserKey(&window, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_TRUE(shown(1)) << "Ctrl+Tab";
        EXPECT_EQ(FocusedHeader(), items[1]->GetLabel());
        // Qt reports Tab with Shift as Key_Backtab, so that key is sent. The focus is on the
        // second header by now, which shows that the way back works from the page list too.
        hvktest::UserKey(&window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(shown(0)) << "Ctrl+Shift+Tab";
        Click(window.CancelButton());
    });
    EXPECT_EQ(result, CQFPopWnd::BTN_CANCEL);
}

}  // namespace
