// The schedule editor, run modally and driven as a user drives it.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest/QTest>

#include "DocText.h"
#include "FoucsLabel.h"
#include "MonthDaySelecter.h"
#include "ScheduleItemWnd.h"
#include "ScheduleSummary.h"
#include "ScheduleServices.h"
#include "TabPageItem.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"
#include "hvktest/FileOverride.h"
#include "hvktest/GuiTest.h"
#include "hvkos/ModuleLoader.h"

namespace {

using doctest::Doc;
using doctest::Text;
using Page = CScheduleItemWnd;

// Runs the editor on the entry; script drives it while it runs. Returns the result.
int RunEditor(CJBuilder& entry, const std::function<void(CScheduleItemWnd&)>& script)
{
    // The script is queued before Run because Run gives control back only when the editor has
    // closed. That is why each script here ends with a click on Add, Cancel or the title bar's
    // close button.
    CScheduleItemWnd window(entry, QStringLiteral("\\\\server\\share"));
    hvktest::OnNextModal([&](CQFPopWnd*) { script(window); });
    return window.Run();
}

// A page number also indexes the header row, so the click on the header's label and the two checks
// use the same value. ASSERT here leaves only this helper: a script goes on after a failed page
// change, with the failure recorded.
void ShowPage(CScheduleItemWnd& window, int page)
{
    hvktest::UserClick(window.Headers()[page]->GetLabel());
    ASSERT_EQ(window.CurrentPage(), page);
    ASSERT_TRUE(window.Widgets(page).page->isVisible());
}

// For buttons that need no position or modifier; check boxes inside a pop-up are clicked at their
// indicator instead, as in Choose.
void Click(QAbstractButton* button) { hvktest::UserClick(button); }

// Opens the selector, clicks the boxes of the texts and closes it again, each click through
// the window system as a person's: the pop-up must be a window the modal editor lets through.
void Choose(CMonthDaySelecter* selecter, const QStringList& texts)
{
    // The first click on the field opens the pop-up and the last one closes it, so the pop-up has
    // to be closed when this is called.
    hvktest::UserClick(selecter);
    ASSERT_TRUE(selecter->Popup()->isVisible());
    // The boxes are matched by their whole text, and a click flips them. Naming a box that is
    // already ticked therefore unticks it, which the tests use to take "Last day" out of a full
    // set. A text that matches no box is passed over silently.
    for (CQFCheckBox* box : selecter->CheckBoxes()) {
        if (texts.contains(box->text())) {
            // On the indicator: a box wider than its text takes clicks on its text only.
            hvktest::UserClick(box, QPoint(6, box->height() / 2));
        }
    }
    hvktest::UserClick(selecter);
}

// Types a time into a time field, as a user would, and leaves it.
void TypeTime(QTimeEdit* edit, const QTime& time)
{
    // In Qt, setTime alone does not emit editingFinished; that signal belongs to Enter or to
    // leaving the field. It is emitted by hand so that whatever waits for the end of typing, such
    // as the from/to check, runs as it would for a user.
    edit->setFocus();
    edit->setTime(time);
    emit edit->editingFinished();
}

// The services object is shared by the whole program, and several tests put handlers in it that
// hold references to their own local variables. Replacing it after each test keeps a later editor
// from calling a handler whose variables are gone.
class ScheduleEditor : public ::testing::Test {
protected:
    void TearDown() override { GetScheduleServices() = ScheduleServices{}; }
};

TEST_F(ScheduleEditor, NewEntryIsOneTimeAtTheShownDateAndTime)
{
    // The entry is at the minute shown when the editor opened; on a busy machine that minute
    // may be over before Add, and the editor then rightly warns that it never runs.
    QStringList warnings;
    // The handler only collects the text, so no message box opens that the script would have to
    // close.
    GetScheduleServices().showWarning = [&](QWidget*, const QString& text) { warnings << text; };
    CJBuilder entry;
    QString shownDate;
    // No time of day gives -1, so a script that stops before reading the field cannot match the
    // saved entry by chance.
    int shownMinute = -1;
    const int result = RunEditor(entry, [&](CScheduleItemWnd& window) {
        EXPECT_EQ(window.objectName(), "id_scheduleitemwnd");
        EXPECT_EQ(window.GetWindowTitle(), "Zaruvo Scheme");
        EXPECT_EQ(window.size(), QSize(860, 600));
        EXPECT_EQ(window.CurrentPage(), Page::PAGE_ONETIME);
        EXPECT_TRUE(window.Headers()[0]->IsSelected());
        const auto& page = window.Widgets(Page::PAGE_ONETIME);
        EXPECT_EQ(page.onceDate->GetDate(), QDate::currentDate());
        // Two minutes either way leave room for the time between opening the editor and this
        // check.
        EXPECT_LE(std::abs(page.onceTime->time().secsTo(QTime::currentTime())), 120);
        EXPECT_FALSE(window.Widgets(Page::PAGE_DAILY).page->isVisible());
        // Date and minute are read before Add, because the window and its fields no longer exist
        // once RunEditor returns.
        shownDate = ScheduleDateText(page.onceDate->GetDate());
        shownMinute = ScheduleMinutesOf(page.onceTime->time());
        ASSERT_TRUE(window.AddButton()->isEnabled());
        Click(window.AddButton());
    });
    EXPECT_EQ(result, CQFPopWnd::BTN_OK);
    // The whole text is compared, so an extra key would fail as well. The time is stored as
    // minutes since midnight: 08:30 would be written as 8 * 60 + 30 = 510. The expected text lists
    // the keys in alphabetical order.
    EXPECT_EQ(Text(entry), R"({"backupmode":0,"dailytime":)" + std::to_string(shownMinute) + R"(,"oncetime":")" +
                               shownDate.toStdString() + R"(","scheduletype":1})");
    // No warning is the normal case. If there was one, it is accepted only when the clock has left
    // the shown minute by now.
    if (!warnings.isEmpty()) {
        EXPECT_NE(ScheduleMinutesOf(QTime::currentTime()), shownMinute) << "warned while the shown minute was to come";
    }
}

