// The Logs page in the page container: the list of the whole log in pages of 100, the tool
// buttons of the selection, Log Detail, the search from the box and from "View Logs", and
// hiding and showing the page.
#include <gtest/gtest.h>


#include <QHeaderView>
#include <map>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "LogCells.h"
#include "LogConsoleTexts.h"
#include "LogDetail.h"
#include "LogSearchRules.h"
#include "LogTitle.h"
#include "Logs.h"
#include "LogsPageFixture.h"
#include "OpBtnId.h"
#include "RightContent.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFPopWnd.h"
#include "hvktest/GuiTest.h"

using namespace logstest;

namespace {

std::vector<uint64_t> Sorted(std::vector<uint64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<int> VisibleButtons(CLogs* page)
{
    QList<int> ids;
    for (CQFToolButton* button : page->GetTitleBar()->GetVisibleToolBtns())
        ids << button->GetBtnID();
    return ids;
}

QList<int> EnabledButtons(CLogs* page)
{
    QList<int> ids;
    for (CQFToolButton* button : page->GetTitleBar()->GetVisibleToolBtns())
        if (button->isVisible() && button->isEnabled())
            ids << button->GetBtnID();
    return ids;
}

// Where each of the three buttons is shown in the page's window (an empty rectangle when
// hidden), and whether it is enabled.
struct ButtonPlace {
    QRect place;
    bool enabled;
    bool operator==(const ButtonPlace& other) const { return place == other.place && enabled == other.enabled; }
};

std::map<int, ButtonPlace> ButtonPlaces(CLogs* page)
{
    std::map<int, ButtonPlace> places;
    for (int bit : {OPBTN_LOG_DETAIL, OPBTN_EXPORT_LOGS, OPBTN_DELETE_LOGS}) {
        CQFToolButton* button = page->GetTitleBar()->GetToolBtn(bit);
        const bool shown = button && button->isVisible();
        places[bit] = {shown ? QRect(button->mapTo(page->window(), QPoint(0, 0)), button->size()) : QRect(),
                       shown && button->isEnabled()};
    }
    return places;
}

// Lets the search box's poll tick the given number of times: what it would hand on (a search,
// a fetch) it has handed on by then.
void LetThePollTick(CLogTitle* title, int ticks)
{
    QSignalSpy polls(title->PollTimer(), &QTimer::timeout);
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return polls.count() >= ticks; }, hvktest::kAnswerMs));
}

}  // namespace

