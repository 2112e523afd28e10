// Every window of the console walked by the keyboard alone, through the X server, under the
// console's style sheet and its English texts, over fakes of the plug-ins: Tab from where
// the focus is reaches every control and comes back, Shift+Tab likewise the other way, each
// stop showing its focus in the window's picture; Escape closes the window; Enter in a field
// does what the window's confirm button does (checked by what the fakes were asked). One
// row per window: a window added later gets a row here. Only under Xvfb (the screenshot run).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>
#include <QStandardItem>
#include <QTextEdit>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AboutWin.h"
#include "AddTaskDstWnd.h"
#include "AddTaskSrcWnd.h"
#include "AddTaskWnd.h"
#include "AsynExec.h"
#include "CheckUpdate.h"
#include "ComputerAddWnd.h"
#include "ConsoleMain.h"
#include "EnglishCatalogue.h"
#include "EnumGroupMachine.h"
#include "FakeTask.h"
#include "FilterAddWnd.h"
#include "FilterListView.h"
#include "FilterRecords.h"
#include "GroupAddWnd.h"
#include "Groups.h"
#include "Json.h"
#include "KeyboardWalk.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "LocalEnumTree.h"
#include "LocalEnumWnd.h"
#include "LogDetail.h"
#include "Logs.h"
#include "MachineDetail.h"
#include "MainWin.h"
#include "MonthDaySelecter.h"
#include "MsgBox.h"
#include "MultiComputerAddWnd.h"
#include "NavButtons.h"
#include "NavigationHooks.h"
#include "OpBtnId.h"
#include "OptionCmdSettingDlg.h"
#include "OptionDoc.h"
#include "OptionWnd.h"
#include "PageServices.h"
#include "PasswordModifyWnd.h"
#include "PushInstallColumns.h"
#include "PushInstallSettings.h"
#include "PushInstallWnd.h"
#include "RightContent.h"
#include "RightTitle.h"
#include "ScheduleItemWnd.h"
#include "ScheduleMgrWnd.h"
#include "ScriptedDeployMgr.h"
#include "ScriptedLog.h"
#include "ServerLoginWnd.h"
#include "StandInModules.h"
#include "SettingWin.h"
#include "TabPageItem.h"
#include "TaskFakes.h"
#include "TaskItemGroup.h"
#include "Tasks.h"
#include "FoucsLabel.h"
#include "TextBuffers.h"
#include "TxtImportWnd.h"
#include "UIPublic.h"
#include "WeChatQQMgr.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFMenu.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

namespace {

using keywalk::kKeyEffectMs;

// Waits for a window or a fake to answer a click or a key the test hands over itself, bounded by
// kAnswerMs. Keys pressed through the X server are waited for with kKeyEffectMs instead. The
// result has to be looked at by the caller: running out of time is reported by the return value
// alone.
bool WaitFor(const std::function<bool()>& condition) { return hvktest::ProcessUntil(condition, hvktest::kAnswerMs); }

// A host manager whose login succeeds and is recorded.
class LoginNodeMgr : public tasktest::NodeMgr {
public:
    // Accepts any server, user and password and records the three joined by blanks in that order,
    // so one comparison of strings checks all of them. A user and a password that were swapped
    // would give another string.
    RESULT64 Login(const char16_t* server, uint32_t, const char16_t* user, const char16_t* password) override
    {
        // The same lock as the base fake's own records, so that an entry is written whole even
        // when the call comes from another thread.
        std::lock_guard<std::mutex> guard(lock);
        logins.push_back(QString::fromUtf16(server) + QLatin1Char(' ') + QString::fromUtf16(user) +
                         QLatin1Char(' ') + QString::fromUtf16(password));
        return 0;
    }
    // One entry per call of Login, in the order of the calls. The login row copies it after the
    // window's run has ended and before it releases this object.
    std::vector<QString> logins;
};

// Declared ahead because the functions of a row take the fixture, while the fixture itself is
// defined further down.
class KeyboardWalk;

// What a window's row tells the walk: how to open the window over the fakes (open calls
// drive with the window once it shows, inside its modal run; what drive leaves open is ended
// afterwards), and, for a window with a field, how to fill it for confirming (fill gives the
// field Enter goes to) and what confirming leaves (checked once the window is gone).
struct WindowRow {
    // Serves three purposes: the name of the pictures, the start of failure messages and, with '-'
    // turned into '_', the name of the test. It must therefore be unique among the rows and use
    // just letters, digits and '-', or googletest refuses the test's name.
    const char* name = nullptr;
    // Called once for the walk and, when the row has a fill, a second time for confirming. It has
    // to build the window anew on each call and to return after the window has ended. The window
    // object must live until drive returns, since drive still asks whether it is visible after the
    // closing key.
    std::function<void(KeyboardWalk&, const std::function<void(QWidget*)>& drive)> open;
    // Null means that the window is walked but not confirmed. It runs inside the second opening,
    // and a null field returned from it fails the test before Enter is pressed.
    std::function<QWidget*(KeyboardWalk&, QWidget* window)> fill;
    // Must be set whenever fill is, as the test calls it without asking. The window is gone by
    // then, so it can look only at what outlives it: the fakes, and kept or document of the
    // fixture.
    std::function<void(KeyboardWalk&)> confirmed;
    bool escapeCloses = true;  // else Escape leaves it open (the main window)
    // Controls a mouse user clicks that the keyboard must reach too.
    std::function<QList<QList<QWidget*>>(QWidget* window)> mustReach;
    // Keys of the window's own beyond Tab, Escape and Enter, checked after the walk.
    std::function<void(QWidget* window)> moreKeys;
    // Not a parameter of Row: a row that needs another value sets it through rows.back() after it
    // has been added, as is done with moreKeys.
    keywalk::Walk walk = keywalk::Walk::Whole;
};

using OpenWindow = std::function<void(KeyboardWalk&, const std::function<void(QWidget*)>& drive)>;
using FillWindow = std::function<QWidget*(KeyboardWalk&, QWidget* window)>;

// Builds a row from its parts by position. Since escapeCloses stands before mustReach, a row that
// names its mustReach here has to spell out the true in front of it, as the options row does.
WindowRow Row(const char* name, OpenWindow open, FillWindow fill = nullptr,
              std::function<void(KeyboardWalk&)> confirmed = nullptr, bool escapeCloses = true,
              std::function<QList<QList<QWidget*>>(QWidget*)> mustReach = nullptr)
{
    WindowRow row;
    row.name = name;
    row.open = std::move(open);
    row.fill = std::move(fill);
    row.confirmed = std::move(confirmed);
    row.escapeCloses = escapeCloses;
    row.mustReach = std::move(mustReach);
    return row;
}

std::vector<WindowRow> Rows();

// The parameter is an index into Table(). Each test gets a fixture and fakes of its own, but both
// openings of a row share them. A check such as created.size() == 1 therefore also proves that the
// walk, which ended with Escape, created nothing.
class KeyboardWalk : public ::testing::TestWithParam<size_t> {
public:
    // Prepares the state that the rows count on: their waits and expected values name the groups,
    // the host, the task and the log entries set here, so a change of the fakes has to be followed
    // in the rows.
    void SetUp() override
    {
        // Skipping returns from SetUp at once and the test body does not run, but googletest still
        // calls TearDown, which therefore must cope with a fixture that was not set up.
        if (!hvktest::DesktopRun()) {
            GTEST_SKIP() << "driven through the X server under Xvfb";
        }
        // Without the English texts a page looked up by its title, such as "File filter", would
        // not be found, so the test stops here instead of failing later for an unclear reason.
        ASSERT_TRUE(english.Loaded());
        // A field's cursor stays shown: a blink must not decide whether its focus shows.
        flashTime = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0);
        // The automatic update check of the main window would bind the feed module.
        Util::writeIni(QStringLiteral("settings"), QStringLiteral("autoUpdate"), false, QStringLiteral("userconfig"));
        InstallConsolePages();
        deploy.Bind();
        // The remote-installation row waits until the queued computer's package box and the
        // proceed button are enabled. This answer and the one package below are what the fake has
        // to offer it.
        deploy.answerClients = SETUP_STATE_SUCCEEDED;
        deploy.SetPackages({1});
        // Two groups, with the ids 0 and 12. OpenMainWindow waits for exactly two items in the
        // group list, so a third group here would make that wait run out. The id 12 is also used
        // by the edit-group and computer-picker rows.
        fakes.nodeMgr.groups = {{0, uifakes::Group(0, GROUP_TYPE_DEFAULT, "", 1, 1)},
                                {12, uifakes::Group(12, GROUP_TYPE_STATIC, "Lab", 1, 1)}};
        // The key H1 ties the records together: the host itself, the members of both groups below
        // and the task that the computer-info rows add for it.
        fakes.nodeMgr.hosts["H1"] = uifakes::Host("H1", "PC-ONE", "127.0.99.11");
        fakes.nodeMgr.members[0] = QStringList{"H1"};
        fakes.nodeMgr.members[12] = QStringList{"H1"};
        fakes.nodeMgr.netGroups = QStringList{"LAB"};
        fakes.nodeMgr.netHosts["LAB"] = {uifakes::NetHost("PC-ONE", "127.0.99.11")};
        // One name gives one item in the task list, which is the count OpenMainWindow waits for
        // and the item that the main-tasks row clicks.
        fakes.task.SetTaskNames({"Nightly"});
        // OpenLogsPage waits for two rows, and the export of these two entries is expected to have
        // three lines with its header. Adding an entry changes both numbers.
        log.entries = {MakeEntry(1), MakeEntry(2, LOG_OP_CREATE_TASK, LOG_SOURCE_SERVER, 0, u"Nightly")};
        GetPageServices().getLogImp = [this]() -> IHVKLog* {
            // The log object is a member of the fixture but is handed out as a counted interface,
            // so each caller gets a reference of its own to give back.
            log.AddRef();
            return &log;
        };
        // What the pages would tell the user in a box, kept for the rows to look at.
        GetPageServices().showMsgBox = [this](int, const QString& text, QWidget*, const QString&, int, const QString&) {
            // No window opens here, so a page's message cannot start a modal run that nobody
            // drives. The text is kept instead, and the test expects the list to be empty after
            // the walk.
            pageBoxes << text;
            return 4;
        };
        // Errors go into the same list as messages, written as a hexadecimal code, so that one
        // check for an empty list covers both.
        GetPageServices().showError = [this](RESULT64 code, QWidget*) {
            pageBoxes << QStringLiteral("0x%1").arg(code, 0, 16);
        };
    }
    // Runs after skipped and failed tests too. It undoes what outlives the fixture: the cursor's
    // flash time, which belongs to the application, and the navigation hooks.
    void TearDown() override
    {
        // Still -1 when SetUp stopped before it read the flash time. Setting it back then would
        // put a meaningless value into the application.
        if (flashTime >= 0) {
            QApplication::setCursorFlashTime(flashTime);
        }
        // Drops the resumePushInstall hook that OpenMainWindow sets, so that the next test starts
        // from the default hooks.
        GetNavigationHooks() = NavigationHooks();
    }