TEST_F(ScheduleEditor, MondayFirstWeekdaysKeepSundayFirstBits)
{
    // With 0 the week starts on Monday, as the expected order of the boxes below shows. The test
    // sets it itself so that the result does not depend on the machine's locale.
    GetScheduleServices().firstDayOfWeek = [] { return 0; };
    CJBuilder entry;
    RunEditor(entry, [&](CScheduleItemWnd& window) {
        ShowPage(window, Page::PAGE_WEEKLY);
        // The boxes come in the order shown, not in the order of the stored bits: here index 0 is
        // Monday and index 4 is Friday.
        const auto& boxes = window.Widgets(Page::PAGE_WEEKLY).weekDays;
        QStringList texts;
        for (CQFCheckBox* box : boxes) {
            texts << box->text();
        }
        EXPECT_EQ(texts, QStringList({"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"}));
        // Monday to Thursday in the first grid row, Friday to Sunday in the second.
        EXPECT_EQ(boxes[0]->y(), boxes[3]->y());
        // The row breaks after the fourth box: index 3 is the last of the first row and index 4
        // starts the second.
        EXPECT_LT(boxes[3]->y(), boxes[4]->y());
        EXPECT_EQ(boxes[4]->y(), boxes[6]->y());
        // Sunday is third in its row and Thursday fourth in the row above, so Sunday has to lie
        // further left.
        EXPECT_LT(boxes[6]->x(), boxes[3]->x());
        // A new weekly entry starts with Monday ticked, so the next click on this box takes away
        // its only day.
        EXPECT_TRUE(boxes[0]->isChecked());
        // No weekday: no "Add".
        Click(boxes[0]);
        EXPECT_FALSE(window.AddButton()->isEnabled());
        Click(boxes[4]);
        // This ticks Monday again. With Friday from the click before, two days are chosen when Add
        // is clicked.
        Click(boxes[0]);
        EXPECT_TRUE(window.AddButton()->isEnabled());
        Click(window.AddButton());
    });
    // The bits count from Sunday whatever the display order: Sunday is 1, Monday 2 and Friday 32,
    // so Monday and Friday give 2 + 32 = 34. Bits counted from the shown positions 0 and 4 would
    // give 1 + 16 = 17.
    EXPECT_EQ(Text(entry).find(R"("weeklyday":34)") != std::string::npos, true) << Text(entry);

    CJBuilder monday;
    RunEditor(monday, [&](CScheduleItemWnd& window) {
        ShowPage(window, Page::PAGE_WEEKLY);
        Click(window.AddButton());
    });
    // An untouched weekly page stores Monday alone, which is 2. The comma in the searched text
    // makes sure the number ends there and is not the start of, say, 24.
    EXPECT_NE(Text(monday).find(R"("weeklyday":2,)"), std::string::npos) << Text(monday);
}

