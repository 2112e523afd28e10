// The schedule manager, run modally and driven as a user drives it, with the schedule
// editor opened from it and scheme templates on disk.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QFile>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "DocText.h"
#include "FoucsLabel.h"
#include "ScheduleItem.h"
#include "ScheduleItemWnd.h"
#include "ScheduleMgrWnd.h"
#include "ScheduleServices.h"
#include "TabPageItem.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFWidgets.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"

namespace {

using doctest::Doc;
using doctest::Text;

// Five entries but three rows: the types 0 and 7 are not schedules the list can show. The three
// others have the backup modes 0, 0 and 1, so the first section gets two rows, the second one and
// the third none. The keys before "scheme" are not the manager's own and have to survive a save.
const char* kThreeRows =
    R"({"backuptype":1,"executorname":"keep me","runmissedbackup":false,"scheme":[)"
    R"({"scheduletype":2,"dailyperiod":1,"dailytimes":60,"timestart":"2026/01/01","backupmode":0},)"
    R"({"scheduletype":0},{"scheduletype":7,"dailyperiod":1},)"
    R"({"scheduletype":2,"dailyperiod":2,"dailytimes":120,"timestart":"2026/01/01","backupmode":0},)"
    R"({"scheduletype":5,"eventtype":4,"timestart":"2026/01/01","backupmode":1}]})";

// Runs the manager on both documents, opened on the given tab, while the script drives it. The
// result tells Save from Cancel. Both documents belong to the caller, so a test can look at them
// after the window is gone.
int RunManager(CJBuilder& scheme, CJBuilder& preserve, int tab, const std::function<void(CScheduleMgrWnd&)>& script)
{
    CScheduleMgrWnd window(scheme, preserve, QStringLiteral("\\\\server\\share"), tab);
    // Queued before Run, which keeps control until the window closes. An editor opened from the
    // script needs its own hook, set just before the click that opens it.
    hvktest::OnNextModal([&](CQFPopWnd*) { script(window); });
    return window.Run();
}

void Click(QAbstractButton* button) { hvktest::UserClick(button); }

// Clicks the tab's own widget in the header, so the page changes the way it does for a user.
void ShowTab(CScheduleMgrWnd& window, int tab) { hvktest::UserClick(window.TabHeader()->itemWidget(tab)); }

// A switch of the advanced tab, ticked where a person finds it: on that tab.
void Toggle(CScheduleMgrWnd& window, int index)
{
    // The switch is visible only while its tab is shown, so the tab is opened first. The caller is
    // left on the advanced tab afterwards.
    ShowTab(window, CScheduleMgrWnd::TAB_ADVANCED);
    ASSERT_TRUE(window.Switch(index)->isVisible());
    // The state is compared with the one before, so the helper works for a switch that starts on
    // as well as for one that starts off.
    const bool before = window.Switch(index)->isChecked();
    hvktest::UserTick(window.Switch(index));
    EXPECT_NE(window.Switch(index)->isChecked(), before);
}

// The manager's OK button carries the text "Save", and it is the one that writes both documents.
void Save(CScheduleMgrWnd& window) { Click(window.GetBtn(CQFPopWnd::BTN_OK)); }

// In Qt, isHidden tells whether the label itself was hidden, while isVisible is also false when
// its tab is not the one shown. The answer therefore does not depend on the current tab.
bool SectionShown(const CScheduleMgrWnd& window, int mode) { return !window.SectionLabel(mode)->isHidden(); }

// Handlers put into the shared services by one test may refer to its local variables, so the
// defaults are put back after each test.
class ScheduleManager : public ::testing::Test {
protected:
    void TearDown() override { GetScheduleServices() = ScheduleServices{}; }
};

// "New..." opens the editor on a one-time entry at the minute it shows; on a busy machine
// that minute may be over before Add, and the editor then rightly warns that the entry never
// runs (tested with the editor). For the tests that add one and are not about that warning.
void IgnoreNeverRunWarnings()
{
    // The empty handler also keeps a message box from opening, which no script here would close.
    // TearDown removes it again.
    GetScheduleServices().showWarning = [](QWidget*, const QString&) {};
}

TEST_F(ScheduleManager, OpensOnTheTabOfItsLink)
{
    // Both documents are empty, so what the window shows are its defaults.
    CJBuilder scheme, preserve;
    RunManager(scheme, preserve, CScheduleMgrWnd::TAB_CLEANUP, [&](CScheduleMgrWnd& window) {
        EXPECT_EQ(window.objectName(), "id_schedulemgrwnd");
        EXPECT_EQ(window.size(), QSize(850, 600));
        EXPECT_EQ(window.GetBtn(CQFPopWnd::BTN_OK)->text(), "Save");
        EXPECT_TRUE(window.Page(CScheduleMgrWnd::TAB_CLEANUP)->isVisible());
        EXPECT_FALSE(window.Page(CScheduleMgrWnd::TAB_SCHEDULE)->isVisible());
        EXPECT_FALSE(window.Page(CScheduleMgrWnd::TAB_ADVANCED)->isVisible());
        // The header's own selection is checked beside the pages, since the two could disagree
        // when the window opens on a tab other than the first.
        EXPECT_EQ(window.TabHeader()->focusItem(), CScheduleMgrWnd::TAB_CLEANUP);
        ShowTab(window, CScheduleMgrWnd::TAB_ADVANCED);
        EXPECT_TRUE(window.Page(CScheduleMgrWnd::TAB_ADVANCED)->isVisible());
        EXPECT_FALSE(window.Page(CScheduleMgrWnd::TAB_CLEANUP)->isVisible());
        // A document without the switches opens with all three on.
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(window.Switch(i)->isChecked());
        }
        // A long title is cut at the right.
        window.SetTitleText(QString(300, QLatin1Char('x')));
        // 0x2026 is the ellipsis character. Three hundred letters do not fit a window 850 wide, so
        // the title must be shortened and end with it.
        EXPECT_TRUE(window.GetWindowTitle().endsWith(QChar(0x2026)));
        Click(window.GetBtn(CQFPopWnd::BTN_CANCEL));
    });
}