TEST_F(LogsPageTest, RowsShowTheCellsAndTheButtonsFollowTheSelection)
{
    log.entries = FiveEntries();
    ShowLogs();
    ASSERT_NE(Page(), nullptr) << "the Logs factory makes the page of tab 2";
    ASSERT_NE(List(), nullptr);
    EXPECT_EQ(Fetches(), 1);
    EXPECT_TRUE(log.firstFilterAllZero);
    ASSERT_EQ(Sorted(RowIds()), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(List()->columnCount(), 7);

    // Rows are sorted by their start time.
    QStringList starts = Column(4);
    QStringList sorted = starts;
    std::sort(sorted.begin(), sorted.end());
    if (List()->header()->sortIndicatorOrder() == Qt::DescendingOrder)
        std::reverse(sorted.begin(), sorted.end());
    EXPECT_EQ(List()->header()->sortIndicatorSection(), 4);
    EXPECT_EQ(starts, sorted);

    QTreeWidgetItem* backup = nullptr;
    QTreeWidgetItem* added = nullptr;
    for (int i = 0; i < List()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = List()->topLevelItem(i);
        if (CLogDetail::RowLogId(row) == 4)
            backup = row;
        if (CLogDetail::RowLogId(row) == 1)
            added = row;
    }
    ASSERT_TRUE(backup && added);
    QStringList cells;
    for (int column = 0; column < 7; ++column)
        cells << backup->text(column);
    EXPECT_EQ(cells, QStringList({"Zaruvo task", "PC2", "T2", "Increment", "2024-05-01 10:03:00",
                                  "2024-05-01 10:09:00", "Warning"}));
    EXPECT_EQ(added->text(1), "Control console");
    EXPECT_EQ(added->text(2), "-");
    EXPECT_EQ(added->text(3), "-") << "a console entry names no backup mode";

    // Rows without a selection: the three buttons, Export Logs alone enabled; a selection
    // counts wherever the focus is.
    EXPECT_EQ(Page()->GetTitleBar()->GetOperationMask(), 0x380000);
    EXPECT_EQ(VisibleButtons(Page()).size(), 3);
    EXPECT_EQ(EnabledButtons(Page()), QList<int>({OPBTN_EXPORT_LOGS}));
    added->setSelected(true);
    EXPECT_EQ(EnabledButtons(Page()).size(), 3) << "the list has no focus";
    SelectFocused({1});
    EXPECT_EQ(Page()->GetTitleBar()->GetOperationMask(), 0x380000);
    EXPECT_EQ(VisibleButtons(Page()).size(), 3);
    EXPECT_EQ(EnabledButtons(Page()).size(), 3);
    ASSERT_NE(List()->GetContextMenu(), nullptr) << "the context menu follows the three operations";
    hvktest::SaveScreenshot(content, QStringLiteral("logs-page-selected-row"));
}

// The buttons keep their places whether a row is picked or not: without a selection Log
// Detail and Delete Logs are disabled, not hidden, so a click where Export Logs is exports
// after a row is picked too, and never asks to delete.
TEST_F(LogsPageTest, TheButtonsKeepTheirPlacesWithAndWithoutASelection)
{
    log.entries = FiveEntries();
    ShowLogs();
    ASSERT_EQ(List()->topLevelItemCount(), 5);
    CQFToolButton* detail = Page()->GetTitleBar()->GetToolBtn(OPBTN_LOG_DETAIL);
    ASSERT_NE(detail, nullptr);
    // The bar lays its buttons out once the page has its size.
    auto settled = [&] {
        const std::map<int, ButtonPlace> first = ButtonPlaces(Page());
        QCoreApplication::processEvents();
        return first == ButtonPlaces(Page());
    };
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return detail->isVisible() && settled(); }, hvktest::kAnswerMs));
    const std::map<int, ButtonPlace> without = ButtonPlaces(Page());
    for (const auto& [bit, place] : without) {
        EXPECT_FALSE(place.place.isEmpty()) << std::hex << bit << " shown";
        EXPECT_EQ(place.enabled, bit == OPBTN_EXPORT_LOGS) << std::hex << bit;
    }
    EXPECT_LT(without.at(OPBTN_LOG_DETAIL).place.left(), without.at(OPBTN_EXPORT_LOGS).place.left());
    EXPECT_LT(without.at(OPBTN_EXPORT_LOGS).place.left(), without.at(OPBTN_DELETE_LOGS).place.left());
    hvktest::SaveScreenshot(content, QStringLiteral("logs-buttons-without-a-selection"));

    // A row picked with a click: the same places, all three enabled.
    hvktest::UserClickRow(List(), List()->topLevelItem(2));
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return detail->isEnabled() && settled(); }, hvktest::kAnswerMs));
    const std::map<int, ButtonPlace> with = ButtonPlaces(Page());
    for (const auto& [bit, place] : with) {
        EXPECT_EQ(place.place, without.at(bit).place) << std::hex << bit << " moved";
        EXPECT_TRUE(place.enabled) << std::hex << bit;
    }
    hvktest::SaveScreenshot(content, QStringLiteral("logs-buttons-with-a-selection"));

    // A click where Export Logs was before the row was picked exports (the save dialog,
    // answered with no file); no question to delete comes.
    hvktest::QueueFileDialogAnswer(QString());
    hvktest::UserClick(content, content->mapFrom(content->window(), without.at(OPBTN_EXPORT_LOGS).place.center()));
    EXPECT_EQ(hvktest::FileDialogCaptions().size(), 1);
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    EXPECT_EQ(List()->topLevelItemCount(), 5);
}

TEST_F(LogsPageTest, PagesOfAHundredAndAnEmptyLogShowsNoButton)
{
    for (uint64_t id = 1; id <= 250; ++id)
        log.entries.push_back(MakeEntry(id, static_cast<uint32_t>(id % 13), LOG_SOURCE_CONSOLE, 0, u"", u"",
                                        LOG_BACKUP_MODE_NONE, At(static_cast<int>(id)), At(static_cast<int>(id))));
    ShowLogs();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"first 100", "next 100", "next 100", "end"}));
    EXPECT_EQ(List()->topLevelItemCount(), 250);

    // Making the list current again fetches again; an empty log leaves no button.
    log.entries.clear();
    log.calls.clear();
    content->SwitchContent(PAGE_KIND_LOGS, QStringLiteral("Logs"));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"first 100", "end"}));
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_EQ(Page()->GetTitleBar()->GetOperationMask(), 0);
    EXPECT_TRUE(VisibleButtons(Page()).isEmpty());
}