TEST_F(ScheduleEditor, FromAfterToIsRefused)
{
    CJBuilder entry;
    RunEditor(entry, [&](CScheduleItemWnd& window) {
        ShowPage(window, Page::PAGE_DAILY);
        const auto& times = window.Widgets(Page::PAGE_DAILY).times;
        // "Every" and "At" exclude each other: choosing one enables its own fields and disables
        // those of the other.
        Click(times.every);
        EXPECT_TRUE(times.intervalRow->isEnabled());
        EXPECT_FALSE(times.atTime->isEnabled());
        // 18:00 to 09:00 is the wrong way round, so the message must show and Add must be off. An
        // interval across midnight is not accepted.
        TypeTime(times.from, QTime(18, 0));
        TypeTime(times.to, QTime(9, 0));
        EXPECT_FALSE(times.error->isHidden());
        EXPECT_EQ(times.error->text(), "The start time should be earlier than the end time.");
        // The message alone would not be enough: the button is what keeps such an entry from being
        // stored.
        EXPECT_FALSE(window.AddButton()->isEnabled());
        // "At:" hides the message.
        Click(times.at);
        EXPECT_TRUE(times.error->isHidden());
        EXPECT_TRUE(window.AddButton()->isEnabled());
        // The two times were kept while "At" was chosen, so the message comes back without
        // anything being typed.
        Click(times.every);
        EXPECT_FALSE(times.error->isHidden());
        // From and to are now both 09:00. Equal times are accepted; only a start after the end is
        // refused.
        TypeTime(times.from, QTime(9, 0));
        EXPECT_TRUE(times.error->isHidden());
        EXPECT_TRUE(window.AddButton()->isEnabled());
        times.interval->setValue(30);
        Click(window.AddButton());
    });
    // Both ends are stored as minutes, 9 * 60 = 540. The period of 1 was not touched by the
    // script.
    EXPECT_NE(Text(entry).find(R"("dailyend":540,"dailyinterval":30,"dailyintervalunit":0,"dailyperiod":1,"dailystart":540)"),
              std::string::npos)
        << Text(entry);
    // The fixed time belongs to the "At" choice. With an interval its key must be left out
    // altogether, so a reader does not find both forms in one entry.
    EXPECT_EQ(Text(entry).find("dailytimes"), std::string::npos);
}

TEST_F(ScheduleEditor, MonthlyDaysRules)
{
    CJBuilder entry;
    RunEditor(entry, [&](CScheduleItemWnd& window) {
        ShowPage(window, Page::PAGE_MONTHLY);
        const auto& page = window.Widgets(Page::PAGE_MONTHLY);
        // A new monthly entry starts in the day mode with neither a month nor a day chosen. The
        // fields of the weekday mode are disabled and Add is off.
        EXPECT_TRUE(page.dayMode->isChecked());
        EXPECT_TRUE(page.days->isEnabled());
        EXPECT_FALSE(page.weekNumbers->isEnabled());
        EXPECT_FALSE(window.AddButton()->isEnabled());
        Choose(page.months, {"January", "December"});
        EXPECT_FALSE(window.AddButton()->isEnabled());  // "Days:" and no day
        Choose(page.days, {"Last day"});
        // Months and days are both chosen now, which is all the day mode asks for.
        EXPECT_TRUE(window.AddButton()->isEnabled());
        // The weekday mode needs an occurrence and a weekday.
        Click(page.weekMode);
        EXPECT_FALSE(page.days->isEnabled());
        EXPECT_TRUE(page.weekNumbers->isEnabled());
        // The months and the day are still chosen, but the day does not count in this mode, so Add
        // goes off again until both weekday fields have a choice.
        EXPECT_FALSE(window.AddButton()->isEnabled());
        Choose(page.weekNumbers, {"Last"});
        // An occurrence without a weekday is only half of the rule.
        EXPECT_FALSE(window.AddButton()->isEnabled());
        Choose(page.monthWeekDays, {"Sunday"});
        EXPECT_TRUE(window.AddButton()->isEnabled());
        // The pop-ups belong to the editor's window, which is what lets a person's clicks in.
        EXPECT_EQ(page.months->Popup()->windowHandle()->transientParent(), window.windowHandle());
        // Going back to the day mode finds "Last day" as it was left. The weekday choices stay in
        // their fields too, which makes the check for their absence below worth having.
        Click(page.dayMode);
        Click(window.AddButton());
    });
    const std::string text = Text(entry);
    // January is bit 0 and December bit 11, so the months are 1 + 2048 = 2049. "Last day" is bit
    // 31, which is 2147483648 and needs an unsigned 32-bit number or wider. The blank at the end
    // of the months key is part of the stored name.
    EXPECT_NE(text.find(R"("monthlyMONTHS ":2049,"monthlyday":2147483648,"scheduletype":4)"), std::string::npos) << text;
    // The shorter text is searched because it is the start of both "monthlyweeknumber" and
    // "monthlyweekday".
    EXPECT_EQ(text.find("monthlyweek"), std::string::npos) << text;
}