    // Ends a pop-up the walk left open (after a failure), as its Cancel would.
    static void EndIfOpen(CQFPopWnd* window)
    {
        // Usually there is nothing left to do, because Escape or Enter has already closed the
        // window. After a failed assertion the window may still be running, and without this its
        // modal run would go on and the test would hang. A null, ended or hidden window is left
        // alone.
        if (window && !window->IsEnded() && window->isVisible()) {
            // The result is set before the run is ended, so that the code waiting behind the run
            // finds a cancel and does not take the window as confirmed.
            window->SetResult(CQFPopWnd::BTN_CANCEL);
            window->UnRun();
        }
    }

    // Members are built in this order and destroyed in the reverse one, so the texts are there
    // before the fakes and outlive them.
    uifakes::EnglishCatalogue english;
    tasktest::Bound fakes;
    ScriptedDeployMgr deploy;
    ScriptedLog log;
    // -1 marks that no flash time has been read yet; TearDown restores only a value from 0 up.
    int flashTime = -1;
    // What the rows keep between opening a window and checking what confirming left.
    std::unique_ptr<CJBuilder> document;
    // What it holds differs from row to row. Most rows assign or clear it after the window has
    // ended, so that the second opening replaces what the walk left. The task-content rows append
    // to it and therefore have their fill assign it first.
    QStringList kept;
    // Texts from showMsgBox and showError in the order they came. The test checks it after the
    // first opening; the log-export row checks it again after the second.
    QStringList pageBoxes;
};

// A pop-up run modally over the fakes, driven once it has the keyboard.
template <class Window>
void RunPopup(Window& window, const std::function<void(QWidget*)>& drive)
{
    // Registered before Run, because Run returns only when the window has ended and nothing could
    // drive it from behind that call. The window is captured by reference, which holds as the
    // caller keeps it alive over the run, while drive is copied.
    hvktest::OnNextModal([&window, drive](CQFPopWnd*) {
        drive(&window);
        // An assertion that fails in drive returns from drive alone. Ending the window here is
        // what lets Run come back in that case.
        KeyboardWalk::EndIfOpen(&window);
    });
    // Comes back once the window has ended, so a row may read the window's result right after
    // RunPopup.
    window.Run();
}

// The window that a control of an opening pop-up opens, as a click on it opens it, driven once
// it has the keyboard; after runs in the opener once that window has ended, then the opener
// is ended too.
void OpenFromWindow(CQFPopWnd& opener, QWidget* control, const std::function<void(QWidget*)>& drive,
                    const std::function<void()>& after = nullptr)
{
    // Two modal runs, one inside the other: the opener is driven by this function, and the window
    // that its control opens is driven by the hook registered within. When both are done, RunPopup
    // ends the opener.
    RunPopup(opener, [&](QWidget*) {
        bool ran = false;
        // Registered inside the opener's run, after the opener has used up its own hook.
        // Registered any earlier, it would be taken for the opener itself.
        hvktest::OnNextModal([&](CQFPopWnd* window) {
            ran = true;
            drive(window);
            KeyboardWalk::EndIfOpen(window);
        });
        hvktest::UserClick(control);
        // Tells a click that opened a window from one that did nothing. Without it, a control that
        // opens nothing would pass with its window not walked. When it fails, after is skipped and
        // the opener is ended by RunPopup.
        ASSERT_TRUE(WaitFor([&] { return ran; })) << "the click opens no window";
        if (after) {
            // The opener is still alive here and has taken over what its child window returned, so
            // a row can read the opener's fields into kept.
            after();
        }
    });
}

// The keys of a window with a link: Tab reaches it and Enter offers its page to the system,
// as a click does; the window stays.
void EnterFollowsLink(QWidget* window)
{
    // Finds the link first, then moves to it by Tab from wherever the walk left the focus, and
    // finally compares the page offered with the link's own. It runs before the test's Escape, so
    // it must leave the window open.
    CQFLinkLabel* link = nullptr;
    for (CQFLinkLabel* label : window->findChildren<CQFLinkLabel*>()) {
        // Keeps the first label that is visible and has a link. With a hidden label, a plain one
        // and a linked one, the first two leave the pointer null and the third is taken; later
        // labels no longer change it.
        link = link || label->Link().isEmpty() || !label->isVisible() ? link : label;
    }
    ASSERT_NE(link, nullptr) << "no link shown";
    // Ends at the link or after ten Tabs, whichever comes first, so a link that Tab does not reach
    // fails the assertion below instead of looping for good. No key is sent when the link already
    // has the focus.
    for (int i = 0; i < 10 && QApplication::focusWidget() != link; ++i) {
        hvktest::UserKey(window, Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), link) << "Tab never reaches the link";
    // The list of opened pages may already hold entries, so the wait asks whether it has grown,
    // and the entry compared afterwards is the last one.
    const int before = hvktest::OpenedUrls().size();
    ASSERT_TRUE(keywalk::PressKeys(QStringLiteral("Return")));
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return hvktest::OpenedUrls().size() > before; }, kKeyEffectMs))
        << "Enter on the link opens nothing";
    EXPECT_EQ(hvktest::OpenedUrls().last().toString(), link->Link());
    EXPECT_TRUE(window->isVisible());
}

// The field clicked into, emptied and the text typed, as a person replaces what a field holds.
void Retype(QLineEdit* field, const QString& text)
{
    // The click gives the field the focus, and Ctrl+A with Backspace empties it. Typing 4096 into
    // a field that holds 3000 would otherwise leave digits of both. The comparison at the end
    // makes a field that refuses or changes a character fail here and not at the later
    // confirmation.
    hvktest::UserClick(field);
    hvktest::UserKey(field, Qt::Key_A, Qt::ControlModifier);
    hvktest::UserKey(field, Qt::Key_Backspace);
    hvktest::UserType(field, text);
    EXPECT_EQ(field->text(), text);
}