TEST_F(LogsPageTest, LogDetailOpensOnlyTheCurrentRow)
{
    log.entries = FiveEntries();
    ShowLogs();
    List()->setCurrentItem(nullptr);
    // A window opening here would fail the test: no script waits for it.
    Page()->OnOperation(OPBTN_LOG_DETAIL, QString());
    EXPECT_EQ(hvktest::PendingModalScripts(), 0);

    for (int i = 0; i < List()->topLevelItemCount(); ++i) {
        if (CLogDetail::RowLogId(List()->topLevelItem(i)) == 3)
            List()->setCurrentItem(List()->topLevelItem(i));
    }
    QString title;
    hvktest::OnNextModal([&](CQFPopWnd* window) {
        title = window->GetWindowTitle();
        window->SetResult(CQFPopWnd::BTN_OK);
        window->UnRun();
    });
    Page()->OnOperation(OPBTN_LOG_DETAIL, QString());
    EXPECT_EQ(hvktest::PendingModalScripts(), 0);
    EXPECT_EQ(title, "Detail");
    EXPECT_EQ(Fetches(), 1) << "opening a detail does not fetch the log";
}

TEST_F(LogsPageTest, ViewLogsAndAppliedTermsSearchOnceAndStay)
{
    log.entries = FiveEntries();
    ShowLogs();
    ASSERT_EQ(Fetches(), 1);
    auto* title = qobject_cast<CLogTitle*>(Page()->GetTitleBar());
    ASSERT_NE(title, nullptr);

    // No term: the box is emptied, nothing is searched.
    title->SetSearchText("left over");
    Page()->ApplySearchTerms({});
    EXPECT_EQ(title->SearchBox()->text(), "");
    LetThePollTick(title, 3);
    EXPECT_EQ(Fetches(), 1);
    EXPECT_EQ(List()->topLevelItemCount(), 5);

    // "View Logs" from another page: the empty term is skipped, case does not matter.
    content->SwitchContent(PAGE_KIND_GROUPS, QStringLiteral("_NULL_ID_"));
    QSignalSpy selected(content, &CRightContent::selectLeftItem);
    content->onShowLog({"t1", "", "pc1"});
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), PAGE_KIND_LOGS);
    EXPECT_EQ(content->currentIndex(), PAGE_KIND_LOGS);
    EXPECT_EQ(title->SearchBox()->text(), "t1 AND pc1");
    EXPECT_EQ(RowIds(), std::vector<uint64_t>{3});
    const int afterSearch = Fetches();

    // The box's poll sees the text just searched, the 800 ms check and a forced refresh
    // keep the rows while the search text is in effect. A time wait: the check must have
    // come (only a lower bound, a busy machine makes it longer).
    hvktest::ProcessFor(1000);
    content->SwitchContent(PAGE_KIND_LOGS, QStringLiteral("Logs"));
    EXPECT_EQ(Fetches(), afterSearch);
    EXPECT_EQ(RowIds(), std::vector<uint64_t>{3});

    Page()->ApplySearchTerms({"T1"});
    EXPECT_EQ(Sorted(RowIds()), (std::vector<uint64_t>{2, 3}));

    // Clearing the box lists everything after one fetch.
    const int beforeClear = Fetches();
    title->SearchBox()->clear();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return List()->topLevelItemCount() == 5; }, 5000));
    LetThePollTick(title, 3);
    EXPECT_EQ(Fetches(), beforeClear + 1);
}

TEST_F(LogsPageTest, TypedTextsAreSearchedFromTheBox)
{
    log.entries = FiveEntries();
    ShowLogs();
    auto* title = qobject_cast<CLogTitle*>(Page()->GetTitleBar());
    const int before = Fetches();
    // The box is read once the text stands in it: how many polls fall between a person's
    // keys is no matter of this test (each text a poll sees is searched, as it should be).
    title->PollTimer()->stop();
    hvktest::UserType(title->SearchBox(), "PC");
    title->PollTimer()->start();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return Sorted(RowIds()) == std::vector<uint64_t>{3, 4}; }, 5000));
    EXPECT_EQ(Fetches(), before + 1) << "one text, one search";
    hvktest::SaveScreenshot(content, QStringLiteral("logs-page-search"));

    title->PollTimer()->stop();
    hvktest::UserType(title->SearchBox(), " AND warn");
    EXPECT_EQ(title->SearchBox()->text(), "PC AND warn");
    title->PollTimer()->start();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return RowIds() == std::vector<uint64_t>{4}; }, 5000));
    // " and " in lower case is part of the term, which no cell holds.
    title->SetSearchText("PC and warn");
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return List()->topLevelItemCount() == 0; }, 5000));
    // A trailing separator keeps every entry that holds the term.
    title->SetSearchText("T1 AND ");
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return Sorted(RowIds()) == std::vector<uint64_t>{2, 3}; }, 5000));
}