// Escape in an open check-list closes it as a click outside does: the ticks stay, the editor
// stays open and the keyboard is back in the field.
TEST_F(ScheduleEditor, EscapeClosesTheCheckListPopups)
{
    CJBuilder entry;
    const int result = RunEditor(entry, [&](CScheduleItemWnd& window) {
        ShowPage(window, Page::PAGE_MONTHLY);
        const auto& page = window.Widgets(Page::PAGE_MONTHLY);
        // One pass for each field: the field, the text of the box to tick in it, and the start of
        // the picture's file name.
        struct Step {
            CMonthDaySelecter* selecter;
            QString box;
            const char* picture;
        };
        for (const Step& step : {Step{page.months, "March", "schedule-editor-months-list"},
                                 Step{page.days, "15", "schedule-editor-days-list"}}) {
            SCOPED_TRACE(step.box.toStdString());
            hvktest::UserClick(step.selecter);
            ASSERT_TRUE(step.selecter->Popup()->isVisible());
            for (CQFCheckBox* box : step.selecter->CheckBoxes()) {
                if (box->text() == step.box) {
                    hvktest::UserClick(box, QPoint(6, box->height() / 2));
                    if (hvktest::ScreenshotRun()) {
                        // The list with its tick, over the editor, before Escape.
                        EXPECT_TRUE(hvktest::SaveScreenshot(step.selecter->Popup(),
                                                            QString::fromLatin1(step.picture) + "-open"));
                        EXPECT_TRUE(
                            hvktest::SaveScreenshot(&window, QString::fromLatin1(step.picture) + "-open-editor"));
                        EXPECT_TRUE(step.selecter->Popup()->isVisible()) << "the list stays open for the pictures";
                    }
                    // The key goes to the box just ticked, inside the pop-up, because that is
                    // where a user's keyboard would be at this point.
                    hvktest::UserKey(box, Qt::Key_Escape);
                }
            }
            // The pop-up may go a few events after the key, so its closing is waited for and not
            // checked at once.
            EXPECT_TRUE(hvktest::ProcessUntil([&] { return !step.selecter->Popup()->isVisible(); }, hvktest::kAnswerMs));
            if (hvktest::ScreenshotRun()) {
                EXPECT_TRUE(hvktest::SaveScreenshot(&window, QString::fromLatin1(step.picture) + "-after-escape"));
            }
            // The field shows exactly the one ticked box, so Escape has not undone the choice.
            EXPECT_EQ(step.selecter->text(), step.box);
            EXPECT_TRUE(window.isVisible()) << "Escape ends the list, not the editor";
            EXPECT_TRUE(hvktest::ProcessUntil([&] { return step.selecter->hasFocus(); }, hvktest::kAnswerMs));
        }
        EXPECT_TRUE(window.AddButton()->isEnabled());
        Click(window.AddButton());
    });
    // The editor ended through Add; an Escape that reached it would have closed it earlier with
    // another result.
    EXPECT_EQ(result, CQFPopWnd::BTN_OK);
    // March is bit 2, which is 4, and the 15th is bit 14, which is 16384: day n is stored as 1
    // shifted by n - 1.
    EXPECT_NE(Text(entry).find(R"("monthlyMONTHS ":4,"monthlyday":16384)"), std::string::npos) << Text(entry);
}