TEST_F(ScheduleManager, SectionsFollowTheirRowsAndAnEditedRowMovesToTheEnd)
{
    CJBuilder scheme = Doc(kThreeRows);
    // Only the type and the number are given. The two keys missing here are written with the value
    // false on Save.
    CJBuilder preserve = Doc(R"({"preserveunittype":1,"preservenumber":3})");
    const int result = RunManager(scheme, preserve, CScheduleMgrWnd::TAB_SCHEDULE, [&](CScheduleMgrWnd& window) {
        ASSERT_EQ(window.Rows().size(), 3);
        EXPECT_TRUE(SectionShown(window, 0));
        EXPECT_TRUE(SectionShown(window, 1));
        EXPECT_FALSE(SectionShown(window, 2));
        // The section holds the two daily entries; the entries of the types 0 and 7 between them
        // leave no row.
        EXPECT_EQ(window.SectionRows(0)->count(), 2);
        EXPECT_FALSE(window.Switch(2)->isChecked() == false);  // "runmissedbackup" is not the switch

        // Edit the first row into a differential schedule.
        CScheduleItem* first = window.Rows()[0];
        // The hook has to be in place before the click on the row's link, because that click comes
        // back only after the editor has closed.
        hvktest::OnNextModal([&](CQFPopWnd* editor) {
            // The cast is not checked at run time. It holds because the next modal window is the
            // editor opened by the link below.
            auto* items = static_cast<CScheduleItemWnd*>(editor);
            EXPECT_EQ(items->CurrentPage(), CScheduleItemWnd::PAGE_DAILY);
            items->Widgets(CScheduleItemWnd::PAGE_DAILY).backupMode->setCurrentIndex(2);
            Click(items->AddButton());
        });
        Click(first->EditLink());
        ASSERT_EQ(window.Rows().size(), 3);
        // The list was daily, daily, event. The edited row has left its place and come back last,
        // so the order now is the two-day entry, the event and the edited entry.
        EXPECT_EQ(window.Rows()[2]->GetZaruvoMode(), 2);
        // The stored 60 minutes show as 01:00, so the editor has left the time as it was.
        EXPECT_EQ(window.Rows()[2]->GetText(), "Every 1 days At 01:00, From 2026/01/01");
        // A section's label may follow its rows a moment later, so it is waited for. The rows
        // themselves are checked straight away.
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return SectionShown(window, 2); }, 1000));
        EXPECT_EQ(window.SectionRows(2)->count(), 1);

        // Deleting the last row of a section hides its label.
        Click(window.Rows()[1]->DeleteLink());
        // After the move, row 1 is the event entry, the only one of mode 1. Without it that
        // section is empty and its label must go.
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return !SectionShown(window, 1); }, 2000));
        // The two-day entry is still in this section, so a label must not go just because some row
        // was deleted.
        EXPECT_TRUE(SectionShown(window, 0));
        Save(window);
    });
    EXPECT_EQ(result, CQFPopWnd::BTN_OK);
    // The two entries without a row are gone from the saved list, and the deleted event with them.
    // The foreign "runmissedbackup" keeps its false, while the third switch is written under a key
    // of its own that ends in a blank. Mixing up the two keys would change a value the manager
    // does not own.
    EXPECT_EQ(Text(scheme),
              R"({"backuptype":1,"executorname":"keep me","prevent2sleeporhibernate":true,"runmissedbackup":false,)"
              R"("runmissedbackup ":true,"scheme":[)"
              R"({"backupmode":0,"dailyperiod":2,"dailytimes":120,"scheduletype":2,"timestart":"2026/01/01"},)"
              R"({"backupmode":2,"dailyperiod":1,"dailytimes":60,"scheduletype":2,"timestart":"2026/01/01"}],)"
              R"("wakepcforbackup":true})");
    // The cleanup tab was never opened, yet its settings are written in full: the type and number
    // as they came and the two missing keys as false.
    EXPECT_EQ(Text(preserve), R"({"imagemerging":false,"preservefirst":false,"preservenumber":3,"preserveunittype":1})");
}