TEST_F(LogsPageTest, HidingWithASearchAndShowingAgainListsEverything)
{
    log.entries = FiveEntries();
    // The other page is initialised first, so that switching to it later runs no events.
    content->show();
    content->SwitchContent(PAGE_KIND_GROUPS, QStringLiteral("_NULL_ID_"));
    ShowLogs();
    auto* title = qobject_cast<CLogTitle*>(Page()->GetTitleBar());
    // The page is hidden before the box's poll has seen the applied text: the empty box must
    // still be handed on, although it equals the text the poll last handed on.
    title->PollTimer()->stop();
    Page()->ApplySearchTerms({"T2"});
    ASSERT_EQ(RowIds(), std::vector<uint64_t>{4});

    content->SwitchContent(PAGE_KIND_GROUPS, QStringLiteral("_NULL_ID_"));
    EXPECT_FALSE(Page()->isVisible());
    EXPECT_EQ(title->SearchBox()->text(), "");
    EXPECT_EQ(List()->topLevelItemCount(), 0) << "hiding empties the tree";
    title->PollTimer()->start();

    content->SwitchContent(PAGE_KIND_LOGS, QStringLiteral("Logs"));
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return List()->topLevelItemCount() == 5; }, 5000));
    LetThePollTick(title, 3);
    EXPECT_EQ(List()->topLevelItemCount(), 5);
    EXPECT_EQ(title->SearchBox()->text(), "");
}

// Leaving the page with a search on does no work while the page is hidden: the emptied
// search box is not handed on (it would fetch the whole log under the other page) until
// the page shows again.
TEST_F(LogsPageTest, AHiddenPageFetchesNothing)
{
    log.entries = FiveEntries();
    content->show();
    content->SwitchContent(PAGE_KIND_GROUPS, QStringLiteral("_NULL_ID_"));
    ShowLogs();
    auto* title = qobject_cast<CLogTitle*>(Page()->GetTitleBar());
    title->SetSearchText("T2");
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return RowIds() == std::vector<uint64_t>{4}; }, 5000));

    content->SwitchContent(PAGE_KIND_GROUPS, QStringLiteral("_NULL_ID_"));
    ASSERT_FALSE(Page()->isVisible());
    const int before = Fetches();
    LetThePollTick(title, 5);
    EXPECT_EQ(Fetches(), before) << "the hidden page fetched";

    content->SwitchContent(PAGE_KIND_LOGS, QStringLiteral("Logs"));
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return List()->topLevelItemCount() == 5; }, 5000));
}

TEST_F(LogsPageTest, AServedListShowsOnePageAtOnceFetchesMoreAtTheEndAndSearchesAtTheService)
{
    log.servesQuery = true;
    log.servesFarEnd = false;  // the far end is reached a page at a time
    for (uint64_t id = 1; id <= 250; ++id)
        log.entries.push_back(MakeEntry(id, static_cast<uint32_t>(id % 13),
                                        id % 3 ? LOG_SOURCE_CONSOLE : LOG_SOURCE_COMPUTER, id % 17 ? 0u : 3u,
                                        id % 2 ? u"" : u"T1", u"PC" + std::u16string(1, u'0' + id % 10),
                                        LOG_BACKUP_MODE_NONE, At(static_cast<int>(id)), At(static_cast<int>(id))));
    ShowLogs();
    // The newest page only, asked of the service; nothing read whole.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"query 0 "}));
    ASSERT_EQ(List()->topLevelItemCount(), 100);
    EXPECT_EQ(Sorted(RowIds()).front(), 151u);
    EXPECT_TRUE(List()->HasMoreRows());

    // The End key asks for the far end, which this service answers from the newest end: the
    // list then walks on, a page at a time on the worker, until the log ends.
    List()->setFocus();
    hvktest::UserKey(List(), Qt::Key_End);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return List()->topLevelItemCount() == 250; }, 10000));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"query 0 ", "query 151 ", "query 151 ", "query 51 "}));
    EXPECT_EQ(Sorted(RowIds()).size(), 250u);
    EXPECT_FALSE(List()->HasMoreRows());

    // A search is one query of the service, and it keeps what the console's own rule keeps.
    log.calls.clear();
    auto* title = qobject_cast<CLogTitle*>(Page()->GetTitleBar());
    title->SetSearchText("t1 AND pc AND failed");
    std::vector<uint64_t> want;
    for (const _tagHVK_LOG_ITEM& e : log.entries) {
        if (LogCellsMatch(LogRowCells(e, ConsoleLogTexts()), SplitLogSearchText("t1 AND pc AND failed")))
            want.push_back(static_cast<uint64_t>(e.u64LogId));
    }
    ASSERT_FALSE(want.empty());
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return Sorted(RowIds()) == want; }, 5000));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"query 0 t1|pc|failed"}));
}