// Every month or every day chosen shows as the entry's summary says it ("All months", "All
// days"), also when an entry is opened; a long choice short of the whole set shows its start.
TEST_F(ScheduleEditor, AWholeSetShowsItsNameAndALongChoiceItsStart)
{
    CJBuilder entry;
    RunEditor(entry, [&](CScheduleItemWnd& window) {
        ShowPage(window, Page::PAGE_MONTHLY);
        const auto& page = window.Widgets(Page::PAGE_MONTHLY);
        // "Select all" is itself one of the boxes in the list, so Choose finds it by its text like
        // a month or a day.
        Choose(page.months, {"Select all"});
        EXPECT_EQ(page.months->text(), "All months");
        Choose(page.days, {"Select all"});
        EXPECT_EQ(page.days->text(), "All days");
        // All days are ticked, so this click takes "Last day" away. The days 1 to 31 remain, and
        // since that is short of the whole set the field must list them one by one.
        Choose(page.days, {"Last day"});
        EXPECT_TRUE(page.days->text().startsWith("1, 2, 3")) << page.days->text().toStdString();
        Choose(page.months, {"December"});
        ASSERT_TRUE(page.months->text().startsWith("January, February")) << page.months->text().toStdString();
        // The cursor check below proves something only if the text is wider than the field, so the
        // test stops here if it fits.
        ASSERT_GT(hvktest::TextWidth(page.months, page.months->text()), page.months->width());
        // With the cursor at 0 a line edit shows the start of a long text; at the end of the text
        // it would show the last months.
        EXPECT_EQ(page.months->cursorPosition(), 0);
        // December is ticked again, so all twelve months are chosen when Add is clicked. The days
        // stay without "Last day", which is why only the months are checked in the summary.
        Choose(page.months, {"December"});
        Click(window.AddButton());
    });
    EXPECT_EQ(ScheduleText(entry.Value()).contains("of All months"), true) << ScheduleText(entry.Value()).toStdString();

    // Opened again: the fields show what the summary shows.
    CJBuilder whole = Doc(R"({"scheduletype":4,"monthlyMONTHS ":4095,"monthlyday":4294967295,"dailytimes":600,)"
                          R"("timestart":"2030/01/01","backupmode":0})");
    // The stored type 4 opens the Monthly page without a click. All twelve month bits give 4095,
    // and 4294967295 has all 32 day bits set, the 31 days and "Last day".
    RunEditor(whole, [&](CScheduleItemWnd& window) {
        const auto& page = window.Widgets(Page::PAGE_MONTHLY);
        EXPECT_EQ(page.months->text(), "All months");
        EXPECT_EQ(page.days->text(), "All days");
        EXPECT_TRUE(ScheduleText(whole.Value()).contains("on All days of All months"));
        Click(window.CancelButton());
    });
}