TEST_F(ScheduleManager, NewScheduleAndTheCountRuleRoundTrip)
{
    CJBuilder scheme = Doc(R"({"backuptype":2})");
    // This document has no cleanup type, so the tab must open on "Do not cleanup". Its one key
    // does not come back after the save.
    CJBuilder preserve = Doc(R"({"preservelast":true})");
    RunManager(scheme, preserve, CScheduleMgrWnd::TAB_CLEANUP, [&](CScheduleMgrWnd& window) {
        EXPECT_EQ(window.CleanupType()->currentText(), "Do not cleanup");
        EXPECT_TRUE(window.RulePanel()->isHidden());
        // The rule panel and the explanation take turns: a cleanup type of 1 in the list shows the
        // rule, and 0 shows the explanation.
        window.CleanupType()->setCurrentIndex(1);
        EXPECT_FALSE(window.RulePanel()->isHidden());
        EXPECT_TRUE(window.Explanation()->isHidden());
        // The two rules exclude each other, so ticking the count enables its number and disables
        // that of the time.
        hvktest::UserTick(window.CountRadio());
        EXPECT_TRUE(window.CountSpin()->isEnabled());
        EXPECT_FALSE(window.TimeSpin()->isEnabled());
        window.CountSpin()->setValue(10);

        // The hook waits for the next modal window. Changing the tab opens none, so it can be set
        // before ShowTab.
        hvktest::OnNextModal([&](CQFPopWnd* editor) {
            auto* items = static_cast<CScheduleItemWnd*>(editor);
            // A fixed date and time replace the ones of the moment, so that the row's text and the
            // saved entry can be compared literally.
            items->Widgets(CScheduleItemWnd::PAGE_ONETIME).onceDate->SetDate(QDate(2027, 1, 2));
            items->Widgets(CScheduleItemWnd::PAGE_ONETIME).onceTime->setTime(QTime(6, 45));
            Click(items->AddButton());
        });
        ShowTab(window, CScheduleMgrWnd::TAB_SCHEDULE);
        Click(window.NewLink());
        ASSERT_EQ(window.Rows().size(), 1);
        // The row is there as soon as the click on the link returns, because the editor has run
        // and closed within it.
        EXPECT_EQ(window.Rows()[0]->GetText(), "At 06:45 on 2027/01/02");
        EXPECT_TRUE(SectionShown(window, 0));
        Save(window);
    });
    // The count rule is stored as type 2 with the count of 10 as its number.
    EXPECT_EQ(Text(preserve), R"({"imagemerging":false,"preservefirst":true,"preservenumber":10,"preserveunittype":2})");
    // The time 06:45 is stored as 6 * 60 + 45 = 405 minutes. The "scheme" list did not exist
    // before and is made by the save, next to the foreign "backuptype".
    EXPECT_EQ(Text(scheme),
              R"({"backuptype":2,"prevent2sleeporhibernate":true,"runmissedbackup ":true,"scheme":[)"
              R"({"backupmode":0,"dailytime":405,"oncetime":"2027/01/02","scheduletype":1}],"wakepcforbackup":true})");

    // The second run opens the documents the first one saved, so writing and reading are checked
    // against each other.
    RunManager(scheme, preserve, CScheduleMgrWnd::TAB_CLEANUP, [&](CScheduleMgrWnd& window) {
        EXPECT_EQ(window.CleanupType()->currentIndex(), 1);
        EXPECT_TRUE(window.CountRadio()->isChecked());
        EXPECT_EQ(window.CountSpin()->value(), 10);
        // The stored 10 belongs to the count. The disabled time number must show its own 1 and not
        // share the value.
        EXPECT_EQ(window.TimeSpin()->value(), 1);
        EXPECT_FALSE(window.TimeSpin()->isEnabled());
        // "Do not cleanup" writes only the type, whatever the hidden rule holds.
        window.CleanupType()->setCurrentIndex(0);
        EXPECT_FALSE(window.Explanation()->isHidden());
        Save(window);
    });
    // The keys of the old rule are removed and not just ignored, so a later run cannot pick up the
    // 10 again.
    EXPECT_EQ(Text(preserve), R"({"preserveunittype":0})");
}