// The main window over the fakes, showing the page that show picks, walked; it stays open
// on Escape.
void OpenMainWindow(const std::function<bool(CMainWin&)>& show, const std::function<void(QWidget*)>& drive)
{
    // Whatever the main window resumes through this hook does nothing in these tests. TearDown
    // puts the default hooks back.
    GetNavigationHooks().resumePushInstall = [](QWidget*) {};
    // Handed to the window but not run here: the events are processed by the waits. It is declared
    // before the window and so outlives it.
    QEventLoop loop;
    CMainWin window(&loop);
    // The same size for every main window row, so that the layout and the pictures do not depend
    // on a default.
    window.resize(1175, 832);
    window.show();
    // A desktop gives a new main window the keyboard; a display without a window manager
    // does so when asked.
    window.activateWindow();
    CListView* groups = window.LeftContent()->GroupList();
    // Both lists have to be filled before show clicks into them. The counts are those of the
    // fakes: groups 0 and 12, and the one task Nightly.
    ASSERT_TRUE(WaitFor([&] { return groups->topLevelItemCount() == 2 && window.LeftContent()->TaskList()->topLevelItemCount() == 1; }));
    // A false from show, meaning that the page did not appear, ends here and drive is not called,
    // so no other page is walked under this row's name.
    ASSERT_TRUE(show(window));
    // This window is not a modal pop-up, so there is nothing to end afterwards: it goes away when
    // it leaves the scope.
    drive(&window);
}

// Looks for the page anew at each try, because a page may be built only after the click that asks
// for it. A page that exists but is hidden does not count.
template <class Page>
bool PageShown(CMainWin& window)
{
    return WaitFor([&] {
        for (Page* page : window.findChildren<Page*>()) {
            if (page->isVisible()) {
                return true;
            }
        }
        return false;
    });
}

// The main window over the fakes on its Logs page, once the page lists the fakes' two entries;
// then act runs with the page's list.
void OpenLogsPage(const std::function<void(CLogs*, QTreeWidget*)>& act)
{
    // Uses OpenMainWindow for the window itself and adds the wait for the log. The main window
    // lives only as long as act runs, so the page and list given to act must not be kept.
    OpenMainWindow(
        [](CMainWin& w) {
            hvktest::UserClick(w.LeftContent()->SectionButton(LEFT_SECTION_LOGS));
            return PageShown<CLogs>(w);
        },
        [&](QWidget* main) {
            CLogs* page = nullptr;
            for (CLogs* shown : main->findChildren<CLogs*>()) {
                page = shown->isVisible() ? shown : page;
            }
            ASSERT_NE(page, nullptr);
            QTreeWidget* list = nullptr;
            // The list is asked for on every try and may be null at first. It is captured by
            // reference, so after the wait it is the list that was seen with two rows.
            ASSERT_TRUE(WaitFor([&] {
                list = page->CurrentLogList();
                return list && list->topLevelItemCount() == 2;
            }));
            act(page, list);
        });
}