// A schedule that can never run is kept as chosen, with a warning that says so.
TEST_F(ScheduleEditor, AScheduleThatCanNeverRunIsSavedWithAWarning)
{
    QStringList warnings;
    GetScheduleServices().showWarning = [&](QWidget*, const QString& text) { warnings << text; };
    // Tomorrow is worked out from the clock, because a fixed date would one day be in the past and
    // turn the expected answer round.
    const QString next = ScheduleDateText(QDate::currentDate().addDays(1));
    // 2020/01/02 was a Thursday; Friday alone is chosen.
    const struct {
        // The four cases are a one-time date in the past, a weekly range without its weekday
        // (Friday is bit 5, so 32), a one-time date tomorrow, and a daily entry with an old start
        // but no expiry. The last still runs, so an old start alone must not warn.
        std::string entry;
        bool warned;
    } cases[] = {
        {R"({"scheduletype":1,"dailytime":600,"oncetime":"2020/01/01","backupmode":0})", true},
        {R"({"scheduletype":3,"weeklyperiod":1,"weeklyday":32,"dailytimes":600,"timestart":"2020/01/02",)"
         R"("timeexpire":"2020/01/02","backupmode":0})", true},
        {R"({"scheduletype":1,"dailytime":600,"oncetime":")" + next.toStdString() + R"(","backupmode":0})", false},
        {R"({"scheduletype":2,"dailyperiod":1,"dailytimes":600,"timestart":"2020/01/02","backupmode":0})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // The handler writes into the same list for each case, so what the case before left has to
        // go.
        warnings.clear();
        CJBuilder entry = Doc(c.entry.c_str());
        const int result = RunEditor(entry, [&](CScheduleItemWnd& window) { Click(window.AddButton()); });
        EXPECT_EQ(result, CQFPopWnd::BTN_OK) << "saved in any case";
        // ASSERT, because the first warning is read below and must exist.
        ASSERT_EQ(warnings.size(), c.warned ? 1 : 0);
        if (c.warned) {
            EXPECT_TRUE(warnings[0].startsWith("This schedule will never run")) << warnings[0].toStdString();
        }
    }
}

TEST_F(ScheduleEditor, StoredEntriesOpenOnTheirPage)
{
    // The 510 minutes stand for 08:30, as 8 * 60 + 30. There is no "timeexpire" key, so the expiry
    // box must open unticked and its date disabled.
    CJBuilder daily = Doc(R"({"scheduletype":2,"dailyperiod":3,"dailytimes":510,"timestart":"2026/01/10","backupmode":1})");
    RunEditor(daily, [&](CScheduleItemWnd& window) {
        EXPECT_EQ(window.CurrentPage(), Page::PAGE_DAILY);
        const auto& page = window.Widgets(Page::PAGE_DAILY);
        EXPECT_TRUE(page.times.at->isChecked());
        EXPECT_EQ(page.times.atTime->time(), QTime(8, 30));
        EXPECT_EQ(page.period->value(), 3);
        EXPECT_EQ(page.dates.start->GetDate(), QDate(2026, 1, 10));
        EXPECT_FALSE(page.dates.expire->isChecked());
        EXPECT_FALSE(page.dates.expiry->isEnabled());
        EXPECT_EQ(page.backupMode->currentIndex(), 1);
        EXPECT_TRUE(window.AddButton()->isEnabled());
        page.times.atTime->setTime(QTime(22, 15));
        Click(window.AddButton());
    });
    // The new time 22:15 is stored as 22 * 60 + 15 = 1335. The other values come back unchanged,
    // and no expiry is added.
    EXPECT_EQ(Text(daily), R"({"backupmode":1,"dailyperiod":3,"dailytimes":1335,"scheduletype":2,"timestart":"2026/01/10"})");

    // This one expired long ago: kept, with the warning that it never runs.
    QStringList warnings;
    GetScheduleServices().showWarning = [&](QWidget*, const QString& text) { warnings << text; };
    CJBuilder event = Doc(R"({"scheduletype":5,"eventtype":32,"timestart":"2026/01/10","timeexpire":"2026/02/01"})");
    RunEditor(event, [&](CScheduleItemWnd& window) {
        EXPECT_EQ(window.CurrentPage(), Page::PAGE_EVENT);
        const auto& page = window.Widgets(Page::PAGE_EVENT);
        // The stored event 32 is shown as "System startup". It is written back as 1, so storing an
        // entry through the editor can change its event number while its meaning on screen stays
        // the same.
        EXPECT_EQ(page.event->currentText(), "System startup");
        EXPECT_TRUE(page.dates.expire->isChecked());
        EXPECT_TRUE(page.dates.expiry->isEnabled());
        EXPECT_EQ(page.dates.expiry->GetDate(), QDate(2026, 2, 1));
        Click(window.AddButton());
    });
    // The stored entry had no backup mode; Add writes the one shown, which is 0.
    EXPECT_EQ(Text(event), R"({"backupmode":0,"eventtype":1,"scheduletype":5,"timeexpire":"2026/02/01","timestart":"2026/01/10"})");
    EXPECT_EQ(warnings.size(), 1);

    // The value 8 is another number the editor must read. It is only looked at, so the run ends
    // with Cancel.
    CJBuilder logOff = Doc(R"({"scheduletype":5,"eventtype":8,"timestart":"2026/01/10"})");
    RunEditor(logOff, [&](CScheduleItemWnd& window) {
        EXPECT_EQ(window.Widgets(Page::PAGE_EVENT).event->currentText(), "User log off");
        Click(window.CancelButton());
    });

    // The types run from 1 to 5, so one number above and one below the range are tried. Both must
    // fall back to the one-time page.
    for (const char* odd : {R"({"scheduletype":7,"dailyperiod":3})", R"({"scheduletype":-3,"oncetime":"2020/01/01"})"}) {
        CJBuilder entry = Doc(odd);
        RunEditor(entry, [&](CScheduleItemWnd& window) {
            EXPECT_EQ(window.CurrentPage(), Page::PAGE_ONETIME) << odd;
            EXPECT_TRUE(window.Headers()[0]->IsSelected()) << odd;
            EXPECT_TRUE(window.Widgets(Page::PAGE_ONETIME).page->isVisible()) << odd;
            // The second odd entry carries a one-time date in 2020. Since its type is not
            // one-time, that date is not taken over and today is shown.
            EXPECT_EQ(window.Widgets(Page::PAGE_ONETIME).onceDate->GetDate(), QDate::currentDate()) << odd;
            Click(window.CancelButton());
        });
    }
}

TEST_F(ScheduleEditor, DatesKeepTheExpiryOnOrAfterTheStart)
{
    CJBuilder entry = Doc(R"({"scheduletype":2,"dailyperiod":1,"dailytimes":60,"timestart":"2026/03/01","timeexpire":"2026/03/10"})");
    RunEditor(entry, [&](CScheduleItemWnd& window) {
        const auto& dates = window.Widgets(Page::PAGE_DAILY).dates;
        // The start moves from 1 March past the expiry on 10 March, and the expiry is pulled along
        // to the same day, 20 March.
        dates.start->SetDate(QDate(2026, 3, 20));
        EXPECT_EQ(dates.expiry->GetDate(), QDate(2026, 3, 20));
        // The other way round the start does not give way: an expiry set before it is brought back
        // to the start's date.
        dates.expiry->SetDate(QDate(2026, 3, 5));
        EXPECT_EQ(dates.expiry->GetDate(), QDate(2026, 3, 20));
        EXPECT_EQ(dates.start->GetDate(), QDate(2026, 3, 20));
        // The entry came with an expiry, so the box is ticked and this click unticks it.
        Click(dates.expire);
        EXPECT_FALSE(dates.expiry->isEnabled());
        Click(window.AddButton());
    });
    // An unticked expiry is left out of the entry, even though the stored one had a date. The
    // start is the one set in the script.
    EXPECT_EQ(Text(entry), R"({"backupmode":0,"dailyperiod":1,"dailytimes":60,"scheduletype":2,"timestart":"2026/03/20"})");
}

TEST_F(ScheduleEditor, CancelLeavesTheEntryAsItWas)
{
    // The "extra" key means nothing to the editor. Its nested list and null are there so that a
    // rewritten or simplified entry would be noticed.
    const char* stored = R"({"scheduletype":3,"weeklyperiod":2,"weeklyday":34,"timestart":"2026/01/01","dailytimes":60,"extra":[1,{"a":null}]})";
    CJBuilder entry = Doc(stored);
    // The value is kept from before the run, so the comparison covers the entire document and not
    // just the edited keys.
    const JsonValue before = entry.Value();
    const int result = RunEditor(entry, [&](CScheduleItemWnd& window) {
        const auto& weekly = window.Widgets(Page::PAGE_WEEKLY);
        // Changes are made on two pages, the stored weekly one and the one-time one, so that
        // neither a field nor a page change may write to the entry early.
        weekly.period->setValue(9);
        Click(weekly.weekDays[0]);
        ShowPage(window, Page::PAGE_ONETIME);
        window.Widgets(Page::PAGE_ONETIME).backupMode->setCurrentIndex(2);
        Click(window.CancelButton());
    });
    EXPECT_EQ(result, CQFPopWnd::BTN_CANCEL);
    EXPECT_EQ(entry.Value(), before);

    // The title bar's close too.
    RunEditor(entry, [&](CScheduleItemWnd& window) { Click(window.GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE)); });
    EXPECT_EQ(entry.Value(), before);
}