TEST_F(ScheduleManager, CancelChangesNeitherDocument)
{
    IgnoreNeverRunWarnings();
    // Both documents are filled, the second with a key the manager does not know, so that a loss
    // as well as a change would be noticed.
    CJBuilder scheme = Doc(kThreeRows);
    CJBuilder preserve = Doc(R"({"preserveunittype":3,"preservenumber":3,"preservefirst":true,"other":1})");
    const JsonValue schemeBefore = scheme.Value();
    const JsonValue preserveBefore = preserve.Value();
    RunManager(scheme, preserve, CScheduleMgrWnd::TAB_SCHEDULE, [&](CScheduleMgrWnd& window) {
        EXPECT_EQ(window.TimeUnit()->currentText(), "Week(s)");
        // One change of each kind follows: a row deleted, a row added, the cleanup type changed
        // and a switch flipped. Each alters the window's own state, and none may reach the
        // documents before Save.
        Click(window.Rows()[0]->DeleteLink());
        hvktest::OnNextModal([&](CQFPopWnd* editor) { Click(static_cast<CScheduleItemWnd*>(editor)->AddButton()); });
        Click(window.NewLink());
        window.CleanupType()->setCurrentIndex(0);
        Toggle(window, 0);
        Click(window.GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    // Whole values are compared, including the two entries without a row. Even rewriting the list
    // from its rows would show, since those two would then be missing.
    EXPECT_EQ(scheme.Value(), schemeBefore);
    EXPECT_EQ(preserve.Value(), preserveBefore);
}

TEST_F(ScheduleManager, TemplatesSavedAndLoaded)
{
    CJBuilder scheme = Doc(kThreeRows);
    // Type 4 is shown as months, and the number and the two flags are set too, so that the
    // template has a full cleanup rule to carry.
    CJBuilder preserve = Doc(R"({"preserveunittype":4,"preservenumber":6,"preservefirst":false,"imagemerging":true})");
    const QString folder = QDir::homePath() + "/Documents/PLX Template";
    // The name has a dot of its own. The title must later show "Weekly.Plan", so only the last
    // part is taken off as the ending.
    const QString path = folder + "/Weekly.Plan.scheme";
    ASSERT_TRUE(QDir().mkpath(QDir::homePath() + "/Documents"));  // as in every user's home
    // The run works on copies, which end up holding what a plain save gives. They are the measure
    // for the template loaded later.
    CJBuilder savedScheme = scheme, savedPreserve = preserve;
    RunManager(savedScheme, savedPreserve, CScheduleMgrWnd::TAB_SCHEDULE, [&](CScheduleMgrWnd& window) {
        // All switches start on, so this one is turned off. A load that fell back to defaults
        // would then be found out.
        Toggle(window, 1);
        // The queued path stands for the user's choice in the next file dialog, so it must be set
        // before the action that opens the dialog.
        hvktest::QueueFileDialogAnswer(path);
        window.TemplateButton()->Menu()->actions().at(0)->trigger();
        EXPECT_EQ(hvktest::FileDialogCaptions().last(), "Save as template");
        EXPECT_EQ(window.TemplateLabel()->text(), "Template saved successfully");
        EXPECT_TRUE(window.TemplateLabel()->styleSheet().contains("green"));
        EXPECT_TRUE(window.TemplateLabel()->isVisible());
        // The message goes by itself. Its text is cleared as well as hidden, so that it does not
        // come back with the next showing of the label.
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return window.TemplateLabel()->isHidden(); }, 5000));
        EXPECT_TRUE(window.TemplateLabel()->text().isEmpty());
        Save(window);  // what the caller gets: the same state
    });
    ASSERT_TRUE(QFile::exists(path));

    // It has the same foreign keys as kThreeRows but no list and no settings. The texts can
    // therefore be equal at the end only if the rows and the switches came from the template.
    CJBuilder loadedScheme = Doc(R"({"backuptype":1,"executorname":"keep me","runmissedbackup":false})");
    CJBuilder loadedPreserve;
    RunManager(loadedScheme, loadedPreserve, CScheduleMgrWnd::TAB_SCHEDULE, [&](CScheduleMgrWnd& window) {
        EXPECT_TRUE(window.Rows().isEmpty());
        hvktest::QueueFileDialogAnswer(path);
        // The main part of the button loads a template, while saving one is in its menu.
        Click(window.TemplateButton()->Button());
        EXPECT_EQ(hvktest::FileDialogCaptions().last(), "Load from template");
        EXPECT_EQ(window.GetWindowTitle(), "Zaruvo scheme - Custom(Weekly.Plan)");
        EXPECT_EQ(window.Rows().size(), 3);
        EXPECT_FALSE(window.Switch(1)->isChecked());
        EXPECT_EQ(window.TimeUnit()->currentText(), "Month(s)");
        Save(window);
    });
    // The whole texts must match, so a template gives the same documents as saving the window it
    // was made from.
    EXPECT_EQ(Text(loadedScheme), Text(savedScheme));
    EXPECT_EQ(Text(loadedPreserve), Text(savedPreserve));
}