// Called once, by Table(), when googletest registers the tests and so before any SetUp runs. It
// must create no widget: windows are built inside the open functions. Those functions outlive this
// call, so whatever they take from here, such as a loop's tab or page, has to be captured by
// value.
std::vector<WindowRow> Rows()
{
    std::vector<WindowRow> rows;

    rows.push_back(Row("login",
                    [](KeyboardWalk& t, const std::function<void(QWidget*)>& drive) {
                        // This row needs a host manager that accepts the login, so it puts its own
                        // in place of the fixture's for the time of the window.
                        auto* login = new LoginNodeMgr();
                        CUIPublic* shared = CUIPublic::GetInstance();
                        shared->BindForTests(login, &t.fakes.task);
                        auto* window = new CServerLoginWnd(true);
                        RunPopup(*window, drive);
                        window->StartCloseTimer();
                        // The calls are copied before the manager is released, since its list may
                        // be gone after that. Clearing first leaves just the calls of this
                        // opening, so the comparison with a single entry also shows that Enter
                        // logs in once.
                        t.kept.clear();
                        for (const QString& call : login->logins) {
                            t.kept << call;
                        }
                        // The fixture's fakes are bound again before the login manager is
                        // released, so that the shared object does not go on pointing to it.
                        shared->BindForTests(&t.fakes.nodeMgr, &t.fakes.task);
                        shared->Release();
                        login->Release();
                    },
                    [](KeyboardWalk&, QWidget* window) -> QWidget* {
                        // The password is filled last and gets the Enter. The three values come
                        // back through kept as one string, in the order server, user, password.
                        auto* w = static_cast<CServerLoginWnd*>(window);
                        Retype(w->ServerBox()->lineEdit(), "127.0.99.5");
                        Retype(w->UserEdit(), "admin");
                        Retype(w->PasswordEdit(), "pw 5");
                        return w->PasswordEdit();
                    },
                    [](KeyboardWalk& t) { EXPECT_EQ(t.kept, QStringList{"127.0.99.5 admin pw 5"}); }));

    // Makes the row of one page of the main window. It has no fill, so the window is opened once,
    // and escapeCloses is false, so the test expects the window to be still visible after Escape.
    auto mainWindow = [](const char* name, std::function<bool(CMainWin&)> show) {
        WindowRow row = Row(
            name, [show](KeyboardWalk&, const std::function<void(QWidget*)>& drive) { OpenMainWindow(show, drive); },
            nullptr, nullptr, false);
        // F10 opens the main menu (settings, language, password, log off), Escape closes it.
        row.moreKeys = [](QWidget* window) {
            // The menu runs its own loop inside the key: Escape is given from there, once it shows.
            bool opened = false;
            // Declared after opened and therefore destroyed before it. It is the object the watch
            // below is given to belong to, while the watch writes to opened.
            QObject context;
            // The watch has to be in place before F10 is pressed, since a line behind the key
            // press may not run until the menu has closed again.
            hvktest::WhenTrue(
                &context,
                [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
                [&] {
                    // A guarded pointer, because the menu may be deleted when it closes. The wait
                    // below takes a deleted menu and a hidden one both as closed.
                    QPointer<QWidget> shown = QApplication::activePopupWidget();
                    opened = shown != nullptr;
                    if (shown) {
                        EXPECT_TRUE(keywalk::PressKeys(QStringLiteral("Escape")));
                        EXPECT_TRUE(hvktest::ProcessUntil([&] { return !shown || !shown->isVisible(); }, kKeyEffectMs))
                            << "Escape leaves the main menu open";
                    }
                },
                kKeyEffectMs);
            ASSERT_TRUE(keywalk::PressKeys(QStringLiteral("F10")));
            // Catches an F10 that opens nothing. The flag is set by the watch, so this also passes
            // when the menu has already come and gone during the key press.
            EXPECT_TRUE(hvktest::ProcessUntil([&] { return opened; }, kKeyEffectMs)) << "F10 opens no menu";
            // Escape belongs to the menu here and must not reach through to the main window.
            EXPECT_TRUE(window->isVisible());
        };
        return row;
    };
    // No click is needed: the main window is expected to come up on this page.
    rows.push_back(mainWindow("main-groups", [](CMainWin& w) { return PageShown<CGroups>(w); }));
    rows.push_back(mainWindow("main-tasks", [](CMainWin& w) {
        CListView* tasks = w.LeftContent()->TaskList();
        // An item outside the visible part has a rectangle outside the viewport, and a click at
        // its centre would miss it. The rectangle is in the viewport's coordinates, which is why
        // the viewport and not the list is clicked.
        tasks->scrollToItem(tasks->topLevelItem(0));
        hvktest::UserClick(tasks->viewport(), tasks->visualItemRect(tasks->topLevelItem(0)).center());
        return PageShown<CTasks>(w);
    }));
    rows.push_back(mainWindow("main-logs", [](CMainWin& w) {
        hvktest::UserClick(w.LeftContent()->SectionButton(LEFT_SECTION_LOGS));
        return PageShown<CLogs>(w);
    }));

    // The system's save dialog of "Export Logs" on the Logs page.
    rows.push_back(Row("log-export",
                     [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
                         // The dialog opens from inside the main window's drive, so three things
                         // are nested: the main window, the click on the export button and the
                         // dialog's own run, within which the walk takes place.
                         OpenLogsPage([&](CLogs* page, QTreeWidget*) {
                             bool ran = false;
                             hvktest::OnNextFileDialog([&](QFileDialog* dialog) {
                                 ran = true;
                                 drive(dialog);
                                 // The dialog is not one of the console's pop-ups, so EndIfOpen
                                 // does not fit. Rejecting it does the same job: the click that
                                 // opened it can come back even after a failed walk.
                                 if (dialog->isVisible()) {
                                     dialog->reject();
                                 }
                             });
                             hvktest::UserClick(page->GetTitleBar()->GetToolBtn(OPBTN_EXPORT_LOGS));
                             EXPECT_TRUE(WaitFor([&] { return ran; }));
                         });
                     },
                     [](KeyboardWalk& t, QWidget* window) -> QWidget* {
                         // The object name is the one that Qt's own file dialog gives to its file
                         // name field.
                         auto* name = window->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                         // Only an EXPECT, because googletest's ASSERT macros cannot be used in a
                         // function that returns a value. The null field is returned instead, and
                         // the test's own ASSERT stops there.
                         EXPECT_NE(name, nullptr);
                         // The full path lies in the home folder of this test run. It is typed
                         // into the dialog and kept, so that the check afterwards opens the very
                         // file that was asked for.
                         t.kept = QStringList{QString::fromStdString(hvktest::CurrentGuiFolders().home) +
                                              QStringLiteral("/walked-log.csv")};
                         if (name) {
                             Retype(name, t.kept[0]);
                         }
                         return name;
                     },
                     [](KeyboardWalk& t) {
                         // The test looks at the page's messages after the first opening only. The
                         // export happens in the second, so a failure that the page reported is
                         // looked for here, before the file is.
                         EXPECT_TRUE(t.pageBoxes.isEmpty()) << t.pageBoxes.join(QLatin1Char('\n')).toStdString();
                         QFile file(t.kept.value(0));
                         ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no file at " << t.kept.value(0).toStdString();
                         // Counts line ends: one for the header and one for each of the two
                         // entries makes 3, so the last line has to end with one as well.
                         EXPECT_EQ(file.readAll().count('\n'), 3) << "the header and both entries";
                     }));
    // The system's own dialog: its forward order skips the file type box, which Shift+Tab
    // reaches, and its places list shows no focus; the console has no say in either.
    rows.back().walk = keywalk::Walk::RoundOnly;

    rows.push_back(Row("task-wizard",
                    [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
                        CAddTaskWnd window(QString(), nullptr, QString(), QString(), 0);
                        RunPopup(window, drive);
                    },
                    [](KeyboardWalk&, QWidget* window) -> QWidget* {
                        auto* w = static_cast<CAddTaskWnd*>(window);
                        Retype(w->NameField(), "Walked task");
                        return w->NameField();
                    },
                    [](KeyboardWalk& t) {
                        // The window's request may reach the fake on another thread, so its list
                        // is read under the fake's own lock.
                        std::lock_guard<std::mutex> guard(t.fakes.task.lock);
                        // Counts over both openings: the walk must not have created a task, and
                        // Enter must have created exactly one.
                        ASSERT_EQ(t.fakes.task.created.size(), 1u);
                        EXPECT_EQ(JsonValue::parse(t.fakes.task.created[0].text)["name"], "Walked task");
                    }));

    // The scheme window on each of its tabs, shown by a click on its title.
    static const char* const kSchemeTabs[] = {"schedule", "schedule-cleanup", "schedule-advanced"};
    // The tab's constant serves as the index into the names as well as into the tab header, so the
    // constants and the order of the names have to agree.
    for (int tab : {CScheduleMgrWnd::TAB_SCHEDULE, CScheduleMgrWnd::TAB_CLEANUP, CScheduleMgrWnd::TAB_ADVANCED}) {
        rows.push_back(Row(kSchemeTabs[tab], [tab](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
            // Both documents are declared before the window they are given to, so they are still
            // there when it is destroyed.
            CJBuilder scheme;
            CJBuilder preserve;
            CScheduleMgrWnd window(scheme, preserve, QStringLiteral("\\\\server\\share"), CScheduleMgrWnd::TAB_SCHEDULE);
            RunPopup(window, [&](QWidget*) {
                // The window is always opened on its first tab. The others are reached by a click
                // on their header, as a user gets there, and the walk begins when the page is
                // visible.
                if (tab != CScheduleMgrWnd::TAB_SCHEDULE) {
                    hvktest::UserClick(window.TabHeader()->itemWidget(tab));
                    // A failure here leaves this function alone: drive is skipped, and RunPopup
                    // still ends the window.
                    ASSERT_TRUE(WaitFor([&] { return window.Page(tab)->isVisible(); }));
                }
                drive(&window);
            });
        }));
    }

    // The wizard's "Zaruvo Content" window on each kind's tab, opened by the content's "Edit".
    static const char* const kContentTabs[] = {"task-content", "task-content-file"};
    for (int tab : {0, 1}) {
        rows.push_back(Row(
            kContentTabs[tab],
            [tab](KeyboardWalk& t, const std::function<void(QWidget*)>& drive) {
                CAddTaskWnd wizard(QString(), nullptr, QString(), QString(), 0);
                // The wizard is the opener, and what it shows for its content is appended to kept
                // after the inner window has ended. In the second opening that text therefore
                // stands behind the entries that fill has put there.
                OpenFromWindow(wizard, wizard.ContentEditButton(), [&](QWidget* window) {
                    auto* content = static_cast<CAddTaskSrcWnd*>(window);
                    if (tab == 1) {
                        hvktest::UserClick(content->TabHeader()->itemWidget(1));
                        ASSERT_TRUE(WaitFor([&] { return content->FileCombo()->isVisible(); }));
                    }
                    drive(window);
                }, [&] { t.kept << wizard.ContentBox()->currentText(); });
            },
            [](KeyboardWalk& t, QWidget* window) -> QWidget* {
                auto* content = static_cast<CAddTaskSrcWnd*>(window);
                // Taken before Enter, while the window still exists. It replaces what the walk's
                // opening left in kept.
                t.kept = content->GetContent(nullptr);
                QLineEdit* field = (content->IsDiskKind() ? content->DiskCombo() : content->FileCombo())->lineEdit();
                // Nothing is typed: the window already lists content as it opens, and Enter is to
                // save that. The click just gives the field the focus.
                hvktest::UserClick(field);
                return field;
            },
            [](KeyboardWalk& t) {
                // The wizard shows what was listed when Enter saved it.
                ASSERT_GE(t.kept.size(), 2);
                // The last element is the wizard's text and is left out of the loop. With the
                // entries A and B, kept is A, B and the text, and the text has to contain "[A]"
                // and "[B]".
                for (int i = 0; i + 1 < t.kept.size(); ++i) {
                    EXPECT_TRUE(t.kept.last().contains(QLatin1Char('[') + t.kept[i] + QLatin1Char(']')))
                        << t.kept.last().toStdString();
                }
            }));
        // Delete on a rule of the list (reached by Tab) removes it; the keyboard stays in the list.
        rows.back().moreKeys = [](QWidget* window) {
            auto* content = static_cast<CAddTaskSrcWnd*>(window);
            CTaskItemGroup* list = content->IsDiskKind() ? content->DiskList() : content->FileList();
            // The step needs a rule to delete, so an empty list is a failure here and not a silent
            // pass.
            ASSERT_FALSE(list->Rows().isEmpty());
            CTaskItem* row = list->Rows().first();
            // At most twelve Tabs from where the walk left the focus. The assertion below tells a
            // row that was reached from a loop that merely ran out.
            for (int i = 0; i < 12 && QApplication::focusWidget() != row; ++i) {
                hvktest::UserKey(window, Qt::Key_Tab);
            }
            ASSERT_EQ(QApplication::focusWidget(), row) << "Tab never reaches the rule " << row->GetText().toStdString();
            const QStringList before = list->GetItemTexts();
            ASSERT_TRUE(keywalk::PressKeys(QStringLiteral("Delete")));
            // The first text is gone and the others keep their order: {A, B} becomes {B}. There is
            // no wait, because PressKeys returns after the key's release has reached the program.
            // The deletion itself is not saved, as the test goes on with Escape and the second
            // opening starts with a new wizard.
            EXPECT_EQ(list->GetItemTexts(), before.mid(1));
            // When the deleted rule was the only one, no row is left to take the focus. Otherwise
            // the row that moved up must have it, so that a further Delete would work without
            // another Tab.
            if (!list->Rows().isEmpty()) {
                EXPECT_EQ(QApplication::focusWidget(), list->Rows().first()) << "the keyboard left the list";
            }
        };
    }

    // The wizard's "Zaruvo Destination" window, opened by the storage's "Edit": as it opens
    // (separate storage) and on its central storage tab, whose Save checks the share account
    // through the stand-in of the share check.
    rows.push_back(Row("task-destination",
                       [](KeyboardWalk& t, const std::function<void(QWidget*)>& drive) {
                           CAddTaskWnd wizard(QString(), nullptr, QString(), QString(), 0);
                           // The inner window is handed to drive as it opens, with no click on a
                           // tab. What the wizard shows afterwards is what the check compares, so
                           // the path has to travel back from the inner window.
                           OpenFromWindow(wizard, wizard.DestinationEditButton(), drive,
                                          [&] { t.kept = QStringList{wizard.DestinationBox()->currentText()}; });
                       },
                       [](KeyboardWalk&, QWidget* window) -> QWidget* {
                           auto* destination = static_cast<CAddTaskDstWnd*>(window);
                           // Confirms that the window comes up on this page. If another tab were
                           // the first one, the path would be typed into a hidden field.
                           EXPECT_TRUE(destination->SeparatePage()->isVisible());
                           Retype(destination->SeparatePath()->lineEdit(), "D:\\Images");
                           return destination->SeparatePath()->lineEdit();
                       },
                       [](KeyboardWalk& t) { EXPECT_EQ(t.kept, QStringList{"D:\\Images"}); }));
    rows.push_back(Row("task-destination-central",
                       [](KeyboardWalk& t, const std::function<void(QWidget*)>& drive) {
                           StandInModules modules(HVK_STANDIN_NODEMGR);
                           CAddTaskWnd wizard(QString(), nullptr, QString(), QString(), 0);
                           OpenFromWindow(wizard, wizard.DestinationEditButton(), [&](QWidget* window) {
                               auto* destination = static_cast<CAddTaskDstWnd*>(window);
                               // This tab is not the one the window opens on, so it is chosen by
                               // its header and waited for before the walk.
                               hvktest::UserClick(destination->TabHeader()->itemWidget(0));
                               ASSERT_TRUE(WaitFor([&] { return destination->CentralPage()->isVisible(); }));
                               drive(window);
                           }, [&] { t.kept = QStringList{wizard.DestinationBox()->currentText()}; });
                       },
                       [](KeyboardWalk&, QWidget* window) -> QWidget* {
                           auto* destination = static_cast<CAddTaskDstWnd*>(window);
                           // All three fields are needed for the share account, and the password
                           // is the last, so Enter is given there. The path has to come back
                           // unchanged in the wizard's destination box.
                           Retype(destination->CentralPath()->lineEdit(), "\\\\127.0.18.5\\images");
                           Retype(destination->UserField(), "backup");
                           Retype(destination->PasswordField(), "s3cret");
                           return destination->PasswordField();
                       },
                       [](KeyboardWalk& t) { EXPECT_EQ(t.kept, QStringList{"\\\\127.0.18.5\\images"}); }));

    // The editor of one schedule entry ("Zaruvo Scheme"), opened by the scheme window's
    // "New...", on each of its five pages; Enter in a field adds the entry to the scheme window.
    static const char* const kEntryPages[] = {"schedule-entry-onetime", "schedule-entry-daily",
                                              "schedule-entry-weekly", "schedule-entry-monthly",
                                              "schedule-entry-event"};
    // The page number is also the index into the five names and into the editor's headers, so a
    // page added to the editor needs a name at the same place.
    for (int page = CScheduleItemWnd::PAGE_ONETIME; page < CScheduleItemWnd::PAGE_COUNT; ++page) {
        rows.push_back(Row(
            kEntryPages[page],
            [page](KeyboardWalk& t, const std::function<void(QWidget*)>& drive) {
                CJBuilder scheme;
                CJBuilder preserve;
                CScheduleMgrWnd schemes(scheme, preserve, QStringLiteral("\\\\server\\share"),
                                        CScheduleMgrWnd::TAB_SCHEDULE);
                OpenFromWindow(schemes, schemes.NewLink(), [&](QWidget* window) {
                    auto* editor = static_cast<CScheduleItemWnd*>(window);
                    // The header is clicked only when another page is showing; the page the editor
                    // opens on needs no click.
                    if (editor->CurrentPage() != page) {
                        hvktest::UserClick(editor->Headers()[page]->GetLabel());
                    }
                    ASSERT_TRUE(WaitFor([&] { return editor->Widgets(page).page->isVisible(); }));
                    drive(window);
                }, [&] { t.kept = QStringList{QString::number(schemes.Rows().size())}; });
            },
            [page](KeyboardWalk&, QWidget* window) -> QWidget* {
                // A page's widgets are null where the page has no such control. The code below
                // relies on that to tell the pages apart without naming them.
                const CScheduleItemWnd::PageWidgets& widgets = static_cast<CScheduleItemWnd*>(window)->Widgets(page);
                // Monthly: the months and the days are chosen in their pop-ups by keyboard.
                for (CMonthDaySelecter* choice : {widgets.months, widgets.days}) {
                    // Null on pages that have no choice of months or days, which then go straight
                    // on to the field.
                    if (!choice) {
                        continue;
                    }
                    choice->setFocus(Qt::TabFocusReason);
                    hvktest::UserKey(choice, Qt::Key_Space);
                    EXPECT_TRUE(WaitFor([&] { return choice->Popup()->isVisible(); })) << "Space opens no choice";
                    // value(0) gives null for an empty list where an index would fail, and the
                    // check below then reports it instead of waiting on it.
                    QWidget* first = choice->CheckBoxes().value(0);
                    EXPECT_TRUE(first && WaitFor([&] { return first->hasFocus(); })) << "the choice has no keyboard";
                    // Space acts on the check box that has the focus, which is why the focus is
                    // waited for first. Return then takes the choice over and closes the pop-up,
                    // and the selection is expected to hold something afterwards.
                    hvktest::UserKey(choice->Popup(), Qt::Key_Space);
                    hvktest::UserKey(choice->Popup(), Qt::Key_Return);
                    EXPECT_TRUE(WaitFor([&] { return !choice->Popup()->isVisible(); })) << "Enter leaves the choice open";
                    EXPECT_FALSE(choice->GetSelectedItems().isEmpty());
                }
                // Takes the first of these fields that the page has: a page without onceTime but
                // with period gets period, even if it has atTime too. A page with none of them
                // gives null, which the test counts as a failure.
                QWidget* field = widgets.onceTime ? static_cast<QWidget*>(widgets.onceTime)
                                 : widgets.period ? static_cast<QWidget*>(widgets.period)
                                 : widgets.times.atTime ? static_cast<QWidget*>(widgets.times.atTime)
                                                        : nullptr;
                if (field) {
                    hvktest::UserClick(field);
                }
                return field;
            },
            [](KeyboardWalk& t) { EXPECT_EQ(t.kept, QStringList{"1"}) << "the entry Enter added"; }));
        // The page headers (One-time, Daily, ...): the shown one is a stop, the arrows go on.
        rows.back().mustReach = [](QWidget* window) {
            // All headers form one group, and a group is satisfied when one of its members is
            // reached. Five separate groups would demand a Tab stop for each header.
            QList<QWidget*> headers;
            for (CTabPageItem* header : static_cast<CScheduleItemWnd*>(window)->Headers()) {
                headers << header->GetLabel();
            }
            return QList<QList<QWidget*>>{headers};
        };
        // Both functions are taken away from the row just added. Leaving fill in place would make
        // the test fail on its null field, and dropping confirmed alone would leave the test
        // calling an empty function.
        if (page == CScheduleItemWnd::PAGE_EVENT) {
            // The event page has no field to type into: its keys are walked only.
            rows.back().fill = nullptr;
            rows.back().confirmed = nullptr;
        }
    }

    rows.push_back(Row("options",
                    [](KeyboardWalk& t, const std::function<void(QWidget*)>& drive) {
                        // The split size starts at 3000 and the row types 4096, so a window that
                        // did not write the value back could not pass.
                        const std::u16string text =
                            uR"({"performance":{"compression":1,"autosplit":false,"manualsplit":3000}})";
                        // The document belongs to the fixture because the window works on it by
                        // pointer and the check reads it after the window is gone. It is made anew
                        // for each opening, so nothing the walk changed reaches the second one.
                        t.document = std::make_unique<CJBuilder>(text.c_str(), static_cast<unsigned>(text.size() * 2));
                        WriteDefaultFileFilter(*t.document);
                        COptionWnd window(t.document.get(), 0, false, false);
                        RunPopup(window, drive);
                    },
                    [](KeyboardWalk&, QWidget* window) -> QWidget* {
                        auto* w = static_cast<COptionWnd*>(window);
                        Retype(w->Performance().customSize, "4096");
                        return w->Performance().customSize;
                    },
                    [](KeyboardWalk& t) { EXPECT_EQ(ReadPerformance(*t.document).splitSize, 4096); },
                    true,
                    // The list of pages (Performance, Encryption, E-Mail Notification, ...).
                    [](QWidget* window) {
                        // The list of pages is one stop of Tab, so its headers are given as a
                        // single group of which one has to be reached.
                        QList<QWidget*> pages;
                        for (CTabPageItem* item : static_cast<COptionWnd*>(window)->TabItems()) {
                            pages << item->GetLabel();
                        }
                        return QList<QList<QWidget*>>{pages};
                    }));

    // The other pages of the options window, each shown by a click on its header.
    static const char* const kOptionPages[] = {"options-encryption", "options-mail",  "options-commands",
                                               "options-offsite",    "options-mode",  "options-file-filter",
                                               "options-image-check"};
    // Page 0 is covered by the options row. The names start with page 1, hence the index page - 1:
    // page 1 takes the first name and page 7 the last of the seven.
    for (int page = 1; page <= 7; ++page) {
        rows.push_back(Row(kOptionPages[page - 1], [page](KeyboardWalk& t, const std::function<void(QWidget*)>& drive) {
            const std::u16string text = uR"({"performance":{"compression":1}})";
            // The length is in bytes and a UTF-16 unit has two: the 33 characters of this text are
            // passed as 66.
            t.document = std::make_unique<CJBuilder>(text.c_str(), static_cast<unsigned>(text.size() * 2));
            WriteDefaultFileFilter(*t.document);
            COptionWnd window(t.document.get(), 0, false, false);
            RunPopup(window, [&](QWidget*) {
                // Guards the index in the next line: page 7 needs at least eight headers.
                ASSERT_GT(window.TabItems().size(), page);
                CTabPageItem* item = window.TabItems()[page];
                hvktest::UserClick(item->GetLabel());
                ASSERT_TRUE(WaitFor([&] { return item->GetPage()->isVisible(); }));
                drive(&window);
            });
        }));
    }

    // The page "File filter" of a file backup with both lists switched on: the exclusion
    // entries and the file-type groups, each a stop with its rows' buttons.
    rows.push_back(Row("options-file-filter-lists", [](KeyboardWalk& t, const std::function<void(QWidget*)>& drive) {
        // The exclusion list is switched on in the document itself. The file-type groups are
        // switched on later through the window, by their own switch.
        const std::u16string text = uR"({"performance":{"compression":1,"useexcludefilter":true}})";
        t.document = std::make_unique<CJBuilder>(text.c_str(), static_cast<unsigned>(text.size() * 2));
        WriteDefaultFileFilter(*t.document);
        COptionWnd window(t.document.get(), 0, true, false);
        RunPopup(window, [&](QWidget*) {
            for (CTabPageItem* item : window.TabItems()) {
                // Found by its title and not by a number, so the row does not depend on where the
                // page stands in the list for this kind of backup.
                if (item->GetLabel()->GetText() == QStringLiteral("File filter")) {
                    hvktest::UserClick(item->GetLabel());
                    ASSERT_TRUE(WaitFor([&] { return item->GetPage()->isVisible(); }));
                }
            }
            // Also catches the case that no header had the title, as the loop above would then
            // have ended without a click.
            ASSERT_TRUE(window.ExcludeList() && window.ExcludeList()->isVisible()) << "the page is not shown";
            // A tick turns the switch over, so it is given only when the switch is off; on a
            // switch already on it would disable the list again.
            if (!window.Filter().includeSwitch->isChecked()) {
                hvktest::UserTick(window.Filter().includeSwitch);
            }
            // Disabled controls are left out of the round, so a disabled list would escape the
            // walk without any failure.
            ASSERT_TRUE(window.GroupList() && window.GroupList()->isEnabled() && window.ExcludeList()->isEnabled());
            drive(&window);
        });
    }));

    // The settings of the user command run before a backup, opened by its "Settings" button
    // on the options window's page of commands.
    rows.push_back(Row("command-settings",
                       [](KeyboardWalk& t, const std::function<void(QWidget*)>& drive) {
                           const std::u16string text =
                               uR"({"commands":{"precommand":"backup-pre.bat","preworkpath":"C:\\Scripts"}})";
                           t.document =
                               std::make_unique<CJBuilder>(text.c_str(), static_cast<unsigned>(text.size() * 2));
                           WriteDefaultFileFilter(*t.document);
                           COptionWnd options(t.document.get(), 0, false, false);
                           RunPopup(options, [&](QWidget*) {
                               // Page 3 is the page that the loop above names options-commands.
                               // value gives null when there are fewer pages, which the next line
                               // turns into a clear failure.
                               CTabPageItem* item = options.TabItems().value(3);
                               ASSERT_NE(item, nullptr);
                               hvktest::UserClick(item->GetLabel());
                               ASSERT_TRUE(WaitFor([&] { return options.Commands().preButton->isVisible(); }));
                               bool ran = false;
                               // Registered after the page is shown and before the button is
                               // clicked, inside the run of the options window, so it catches the
                               // settings dialog and nothing before it.
                               hvktest::OnNextModal([&](CQFPopWnd* window) {
                                   ran = true;
                                   drive(window);
                                   KeyboardWalk::EndIfOpen(window);
                               });
                               hvktest::UserClick(options.Commands().preButton);
                               ASSERT_TRUE(WaitFor([&] { return ran; }));
                               // Read from the options window after its dialog has ended. The
                               // command has to be the one from the document, unchanged, and the
                               // parameter the one typed, so this shows that Enter changed one
                               // value and kept the other.
                               t.kept = QStringList{options.PreCommand().command, options.PreCommand().parameter};
                           });
                       },
                       [](KeyboardWalk&, QWidget* window) -> QWidget* {
                           auto* w = static_cast<COptionCmdSettingDlg*>(window);
                           Retype(w->ParameterEdit(), "/quiet");
                           return w->ParameterEdit();
                       },
                       [](KeyboardWalk& t) { EXPECT_EQ(t.kept, (QStringList{"backup-pre.bat", "/quiet"})); }));

    rows.push_back(Row("filter",
                    [](KeyboardWalk& t, const std::function<void(QWidget*)>& drive) {
                        CFilterAddWnd window;
                        // The form is built before the run: the same class also serves for
                        // exclusion rules, and the form decides which fields it has.
                        window.BuildTypeForm(QString(), {}, false);
                        RunPopup(window, drive);
                        // The values count only when the window ended with OK. A cancelled window
                        // leaves an empty list, so the text typed into it cannot pass for a
                        // confirmed one.
                        t.kept = window.GetResult() == CQFPopWnd::BTN_OK
                                     ? QStringList{window.GetTypeName()} + window.GetTypes()
                                     : QStringList();
                    },
                    [](KeyboardWalk&, QWidget* window) -> QWidget* {
                        auto* w = static_cast<CFilterAddWnd*>(window);
                        // Two extensions typed as one text with a semicolon between them. They
                        // have to come back as two separate entries behind the name.
                        hvktest::UserType(w->ExtensionField(), ".raw;.nef");
                        Retype(w->NameField(), "Pictures");
                        return w->NameField();
                    },
                    [](KeyboardWalk& t) { EXPECT_EQ(t.kept, (QStringList{"Pictures", ".raw", ".nef"})); }));

    // The same dialog's form for an exclusion rule.
    rows.push_back(Row("filter-rule",
                       [](KeyboardWalk& t, const std::function<void(QWidget*)>& drive) {
                           CFilterAddWnd window;
                           window.BuildExcludeForm();
                           RunPopup(window, drive);
                           // As with the other form, a window that was not confirmed gives an
                           // empty list, which the check does not accept.
                           t.kept = window.GetResult() == CQFPopWnd::BTN_OK ? QStringList{window.GetExcludeText()}
                                                                             : QStringList();
                       },
                       [](KeyboardWalk&, QWidget* window) -> QWidget* {
                           auto* w = static_cast<CFilterAddWnd*>(window);
                           Retype(w->EntryField(), "*.bak");
                           return w->EntryField();
                       },
                       [](KeyboardWalk& t) { EXPECT_EQ(t.kept, QStringList{"*.bak"}); }));

    rows.push_back(Row("add-group",
                    [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
                        CGroupAddWnd window;
                        RunPopup(window, drive);
                    },
                    [](KeyboardWalk&, QWidget* window) -> QWidget* {
                        auto* w = static_cast<CGroupAddWnd*>(window);
                        Retype(w->NameField(), "Walked group");
                        return w->NameField();
                    },
                    [](KeyboardWalk& t) {
                        std::lock_guard<std::mutex> guard(t.fakes.nodeMgr.lock);
                        // Exactly one request over both openings, so neither the walk nor a second
                        // handling of Enter may have created a group.
                        ASSERT_EQ(t.fakes.nodeMgr.created.size(), 1u);
                        EXPECT_EQ(FieldText(t.fakes.nodeMgr.created[0].Name), "Walked group");
                    }));

    rows.push_back(Row("edit-group",
                    [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
                        // The id of the group Lab from SetUp. Given an id, the window changes that
                        // group, which the check shows by looking at the modified groups and not
                        // at the created ones.
                        CGroupAddWnd window(12u);
                        RunPopup(window, drive);
                    },
                    [](KeyboardWalk&, QWidget* window) -> QWidget* {
                        auto* w = static_cast<CGroupAddWnd*>(window);
                        Retype(w->NameField(), "Lab two");
                        return w->NameField();
                    },
                    [](KeyboardWalk& t) {
                        std::lock_guard<std::mutex> guard(t.fakes.nodeMgr.lock);
                        ASSERT_EQ(t.fakes.nodeMgr.modified.size(), 1u);
                        EXPECT_EQ(FieldText(t.fakes.nodeMgr.modified[0].first.Name), "Lab two");
                    }));

    rows.push_back(Row("add-computer",
                    [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
                        CComputerAddWnd window;
                        RunPopup(window, drive);
                    },
                    [](KeyboardWalk&, QWidget* window) -> QWidget* {
                        auto* w = static_cast<CComputerAddWnd*>(window);
                        Retype(w->NameField()->lineEdit(), "127.0.99.21");
                        Retype(w->UserField(), "installer");
                        Retype(w->PasswordField(), "pw 21");
                        return w->PasswordField();
                    },
                    [](KeyboardWalk& t) {
                        // The fake writes down each call as text. A count of 1 asks both for the
                        // right values and for a single request.
                        EXPECT_EQ(uifakes::CountOf(t.fakes.nodeMgr.Calls(), "AddHost 127.0.99.21 installer pw 21"), 1);
                    }));

    // The remote installation's own add window, opened from its menu.
    rows.push_back(Row("install-add-computer",
                    [](KeyboardWalk& t, const std::function<void(QWidget*)>& drive) {
                        CPushInstallWnd window(nullptr, false);
                        // The outer hook drives the installation window and the inner one the add
                        // window that its menu opens. RunPopup does not fit, because the steps
                        // between the two are a menu and not a click on one control.
                        hvktest::OnNextModal([&](CQFPopWnd*) {
                            QAction* entry = nullptr;
                            for (QAction* action : window.AddMenu()->actions()) {
                                // The entry is recognised by the number it carries and not by its
                                // text, so a changed caption does not break the search.
                                if (action->data().toInt() == CPushInstallWnd::ADD_BY_NAME) {
                                    entry = action;
                                }
                            }
                            hvktest::OnNextModal([&](CQFPopWnd* popup) {
                                drive(popup);
                                KeyboardWalk::EndIfOpen(popup);
                            });
                            // The conditions are taken from left to right: without an entry
                            // nothing is clicked, and the entry is triggered only after the
                            // button's click succeeded.
                            EXPECT_TRUE(entry && hvktest::DesktopClick(window.AddButton()) &&
                                        hvktest::DesktopTrigger(window.AddMenu(), entry));
                            t.kept.clear();
                            // The requests are read under the fake's lock, which other threads may
                            // take as well.
                            auto lock = t.deploy.Lock();
                            for (const DeployCall& call : t.deploy.addedClients) {
                                t.kept << call.machine + QLatin1Char(' ') + call.user + QLatin1Char(' ') + call.password;
                            }
                            // Given back before the window is ended, so that nothing the closing
                            // window asks of the fake has to wait for a lock held here.
                            lock.unlock();
                            KeyboardWalk::EndIfOpen(&window);
                        });
                        window.Run();
                    },
                    [](KeyboardWalk&, QWidget* window) -> QWidget* {
                        auto* w = static_cast<CComputerAddWnd*>(window);
                        Retype(w->NameField()->lineEdit(), "127.0.99.22");
                        Retype(w->UserField(), "installer");
                        Retype(w->PasswordField(), "pw 22");
                        return w->PasswordField();
                    },
                    [](KeyboardWalk& t) { EXPECT_EQ(t.kept, QStringList{"127.0.99.22 installer pw 22"}); }));

    rows.push_back(Row("remote-installation",
                    [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
                        CPushInstallWnd window(nullptr, false);
                        RunPopup(window, [&](QWidget*) {
                            window.AddComputer({QStringLiteral("127.0.99.23"), QStringLiteral("installer"),
                                                QStringLiteral("pw 23"), QString()});
                            // Controls that are still disabled are not part of the round. Starting
                            // before the computer has answered would walk a window without its
                            // package box and proceed button.
                            ASSERT_TRUE(WaitFor([&] {
                                CQFComboBox* combo = window.PackageComboOfRow(0);
                                return combo && combo->isEnabled() && window.ProceedButton()->isEnabled();
                            })) << "the queued computer answered";
                            drive(&window);
                        });
                    }));

    // A message box of the pages: the question before tasks are deleted, with its check box.
    rows.push_back(Row("message-box", [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
        CMsgBox box;
        // The box is started by ExecWithCheck and not by Run, so it registers the hook itself in
        // place of RunPopup.
        hvktest::OnNextModal([&box, drive](CQFPopWnd*) {
            drive(&box);
            KeyboardWalk::EndIfOpen(&box);
        });
        box.ExecWithCheck(CMsgBox::MSGBOX_QUESTION,
                          QStringLiteral("Are you sure you want to delete the selected Task(s)?"),
                          QStringLiteral("delete related images"), QString(), CQFPopWnd::BTN_YES | CQFPopWnd::BTN_NO);
    }));

    // The boxes of the main menu: About, the answer of the update check (a new version, with
    // the link to its page) and the regional edition's follow-us picture.
    rows.push_back(Row("about", [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
        CAboutWin window;
        RunPopup(window, drive);
    }));
    rows.back().moreKeys = EnterFollowsLink;
    rows.push_back(Row("check-update", [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
        CCheckUpdateWaitWin window;
        // ShowResult starts the box with the answer already given, so there is no waiting for a
        // server. The hook has to be in place before that call.
        hvktest::OnNextModal([&window, drive](CQFPopWnd*) {
            drive(&window);
            KeyboardWalk::EndIfOpen(&window);
        });
        window.ShowResult(true, QStringLiteral("9.9"), QStringLiteral("https://update.example/console"));
    }));
    rows.back().moreKeys = EnterFollowsLink;
    rows.push_back(Row("follow-us", [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
        CGuanZhuWeChat window;
        RunPopup(window, drive);
    }));

    // The detail of a log entry, opened by a double click on its row of the Logs page.
    rows.push_back(Row("log-detail", [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
        // The detail window needs the Logs page behind it, so the walk runs inside the page's own
        // act, and the main window closes after it.
        OpenLogsPage([&](CLogs*, QTreeWidget* list) {
            bool ran = false;
            hvktest::OnNextModal([&](CQFPopWnd* window) {
                ran = true;
                drive(window);
                KeyboardWalk::EndIfOpen(window);
            });
            // The point is in the viewport's coordinates and lies in the middle of the first row.
            hvktest::UserDoubleClick(list->viewport(), list->visualItemRect(list->topLevelItem(0)).center());
            EXPECT_TRUE(WaitFor([&] { return ran; }));
        });
    }));

    // "Computer info" of a managed computer on each of its pages, built as the Groups page
    // builds it once the computer's record has been read.
    static const char* const kInfoPages[] = {"computer-info", "computer-info-tasks"};
    for (int tab : {0, 1}) {
        rows.push_back(Row(kInfoPages[tab], [tab](KeyboardWalk& t, const std::function<void(QWidget*)>& drive) {
            // Gives the computer a task, so that the page of tasks has a row to walk. The host id
            // must be the one from SetUp.
            t.fakes.task.tasksOnPc["H1"] = {uifakes::TaskOnPc("T1", "H1", "Nightly", TASKSTATE_IDLE, 0)};
            CMachineDetail detail(QStringLiteral("H1"));
            // The record is loaded first, since the window is built from it. A result other than 0
            // ends the opening here, before there is any window to walk.
            ASSERT_EQ(RunAsynExec(static_cast<CQFSyncObj*>(nullptr), QString(), detail.ExeMgr(), &detail,
                                  &CMachineDetail::LoadData, QStringLiteral("H1")),
                      0u);
            detail.BuildWindow();
            RunPopup(detail, [&](QWidget*) {
                if (tab == 1) {
                    hvktest::UserClick(detail.TabHeader()->itemWidget(1));
                    ASSERT_TRUE(WaitFor([&] { return detail.TasksPage()->isVisible(); }));
                }
                drive(&detail);
            });
        }));
    }

    // The computer picker, as the Groups page's "Add to Group" sets it up for the group Lab.
    rows.push_back(Row("computer-picker", [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
        // The group Lab of SetUp, given as text here and as a number in the edit-group row.
        CEnumGroupMachine picker(QStringLiteral("12"));
        picker.SetWindowTitle(QCoreApplication::translate("CGroups", "[Title]Add to Group"));
        picker.ResetBtnText(CQFPopWnd::BTN_OK, QCoreApplication::translate("CGroups", "Add"));
        RunPopup(picker, [&](QWidget*) {
            // The list is filled only after the window shows, and an empty list would be walked
            // without any item in it.
            ASSERT_TRUE(WaitFor([&] { return picker.Model()->rowCount() > 0; }));
            drive(&picker);
        });
    }));

    // "Add Multiple computer" with one computer listed, and its "Import from TXT".
    rows.push_back(Row("add-multiple-computers", [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
        CMultiComputerAddWnd window;
        // Added before the run, so that the table already has a row with its controls when the
        // walk begins.
        window.AddRow(QStringLiteral("127.0.99.24"), QStringLiteral("installer"), QStringLiteral("pw 24"));
        RunPopup(window, drive);
    }));
    // Its path field is filled by "Browse..." only: no field to press Enter in.
    rows.push_back(Row("txt-import", [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
        CTxtImportWnd window;
        RunPopup(window, drive);
    }));

    // The remote installation's "Settings", opened by its button.
    rows.push_back(Row("install-settings",
                       [](KeyboardWalk& t, const std::function<void(QWidget*)>& drive) {
                           CPushInstallWnd window(nullptr, false);
                           // In this window the button that opens the settings is the one under
                           // the id BTN_CLOSE.
                           OpenFromWindow(window, window.GetBtn(CQFPopWnd::BTN_CLOSE), drive, [&] {
                               // Held until this function returns, which is before RunPopup ends
                               // the installation window.
                               auto lock = t.deploy.Lock();
                               t.kept = QStringList{QString::fromStdString(
                                   t.deploy.savedOption.is_object()
                                       ? t.deploy.savedOption.value("InstallPath", std::string())
                                       : std::string())};
                           });
                       },
                       [](KeyboardWalk&, QWidget* window) -> QWidget* {
                           auto* w = static_cast<CPushInstallSettings*>(window);
                           // The window is not ready as it opens. Waiting for OK keeps the path
                           // from being typed too early and makes sure that Enter has an enabled
                           // button to stand for.
                           EXPECT_TRUE(WaitFor([&] { return w->GetBtn(CQFPopWnd::BTN_OK)->isEnabled(); }));
                           Retype(w->PathEdit(), "C:\\Walked");
                           return w->PathEdit();
                       },
                       [](KeyboardWalk& t) { EXPECT_EQ(t.kept, QStringList{"C:\\Walked"}); }));

    rows.push_back(Row("browse",
                    [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
                        auto* window = new CLocalEnumWnd(true, false);
                        hvktest::OnNextModal([window, drive](CQFPopWnd*) {
                            // The tree loads its entries after the window has opened. Having rows
                            // and no longer loading are both asked for, since the first rows may
                            // appear while others are still on their way.
                            EXPECT_TRUE(WaitFor([&] {
                                return window->Root()->rowCount() > 0 && !window->Tree()->Delegate()->IsLoading();
                            }));
                            drive(window);
                            KeyboardWalk::EndIfOpen(window);
                        });
                        window->Run();
                    }));

    rows.push_back(Row("settings", [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
                        CSettingWin window;
                        RunPopup(window, drive);
                    }));

    rows.push_back(Row("password-change",
                    [](KeyboardWalk&, const std::function<void(QWidget*)>& drive) {
                        CPasswordModifyWnd window;
                        RunPopup(window, drive);
                    },
                    [](KeyboardWalk&, QWidget* window) -> QWidget* {
                        auto* w = static_cast<CPasswordModifyWnd*>(window);
                        // The old and the new password differ, so the check can tell their order
                        // in the call. The new one is typed twice because the window asks for it
                        // again, and Enter goes to that last field.
                        Retype(w->OldEdit(), "Old pass 1");
                        Retype(w->NewEdit(), "N3w pass 2");
                        Retype(w->ConfirmEdit(), "N3w pass 2");
                        return w->ConfirmEdit();
                    },
                    [](KeyboardWalk& t) {
                        EXPECT_EQ(uifakes::CountOf(t.fakes.nodeMgr.Calls(), "ChangePassword Old pass 1 N3w pass 2"), 1);
                    }));
    return rows;
}

// Built at the first call and unchanged from then on. The registration of the tests and the tests
// themselves share it, so an index given at registration means the same row later and references
// to a row stay valid.
const std::vector<WindowRow>& Table()
{
    static const std::vector<WindowRow> rows = Rows();
    return rows;
}

// Opens the window up to two times: first for the walk, the window's own keys and Escape, then, if
// the row has a fill, for filling it and pressing Enter. Assertions in the drive functions return
// from those functions only, so the opening still ends its window in an orderly way.
TEST_P(KeyboardWalk, TabRoundShiftTabBackEscapeAndEnter)
{
    const WindowRow& row = Table()[GetParam()];
    const QString name = QString::fromLatin1(row.name);
    row.open(*this, [&](QWidget* window) {
        // The controls of mustReach are collected from the live window at this moment, after the
        // row has brought up the page it wants to show.
        keywalk::WalkRound(window, name, row.mustReach ? row.mustReach(window) : QList<QList<QWidget*>>(), row.walk);
        if (row.moreKeys) {
            // Has to come before Escape, which closes most of the windows, and must leave the
            // window open for it.
            row.moreKeys(window);
        }
        // PressKeys sends its keys to whatever has the keyboard, so it is used when the window has
        // at least one control that can hold the focus.
        if (keywalk::FocusableControls(window).isEmpty()) {
            // Nothing in it takes the focus (a picture and its texts): the key goes to the
            // window itself.
            hvktest::UserKey(window, Qt::Key_Escape);
        } else {
            ASSERT_TRUE(keywalk::PressKeys(QStringLiteral("Escape")));
        }
        if (!row.escapeCloses) {
            EXPECT_TRUE(window->isVisible()) << row.name << ": Escape closes the window";
            // Leaves the drive function only; the test goes on behind open with the check of the
            // messages.
            return;
        }
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return !window->isVisible(); }, kKeyEffectMs))
            << row.name << ": Escape leaves the window open";
    });
    EXPECT_TRUE(pageBoxes.isEmpty()) << row.name << ": " << pageBoxes.join(QLatin1Char('\n')).toStdString();
    // A row without a fill is done after the walk, and its confirmed is not called.
    if (!row.fill) {
        return;
    }
    row.open(*this, [&](QWidget* window) {
        QWidget* field = row.fill(*this, window);

        ASSERT_NE(field, nullptr);
        // fill may have left the focus in another control or, after choosing in a pop-up, in none.
        // A field that already has it is not clicked again.
        if (!field->hasFocus()) {
            hvktest::UserClick(field);
        }
        ASSERT_TRUE(field->hasFocus());
        // Sent through the X server to the focused field, so the way from the field to the
        // window's confirm button is the one a user's key takes.
        ASSERT_TRUE(keywalk::PressKeys(QStringLiteral("Return")));

        // Another window opened by the key (not the confirm) fails the test at once.
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return !window->isVisible() || HasFailure(); }, kKeyEffectMs))
            << row.name << ": Enter in " << keywalk::Describe(field).toStdString() << " leaves the window open";
    });
    // Called after open has returned, so the window has ended and the row has stored in kept or
    // document what it wants checked.
    row.confirmed(*this);
}

// The range excludes its end, so the indices run from 0 to the last row and a new row gets its
// test without a change here.
INSTANTIATE_TEST_SUITE_P(Windows, KeyboardWalk, ::testing::Range<size_t>(0, Table().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = Table()[info.param].name;
                             // googletest allows letters, digits and underscores in the name of a
                             // parameter, so task-content-file becomes task_content_file.
                             for (char& c : name) {
                                 if (c == '-') {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