TEST_F(ScheduleEditor, EachAddRecordsOneUsageAction)
{
    // Named actions are recorded only with the user's consent beside the usage module.
    hvktest::FileOverride consent(hvkos::ProgramFolder() + "/uxmeter.ini", "[UserExperience]\nJOIN=1\n");
    ASSERT_TRUE(consent.Written());
    // The new one-time entry's minute may be over before Add on a busy machine: its warning
    // that it never runs is not what this test is about.
    GetScheduleServices().showWarning = [](QWidget*, const QString&) {};
    CJBuilder entry;
    RunEditor(entry, [&](CScheduleItemWnd& window) { Click(window.AddButton()); });
    // The entry goes on from the first run, where it was stored as one-time, and this run stores
    // it as an event.
    RunEditor(entry, [&](CScheduleItemWnd& window) {
        ShowPage(window, Page::PAGE_EVENT);
        Click(window.AddButton());
    });
    // A cancelled run comes last. If it were recorded too, the count below would be 3.
    RunEditor(entry, [&](CScheduleItemWnd& window) { Click(window.CancelButton()); });
    QFile reports(QString::fromStdString(hvktest::CurrentGuiFolders().dataRoot + "/Orvane/HVK/uxmeter/reports.log"));
    ASSERT_TRUE(reports.open(QIODevice::ReadOnly));
    QList<JsonValue> actions;
    // The log holds one JSON record on each line. The empty piece after the last line break, lines
    // that do not parse and records with other names are passed over.
    for (const QByteArray& line : reports.readAll().split('\n')) {
        JsonValue record;
        if (!line.isEmpty() && JsonParseUtf8(record, line.toStdString()) && record.value("name", "") == "Enterprise_Zaruvo_Schedule") {
            actions << record;
        }
    }
    // ASSERT, because both records are read by index below.
    ASSERT_EQ(actions.size(), 2);
    // The recorded value is the page's index counted from 0: one-time is 0 and event is 4, one
    // less than the stored type.
    EXPECT_EQ(actions[0]["value"], 0);
    EXPECT_EQ(actions[1]["value"], 4);
    EXPECT_EQ(actions[1]["number"], 0);
}