// Save as template through the real dialogs, in a home without a "Documents" folder: the
// suggested name taken with Enter writes into the template folder (made with its parents),
// not into the working folder, and the load dialog lists the file and loads it.
TEST_F(ScheduleManager, ATemplateSavedUnderTheSuggestedNameIsListedForLoading)
{
    CJBuilder scheme = Doc(kThreeRows);
    CJBuilder preserve;
    // removeRecursively also succeeds when the folder does not exist, so the test starts from the
    // same state whichever tests ran before it.
    ASSERT_TRUE(QDir(QDir::homePath() + "/Documents").removeRecursively());
    // An empty folder as the working folder makes a misplaced template easy to find: any file in
    // it is one.
    hvktest::TempFolder working("hvk-schedules-working-");
    // The working folder belongs to the whole process, so the old one is remembered and set again
    // after the run.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(working.Path())));
    // The suggested name carries today's date without separators: on 7 March 2026 it would end in
    // "_20260307".
    const QString name = "New Custom Template_" + QDate::currentDate().toString("yyyyMMdd");
    RunManager(scheme, preserve, CScheduleMgrWnd::TAB_SCHEDULE, [&](CScheduleMgrWnd& window) {
        hvktest::OnNextFileDialog([&](QFileDialog* dialog) {
            // "fileNameEdit" is the object name Qt's own file dialog gives its name field, and a
            // native dialog would have no such child.
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text(), name);
            // Enter takes the suggestion as it stands, with no folder or ending typed. Both have
            // to come from the dialog.
            hvktest::UserKey(edit, Qt::Key_Return);
        });
        // The arrow opens the menu, which is then clicked at the place of its first entry. The
        // other tests trigger the action directly, without the menu on screen.
        hvktest::UserClick(window.TemplateButton()->ArrowButton());
        QMenu* menu = window.TemplateButton()->Menu();
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return menu->isVisible(); }, 5000));
        hvktest::UserClick(menu, menu->actionGeometry(menu->actions().at(0)).center());
        EXPECT_EQ(window.TemplateLabel()->text(), "Template saved successfully");
        // The template has been written already, so cancelling the manager must not take it back.
        Click(window.GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    QDir::setCurrent(before);
    EXPECT_TRUE(QDir(QString::fromStdString(working.Path())).entryList(QDir::Files).isEmpty());
    const QString folder = QDir::homePath() + "/Documents/PLX Template";
    // Exactly one file, with the ending ".scheme" added to the suggested name.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({name + ".scheme"}));

    CJBuilder loadedScheme, loadedPreserve;
    RunManager(loadedScheme, loadedPreserve, CScheduleMgrWnd::TAB_SCHEDULE, [&](CScheduleMgrWnd& window) {
        hvktest::OnNextFileDialog([&](QFileDialog* dialog) {
            auto* list = dialog->findChild<QListView*>("listView");
            ASSERT_NE(list, nullptr);
            QModelIndex shown;
            // Qt's file dialog fills its list in the background, so the entry is looked for again
            // and again until it appears or five seconds are over.
            const bool listed = hvktest::ProcessUntil(
                [&] {
                    // The root is asked for on each try, since it may change while the dialog is
                    // still reading the folder.
                    const QModelIndex root = list->rootIndex();
                    for (int row = 0; row < list->model()->rowCount(root); ++row) {
                        const QModelIndex index = list->model()->index(row, 0, root);
                        // The start of the name is enough, whether or not the list shows the
                        // ending.
                        if (index.data().toString().startsWith(name)) {
                            shown = index;
                            return true;
                        }
                    }
                    return false;
                },
                5000);
            if (!listed) {
                ADD_FAILURE() << "the saved template is not listed";
                // The dialog is closed here because it is modal: leaving it open after the failure
                // would keep the test from ending.
                dialog->reject();
                return;
            }
            // Listed: its name typed, then Enter.
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            hvktest::UserClick(edit);
            // Ctrl+A selects what the field holds, so the typed name replaces it and is not added
            // to it.
            hvktest::UserKey(edit, Qt::Key_A, Qt::ControlModifier);
            hvktest::UserType(edit, shown.data().toString());
            hvktest::UserKey(edit, Qt::Key_Return);
        });
        Click(window.TemplateButton()->Button());
        EXPECT_EQ(window.GetWindowTitle(), "Zaruvo scheme - Custom(" + name + ")");
        EXPECT_EQ(window.Rows().size(), 3);
        Click(window.GetBtn(CQFPopWnd::BTN_CANCEL));
    });
}