// A jump to the far end (Ctrl+End, the bar dragged to the bottom) reads the oldest page
// directly; the rows between are read as they come into sight, from the side the user
// looks from, without moving what the user sees.
TEST_F(LogsPageTest, AJumpReadsTheFarEndAtOnceAndTheRowsBetweenAsTheyComeIntoSight)
{
    log.servesQuery = true;
    for (uint64_t id = 1; id <= 1000; ++id)
        log.entries.push_back(MakeEntry(id, static_cast<uint32_t>(id % 13), LOG_SOURCE_CONSOLE, 0, u"", u"",
                                        LOG_BACKUP_MODE_NONE, At(static_cast<int>(id)), At(static_cast<int>(id))));
    ShowLogs();
    ASSERT_EQ(log.calls, (std::vector<std::string>{"query 0 "}));
    QScrollBar* bar = List()->verticalScrollBar();
    auto topId = [&] { return CLogDetail::RowLogId(List()->itemAt(0, 0)); };

    List()->setFocus();
    hvktest::UserKey(List(), Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return List()->topLevelItemCount() == 200; }, 10000));
    // A time wait: a further page asked for would show in the calls meanwhile.
    hvktest::ProcessFor(100);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"query 0 ", "oldest 901 "}));
    std::vector<uint64_t> ids = RowIds();
    ASSERT_EQ(ids.size(), 200u);
    EXPECT_EQ(ids.front(), 1000u);
    EXPECT_EQ(ids[99], 901u);
    EXPECT_EQ(ids[100], 100u);
    EXPECT_EQ(ids.back(), 1u);
    EXPECT_EQ(CLogDetail::RowLogId(List()->currentItem()), 1u);
    EXPECT_EQ(bar->value(), bar->maximum());
    hvktest::SaveScreenshot(List()->window(), QStringLiteral("logs-far-end"));

    // Up to the gap from below: the page above the far end's rows, and the row at the top
    // stays where it was.
    const int inSight = List()->viewport()->height() / List()->visualItemRect(List()->topLevelItem(0)).height();
    ASSERT_GT(inSight, 4);
    ASSERT_LT(inSight, 90) << "the gap must be out of sight from both ends";
    log.calls.clear();
    bar->setValue(100);  // the far end's first row (id 100) at the top
    ASSERT_EQ(topId(), 100u);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return List()->topLevelItemCount() == 300; }, 10000));
    // A time wait: a further page asked for would show in the calls meanwhile.
    hvktest::ProcessFor(100);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"oldest 901>100 "}));
    EXPECT_EQ(topId(), 100u);

    // Down to the gap from above: the page below the newest rows, the rows in sight stay.
    log.calls.clear();
    bar->setValue(99 - inSight + 2);  // the newest page's last row low in sight
    const uint64_t top = topId();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return List()->topLevelItemCount() == 400; }, 10000));
    // A time wait: a further page asked for would show in the calls meanwhile.
    hvktest::ProcessFor(100);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"query 901>200 "}));
    EXPECT_EQ(topId(), top);
    ids = RowIds();
    EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend())) << "newest first, no row out of place";

    // A new fetch, then the bar dragged to the bottom: the same jump.
    log.calls.clear();
    content->SwitchContent(PAGE_KIND_LOGS, QStringLiteral("Logs"));
    ASSERT_EQ(List()->topLevelItemCount(), 100);
    bar = List()->verticalScrollBar();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return bar->maximum() > 0; }, 5000));  // laid out
    bar->setValue(bar->maximum());
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return List()->topLevelItemCount() == 200; }, 10000))
        << "rows in sight " << inSight << ", bar " << bar->value() << " of " << bar->maximum() << " step "
        << bar->pageStep() << ", calls " << log.calls.size();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"query 0 ", "oldest 901 "}));
    EXPECT_EQ(RowIds().back(), 1u);
}