// The Monthly page's main path driven through the X server with xdotool: open each pop-up,
// choose in it, close it, Add.
TEST_F(ScheduleEditor, MonthlyPathThroughTheDesktop)
{
    // This test needs a real X server to take the clicks, so any other run skips it.
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    CJBuilder entry;
    const int result = RunEditor(entry, [&](CScheduleItemWnd& window) {
        ASSERT_TRUE(hvktest::DesktopClick(window.Headers()[Page::PAGE_MONTHLY]->GetLabel()));
        // The click comes from another process through the X server, so its effect is not there
        // when DesktopClick returns. The test handles events until the page has changed or the
        // time is up.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return window.CurrentPage() == Page::PAGE_MONTHLY; },
                                          hvktest::kAnswerMs));
        const auto& page = window.Widgets(Page::PAGE_MONTHLY);
        struct Step {
            CMonthDaySelecter* selecter;
            QString box;
        };
        for (const Step& step : {Step{page.months, "Select all"}, Step{page.days, "Last day"}}) {
            ASSERT_TRUE(hvktest::DesktopClick(step.selecter));
            ASSERT_TRUE(hvktest::ProcessUntil([&] { return step.selecter->Popup()->isVisible(); }, hvktest::kAnswerMs));
            for (CQFCheckBox* box : step.selecter->CheckBoxes()) {
                if (box->text() == step.box) {
                    ASSERT_TRUE(hvktest::DesktopClick(box, QPoint(6, box->height() / 2)));
                    // Waiting for the tick and not only for the click shows that the pop-up takes
                    // real mouse input while the modal editor is running.
                    EXPECT_TRUE(hvktest::ProcessUntil([&] { return box->isChecked(); }, hvktest::kAnswerMs))
                        << step.box.toStdString() << ": the pop-up took no click";
                }
            }
            ASSERT_TRUE(hvktest::DesktopClick(step.selecter));
            hvktest::ProcessUntil([&] { return !step.selecter->Popup()->isVisible(); }, hvktest::kAnswerMs);
        }
        EXPECT_EQ(page.months->text(), "All months");
        EXPECT_EQ(page.days->text(), "Last day");
        EXPECT_TRUE(hvktest::SaveScreenshot(&window, "schedule-editor-monthly-chosen"));
        ASSERT_TRUE(window.AddButton()->isEnabled());
        ASSERT_TRUE(hvktest::DesktopClick(window.AddButton()));
    });
    EXPECT_EQ(result, CQFPopWnd::BTN_OK);
    // All twelve months give 4095, the sum of the bits 0 to 11, and "Last day" alone is bit 31.
    EXPECT_NE(Text(entry).find(R"("monthlyMONTHS ":4095,"monthlyday":2147483648)"), std::string::npos) << Text(entry);
}

TEST_F(ScheduleEditor, FivePagesOnScreen)
{
    if (!hvktest::ScreenshotRun()) {
        GTEST_SKIP() << "screenshots are taken under Xvfb";
    }
    GetScheduleServices().firstDayOfWeek = [] { return 0; };
    // The entry fills the Monthly page for its picture: months 65 = 1 + 64 are January and July,
    // weekday 1 is Sunday, and the interval runs from 480 to 1080 minutes, 08:00 to 18:00.
    CJBuilder entry = Doc(R"({"scheduletype":4,"monthlyMONTHS ":65,"monthlyweeknumber":33,"monthlyweekday":1,)"
                          R"("dailyinterval":30,"dailyintervalunit":0,"dailystart":480,"dailyend":1080,"timestart":"2026/05/01"})");
    RunEditor(entry, [&](CScheduleItemWnd& window) {
        const char* names[] = {"schedule-editor-1-onetime", "schedule-editor-2-daily", "schedule-editor-3-weekly",
                               "schedule-editor-4-monthly", "schedule-editor-5-event"};
        // The page number also picks the picture's name, so the names have to stay in the order of
        // the pages.
        for (int page = Page::PAGE_ONETIME; page < Page::PAGE_COUNT; ++page) {
            ShowPage(window, page);
            EXPECT_TRUE(hvktest::SaveScreenshot(&window, names[page]));
        }
        Click(window.CancelButton());
    });
}

}  // namespace