// "Documents" is a file: the template folder cannot be made. Neither button opens a file
// dialog (it would open in the working folder); each says why.
TEST_F(ScheduleManager, ATemplateFolderThatCannotBeMadeIsNamed)
{
    const QString documents = QDir::homePath() + "/Documents";
    ASSERT_TRUE(QDir(documents).removeRecursively());
    // A plain file with the folder's name keeps the folder from being made, whatever rights the
    // user running the test has.
    QFile blocker(documents);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QStringList warnings;
    GetScheduleServices().showWarning = [&](QWidget*, const QString& text) { warnings << text; };
    CJBuilder scheme = Doc(kThreeRows);
    CJBuilder preserve;
    // The list of captions goes on growing from test to test, so the number before the run is kept
    // and compared, not expected to be zero.
    const int dialogsBefore = hvktest::FileDialogCaptions().size();
    RunManager(scheme, preserve, CScheduleMgrWnd::TAB_SCHEDULE, [&](CScheduleMgrWnd& window) {
        Click(window.TemplateButton()->Button());
        // The load button was clicked just before, and this action saves. Both need the template
        // folder, so both have to stop at the same point.
        window.TemplateButton()->Menu()->actions().at(0)->trigger();
        EXPECT_TRUE(window.TemplateLabel()->text().isEmpty());
        Click(window.GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    EXPECT_EQ(hvktest::FileDialogCaptions().size(), dialogsBefore);
    const QString expected = "The template folder \"" + documents + "/PLX Template\" could not be created.";
    // One warning for each of the two attempts, with the full path, so the user can tell which
    // folder is meant.
    EXPECT_EQ(warnings, QStringList({expected, expected}));
    // The file has to go, since the other template tests need a real "Documents" folder in the
    // same home.
    EXPECT_TRUE(QFile::remove(documents));
}

TEST_F(ScheduleManager, TemplateFailures)
{
    CJBuilder scheme = Doc(kThreeRows);
    CJBuilder preserve;
    const QString folder = QDir::homePath() + "/Documents/PLX Template";
    QDir().mkpath(folder);
    QFile bad(folder + "/bad.scheme");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The length is given because the data contains zero bytes; without it the write would stop at
    // the first one. It is 4 letters and 8 bytes, 12 in all.
    bad.write("vfmq\x02\x00\x00\x00\x00\x00\x00\x00", 12);
    bad.close();
    RunManager(scheme, preserve, CScheduleMgrWnd::TAB_SCHEDULE, [&](CScheduleMgrWnd& window) {
        const QString title = window.GetWindowTitle();
        QString warning;
        // No warning handler is set in this test, so the message opens as a real window. The hook
        // gathers the text of its labels and closes it with OK.
        hvktest::OnNextModal([&](CQFPopWnd* box) {
            for (QLabel* label : box->findChildren<QLabel*>()) {
                warning += label->text();
            }
            Click(box->GetBtn(CQFPopWnd::BTN_OK));
        });
        hvktest::QueueFileDialogAnswer(bad.fileName());
        Click(window.TemplateButton()->Button());
        EXPECT_TRUE(warning.contains("The selected template file is invalid.")) << warning.toStdString();
        // The file is turned down before anything is taken from it: the rows and the title are
        // those from before the attempt.
        EXPECT_EQ(window.Rows().size(), 3);
        EXPECT_EQ(window.GetWindowTitle(), title);

        // A cancelled dialog does nothing.
        Click(window.TemplateButton()->Button());
        // No answer is queued for this dialog or the one before, and that counts as cancelling.
        // Neither a message nor an error may follow.
        window.TemplateButton()->Menu()->actions().at(0)->trigger();
        EXPECT_TRUE(window.TemplateLabel()->text().isEmpty());

        // Too little space: the red message, no file, and the label gone a little later.
        window.SetFreeSpaceQuery([](const QString&) { return static_cast<qint64>(10); });
        hvktest::QueueFileDialogAnswer(folder + "/tight.scheme");
        // The clock starts before the save, so the measured time includes the label's whole stay
        // and can only come out longer than it.
        QElapsedTimer shown;
        shown.start();
        window.TemplateButton()->Menu()->actions().at(0)->trigger();
        EXPECT_EQ(window.TemplateLabel()->text(), "There is insufficient space on the target location.");
        EXPECT_TRUE(window.TemplateLabel()->styleSheet().contains("red"));
        // The space is checked before writing, so no partial or empty template is left under the
        // chosen name.
        EXPECT_FALSE(QFile::exists(folder + "/tight.scheme"));
        EXPECT_TRUE(window.TemplateLabel()->isVisible());
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return window.TemplateLabel()->isHidden(); }, hvktest::kAnswerMs));
        // Only a lower bound: a busy machine lets it stay longer, never shorter.
        EXPECT_GE(shown.elapsed(), 2000) << "the message stays a while before it goes";
        Click(window.GetBtn(CQFPopWnd::BTN_CANCEL));
    });
}

TEST_F(ScheduleManager, ThreeTabsOnScreen)
{
    if (!hvktest::ScreenshotRun()) {
        GTEST_SKIP() << "screenshots are taken under Xvfb";
    }
    // One row for each backup mode, so all three sections are in the picture. Weekdays 34 = 2 + 32
    // are Monday and Friday, and the days 2147500033 = 1 + 16384 + 2147483648 are the 1st, the
    // 15th and the last day. The 1380 minutes are 23:00.
    CJBuilder scheme = Doc(
        R"({"scheme":[{"scheduletype":3,"weeklyperiod":1,"weeklyday":34,"dailyinterval":30,"dailyintervalunit":0,)"
        R"("dailystart":480,"dailyend":1080,"timestart":"2024/05/01","timeexpire":"2024/12/31","backupmode":0},)"
        R"({"scheduletype":4,"monthlyMONTHS ":4095,"monthlyday":2147500033,"dailytimes":1380,"timestart":"2024/05/01","backupmode":1},)"
        R"({"scheduletype":5,"eventtype":1,"timestart":"2024/05/01","backupmode":2}]})");
    CJBuilder preserve = Doc(R"({"preserveunittype":2,"preservenumber":5,"preservefirst":true})");
    RunManager(scheme, preserve, CScheduleMgrWnd::TAB_SCHEDULE, [&](CScheduleMgrWnd& window) {
        window.SetTitleText("Zaruvo scheme - Custom");
        const char* names[] = {"schedule-manager-1-schedule", "schedule-manager-2-cleanup", "schedule-manager-3-advanced"};
        // The tab's number also picks the picture's name, so the names must stay in the order of
        // the tabs.
        for (int tab = 0; tab < 3; ++tab) {
            ShowTab(window, tab);
            EXPECT_TRUE(hvktest::SaveScreenshot(&window, names[tab]));
        }
        Click(window.GetBtn(CQFPopWnd::BTN_CANCEL));
    });
}

// The schedule list driven through the X server with xdotool, as a person drives it: a row's
// "Edit" opens the editor, where its backup mode is chosen from the drop-down; another row's
// "Delete"; "New..." and a weekly entry added; Save. The scheme holds the rows as the list
// ended, the edited one last.
TEST_F(ScheduleManager, EditDeleteAndNewThroughTheDesktop)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    CJBuilder scheme = Doc(kThreeRows);
    CJBuilder preserve = Doc(R"({"preserveunittype":1,"preservenumber":3})");
    const int result = RunManager(scheme, preserve, CScheduleMgrWnd::TAB_SCHEDULE, [&](CScheduleMgrWnd& window) {
        ASSERT_EQ(window.Rows().size(), 3);
        // Set before the click on "Edit", since the editor may open while that click is being
        // handled.
        hvktest::OnNextModal([&](CQFPopWnd* popup) {
            auto* editor = static_cast<CScheduleItemWnd*>(popup);
            ASSERT_EQ(editor->CurrentPage(), CScheduleItemWnd::PAGE_DAILY);
            EXPECT_TRUE(hvktest::DesktopChoose(editor->Widgets(CScheduleItemWnd::PAGE_DAILY).backupMode, 2));
            ASSERT_TRUE(hvktest::DesktopClick(editor->AddButton()));
        });
        ASSERT_TRUE(hvktest::DesktopClick(window.Rows()[0]->EditLink()));
        // The number of rows is 3 before the edit as well, so the count alone would be true at
        // once. The last row's mode changes from 1 to 2 only when the edited row has come back.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return window.Rows().size() == 3 && window.Rows()[2]->GetZaruvoMode() == 2; },
                                          hvktest::kAnswerMs))
            << "the edited row did not come back last as differential";

        // With the edited row at the end, the event entry has moved up to row 1. Its mode is
        // checked first, so that the right row is deleted.
        CScheduleItem* event = window.Rows()[1];
        ASSERT_EQ(event->GetZaruvoMode(), 1);
        ASSERT_TRUE(hvktest::DesktopClick(event->DeleteLink()));
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return window.Rows().size() == 2; }, hvktest::kAnswerMs))
            << "Delete took no click";

        hvktest::OnNextModal([&](CQFPopWnd* popup) {
            auto* editor = static_cast<CScheduleItemWnd*>(popup);
            // Only the page is changed. A new weekly entry has a weekday ticked already, so Add
            // can be clicked without any further choice.
            ASSERT_TRUE(hvktest::DesktopClick(editor->Headers()[CScheduleItemWnd::PAGE_WEEKLY]->GetLabel()));
            ASSERT_TRUE(hvktest::ProcessUntil([&] { return editor->CurrentPage() == CScheduleItemWnd::PAGE_WEEKLY; },
                                              hvktest::kAnswerMs));
            ASSERT_TRUE(hvktest::DesktopClick(editor->AddButton()));
        });
        ASSERT_TRUE(hvktest::DesktopClick(window.NewLink()));
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return window.Rows().size() == 3; }, hvktest::kAnswerMs));
        // The text of a recurring row starts with "Every" and that of a one-time row with "At", so
        // this shows that the weekly page was the one stored.
        EXPECT_TRUE(window.Rows()[2]->GetText().startsWith("Every")) << window.Rows()[2]->GetText().toStdString();
        EXPECT_TRUE(hvktest::SaveScreenshot(&window, "schedule-manager-desktop"));
        ASSERT_TRUE(hvktest::DesktopClick(window.GetBtn(CQFPopWnd::BTN_OK)));
    });
    // Without a Save the document would still hold its old list, and the checks below would say
    // nothing.
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    const JsonValue saved = scheme.Value();
    // ASSERT, because three entries are read by index below. The two entries without a row are no
    // longer counted.
    ASSERT_EQ(saved["scheme"].size(), 3u) << Text(scheme);
    // The saved order is that of the list at the end: the untouched two-day entry, the edited
    // daily one now with mode 2, and the new weekly one. The period tells the two daily entries
    // apart.
    EXPECT_EQ(saved["scheme"][0]["dailyperiod"], 2);
    EXPECT_EQ(saved["scheme"][0]["backupmode"], 0);
    EXPECT_EQ(saved["scheme"][1]["dailyperiod"], 1);
    EXPECT_EQ(saved["scheme"][1]["backupmode"], 2);
    EXPECT_EQ(saved["scheme"][2]["scheduletype"], 3);
    EXPECT_EQ(saved["scheme"][2]["backupmode"], 0);
}

}  // namespace
