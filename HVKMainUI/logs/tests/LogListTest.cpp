// The log list without its window: the cells of an entry, the fetch in pages of 100
// against a scripted log service, the search rules and when a search or refresh fetches.
#include <gtest/gtest.h>

#include <cstring>

#include "LogCells.h"
#include "LogFetch.h"
#include "LogSearchRules.h"
#include "LogSearchState.h"
#include "ScriptedLog.h"

namespace {

// Only the time formatter is filled in: time 11 becomes "T11", so the expected time cells can be
// written down without a clock, a locale or a time zone.
LogTextServices Services()
{
    LogTextServices s;
    s.formatTime = [](uint64_t t) { return QStringLiteral("T%1").arg(t); };
    return s;
}

// Turns the literals into strings so that a whole call sequence can be compared with
// ScriptedLog::calls in one expectation, order included.
std::vector<std::string> Calls(std::initializer_list<const char*> calls) { return {calls.begin(), calls.end()}; }

// The ids run upwards from 1000, so 250 entries give 1000 to 1249. They stay clear of id 1, which
// PagesOfAHundred uses for its stale entry.
void AddEntries(ScriptedLog& log, size_t entries)
{
    for (size_t i = 0; i < entries; ++i) {
        log.entries.push_back(MakeEntry(1000 + i));
    }
}

}  // namespace

TEST(LogCells, TextsOfEveryColumn)
{
    // The position in this list is the operation code, so the order matters: index 3 must be the
    // text for code 3. A new operation has to be added here and the loop bound of 13 raised with
    // it.
    const QStringList operations = {"Create task",     "Update task", "Deploy task",  "Zaruvo task",
                                    "Add computer",    "Delete computer", "Add group", "Modify group",
                                    "Delete group",    "Add computer to group", "Delete computer from group",
                                    "Delete task",     "Undeploy task"};
    for (uint32_t op = 0; op < 13; ++op) {
        EXPECT_EQ(LogOperateText(op), operations[op]) << op;
    }
    EXPECT_EQ(LogOperateText(13), "Unknown");
    // Taken as a signed number this value is -1, which would pass a plain "less than 13" check and
    // index before the start of a table.
    EXPECT_EQ(LogOperateText(0xFFFFFFFF), "Unknown") << "compared unsigned";

    struct SourceCase {
        uint32_t source;
        std::u16string computer;
        const char* text;
    };
    // Only source 1 shows the computer's name, and it shows an empty name as an empty cell.
    // Sources 0 and 2 have fixed texts even though a computer name is present in the entry.
    for (const SourceCase& c : std::vector<SourceCase>{{0, u"PC1", "Control console"},
                                                       {1, u"PC1", "PC1"},
                                                       {1, u"", ""},
                                                       {2, u"PC1", "Server"},
                                                       {7, u"PC1", "Unknown"}}) {
        EXPECT_EQ(LogSourceText(MakeEntry(1, 0, c.source, 0, u"", c.computer)), c.text) << c.source;
    }
    // Codes 0 and 1 share one text. A code beyond 3 gives an empty cell, unlike operations and
    // sources, which fall back to "Unknown".
    const std::vector<std::pair<uint32_t, const char*>> results = {
        {0, "Successful"}, {1, "Successful"}, {2, "Warning"}, {3, "Failed"}, {4, ""}, {0xFFFFFFFF, ""}};
    for (const auto& [result, text] : results) {
        EXPECT_EQ(LogResultText(result), text) << result;
    }
    const std::vector<std::pair<uint32_t, const char*>> modes = {
        {0, "Full"}, {1, "Increment"}, {2, "Different"}, {5, "-"}, {LOG_BACKUP_MODE_NONE, "-"}};
    for (const auto& [mode, text] : modes) {
        EXPECT_EQ(LogZaruvoModeText(mode), text) << mode;
    }
    EXPECT_EQ(LogTaskNameText(MakeEntry(1)), "-");
    EXPECT_EQ(LogTaskNameText(MakeEntry(1, 0, 0, 0, u"<b>x</b>")), "<b>x</b>") << "shown as stored";

    // Every argument differs from the others, so two swapped columns would show up: mode 1 reads
    // "Increment", the times 11 and 22 become T11 and T22, and result 3 reads "Failed".
    const _tagHVK_LOG_ITEM row = MakeEntry(5, LOG_OP_BACKUP_TASK, LOG_SOURCE_COMPUTER, 3, u"Nightly", u"PC-7", 1, 11, 22);
    EXPECT_EQ(LogRowCells(row, Services()),
              QStringList({"Zaruvo task", "PC-7", "Nightly", "Increment", "T11", "T22", "Failed"}));
    EXPECT_EQ(LogColumnTitles().size(), LOG_COLUMN_COUNT);
    EXPECT_EQ(LogHeaderLabels().last(), "Detailed Information");
}

TEST(LogCells, NamesThatFillTheirWholeField)
{
    // No terminating zero: the name ends with its field, never reads the fields after it.
    _tagHVK_LOG_ITEM entry = MakeEntry(1, 0, LOG_SOURCE_COMPUTER);
    // Writes all 80 units of both names and leaves no zero in either. The last index is 79, and 79
    // % 26 is 1, so the names end in 'b' and 'B'.
    for (int i = 0; i < 80; ++i) {
        entry.szTaskName[i] = u'a' + i % 26;
        entry.szComputerName[i] = u'A' + i % 26;
    }
    entry.u32BackupMode = 0x00420042;  // would read as "BB" after the task name
    // Every byte is made non-zero, so this field offers no zero at which a read running past a
    // name could happen to stop.
    std::memset(entry.szComputerId, 0x43, sizeof entry.szComputerId);
    EXPECT_EQ(LogTaskNameText(entry).size(), 80);
    EXPECT_EQ(LogSourceText(entry).size(), 80);
    EXPECT_TRUE(LogSourceText(entry).endsWith("B")) << "80 units of the alphabet end with B";
}

TEST(LogFetch, PagesOfAHundred)
{
    struct Case {
        const char* label;
        size_t entries;
        std::vector<std::string> calls;
        size_t cached;
    };
    // A page with fewer than 100 entries ends the fetch, while a full one calls for another. With
    // exactly 100 entries the second request comes back empty; with 250 the third page holds 50
    // and no fourth is asked for. Each of these enumerations is closed with one "end".
    const std::vector<Case> cases = {
        {"empty log", 0, Calls({"first 100", "end"}), 0},
        {"one short page", 99, Calls({"first 100", "end"}), 99},
        {"exactly one page", 100, Calls({"first 100", "next 100", "end"}), 100},
        {"two and a half pages", 250, Calls({"first 100", "next 100", "next 100", "end"}), 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedLog log;
        AddEntries(log, c.entries);
        // Id 1 sorts before 1000, so if the fetch added to the cache instead of replacing its
        // content, both the size and the first key below would be wrong.
        LogEntryCache cache{{1, MakeEntry(1)}};  // a stale entry of an earlier fetch
        FetchLogEntries(&log, cache);
        EXPECT_EQ(log.calls, c.calls);
        EXPECT_TRUE(log.firstFilterAllZero);
        ASSERT_EQ(cache.size(), c.cached);
        // An empty cache has no first or last element to dereference, so the key checks apply only
        // when something was cached. For 250 entries the last key is 1249.
        if (c.cached) {
            EXPECT_EQ(cache.begin()->first, 1000u);
            EXPECT_EQ(cache.rbegin()->first, 1000u + c.cached - 1);
        }
    }

    LogEntryCache cache{{1, MakeEntry(1)}};
    // The cache is emptied even when there is no log to read, so entries from an earlier fetch do
    // not stay behind.
    FetchLogEntries(nullptr, cache);
    EXPECT_TRUE(cache.empty()) << "no log interface: nothing";
}

TEST(LogFetch, FailuresAndCountsBeyondThePage)
{
    {
        SCOPED_TRACE("the first page fails: no next page, no end");
        ScriptedLog log;
        AddEntries(log, 250);
        // When the first call fails no enumeration was opened, so there is nothing to continue or
        // to end.
        log.firstResult = MakeResult(9, KIND_FAILED);
        LogEntryCache cache;
        FetchLogEntries(&log, cache);
        EXPECT_EQ(log.calls, Calls({"first 100"}));
        EXPECT_TRUE(cache.empty());
    }
    {
        SCOPED_TRACE("a later page fails: what was read stays, the enumeration ends");
        ScriptedLog log;
        AddEntries(log, 250);
        // The index counts the "next" calls from zero: the first of them succeeds and the second
        // fails. That leaves 100 + 100 = 200 entries, and "end" must still follow because the
        // enumeration was opened.
        log.failingNext = 1;
        LogEntryCache cache;
        FetchLogEntries(&log, cache);
        EXPECT_EQ(log.calls, Calls({"first 100", "next 100", "next 100", "end"}));
        EXPECT_EQ(cache.size(), 200u);
    }
    {
        SCOPED_TRACE("a page answering 500 entries: only its 100 are read");
        ScriptedLog log;
        AddEntries(log, 250);
        // The answered count is larger than the page buffer. It has to be cut to 100 before
        // entries are read, and the cut page still counts as full, so the fetch goes on and
        // collects 100 + 100 + 50.
        log.firstAnswerCount = 500;
        LogEntryCache cache;
        FetchLogEntries(&log, cache);
        EXPECT_EQ(log.calls, Calls({"first 100", "next 100", "next 100", "end"}));
        EXPECT_EQ(cache.size(), 250u);
    }
}

TEST(LogSearchRules, WhatATextMatches)
{
    // One row in column order. "T1" is found in the task name and also in the time "T100", while
    // "PC1" is in no cell.
    const QStringList cells = {"Add group", "Control console", "T1-nightly", "Increment", "T100", "T200", "Failed"};
    struct Case {
        const char* text;
        bool match;
    };
    // The text is split at " AND " and each part must be contained in some cell, whatever its
    // case. An empty part is contained in every cell, which is why an empty search text matches
    // every row.
    const std::vector<Case> cases = {
        {"", true},
        {"t1-NIGHTLY", true},
        {"add GROUP", true},
        {"control", true},
        {"increment", true},
        {"t200", true},
        {"failed", true},
        {"T1 AND failed", true},           // parts found in different cells
        {"T1 AND PC1", false},
        {"T1 and failed", false},           // " and " in small letters does not split
        {"nightly AND ", true},             // a trailing separator leaves an empty part
        {" AND ", true},
        {"Group Control", false},           // one part must lie within one cell
        {"successful", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogCellsMatch(cells, SplitLogSearchText(c.text)), c.match) << c.text;
    }
    // Two separators back to back leave an empty part between them; it is kept in the list and not
    // dropped.
    EXPECT_EQ(SplitLogSearchText("a AND  AND b"), QStringList({"a", "", "b"}));
}

TEST(LogSearchRules, FilterKeepsMatchingEntriesAndNeverLooksAtDetails)
{
    LogEntryCache cache;
    // Entries 1 and 3 each satisfy one part only: entry 1 comes from source 0, so its computer
    // cell shows no PC1, and entry 3 belongs to T2. Only entry 2 has both.
    cache[1] = MakeEntry(1, LOG_OP_ADD_GROUP, 0, 0, u"T1");
    cache[2] = MakeEntry(2, LOG_OP_ADD_COMPUTER, LOG_SOURCE_COMPUTER, 0, u"T1", u"PC1");
    cache[3] = MakeEntry(3, LOG_OP_DELETE_TASK, LOG_SOURCE_COMPUTER, 0, u"T2", u"pc1");
    // The filter erases from the cache itself, so the second call below sees just entry 2. Getting
    // dropped entries back takes a new fetch.
    FilterLogEntries(cache, SplitLogSearchText("t1 AND pc1"), Services());
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.begin()->first, 2u);
    // The detail of an entry holds words no cell shows: they find nothing.
    FilterLogEntries(cache, SplitLogSearchText("mgr_computer_ip"), Services());
    EXPECT_TRUE(cache.empty());
}

namespace {

// The log list's steps over a scripted log: fetch into the cache, filter, show the rows.
struct ListFixture {
    ScriptedLog log;
    LogEntryCache cache;
    int fetches = 0;
    // One element for each time the rows are shown, holding the ids in the cache's ascending
    // order. Its size tells how often the list was redrawn.
    std::vector<std::vector<uint64_t>> shown;
    // Runs inside the fetch step, standing for input that arrives while a fetch is still under
    // way.
    std::function<void()> duringFetch;
    // The steps capture this, so a fixture must not be copied or moved: the copy's state would go
    // on working on the first object's log and cache.
    CLogSearchState state{CLogSearchState::Steps{
        [this] {
            ++fetches;
            FetchLogEntries(&log, cache);
            if (duringFetch) {
                // Taken out and cleared before it is called, because the searches it makes can
                // lead to another fetch; left in place, it would run again in that one.
                auto once = std::move(duringFetch);
                duringFetch = nullptr;
                once();
            }
        },
        [this](const QStringList& parts) { FilterLogEntries(cache, parts, Services()); },
        [this] {
            std::vector<uint64_t> ids;
            for (const auto& e : cache) ids.push_back(e.first);
            shown.push_back(ids);
        },
        {}}};

    ListFixture()
    {
        // Chosen so that each search gives a different result: "T1" finds 1 and 2, "PC2" finds 3,
        // "T1 AND PC1" finds 2, and "T" finds all three.
        log.entries = {MakeEntry(1, LOG_OP_ADD_GROUP, 0, 0, u"T1"),
                       MakeEntry(2, LOG_OP_ADD_COMPUTER, LOG_SOURCE_COMPUTER, 0, u"T1", u"PC1"),
                       MakeEntry(3, LOG_OP_DELETE_TASK, LOG_SOURCE_COMPUTER, 0, u"T2", u"PC2")};
    }
};

}  // namespace

TEST(LogSearchState, TextsTypedDuringAFetch)
{
    {
        SCOPED_TRACE("two texts typed while the first fetches: only the newest runs afterwards");
        ListFixture list;
        list.duringFetch = [&] {
            list.state.Search("T");
            list.state.Search("PC2");
        };
        list.state.Search("T1");
        EXPECT_EQ(list.fetches, 2);
        // The running search for "T1" finishes and shows 1 and 2 before "PC2" gets its own fetch.
        // Had "T" been run as well, a third fetch and a row set of 1, 2, 3 would appear.
        EXPECT_EQ(list.shown, (std::vector<std::vector<uint64_t>>{{1, 2}, {3}}));
        EXPECT_EQ(list.state.LastText(), "PC2");
        list.state.Search("PC2");
        EXPECT_EQ(list.fetches, 2) << "the text on show is not searched again";
    }
    {
        SCOPED_TRACE("the same text typed while it fetches: not searched twice");
        ListFixture list;
        // The text equals the one being fetched, so nothing is left pending when the fetch ends.
        list.duringFetch = [&] { list.state.Search("T1"); };
        list.state.Search("T1");
        EXPECT_EQ(list.fetches, 1);
        EXPECT_EQ(list.shown.size(), 1u);
    }
}

TEST(LogSearchState, RefreshesWithAndWithoutASearchText)
{
    ListFixture list;
    EXPECT_FALSE(list.state.RefreshChanged(false));
    EXPECT_EQ(list.fetches, 0) << "the periodic check never fetches";
    EXPECT_FALSE(list.state.RefreshChanged(true));
    EXPECT_EQ(list.fetches, 1) << "making the list current fetches";
    EXPECT_EQ(list.shown.back(), (std::vector<uint64_t>{1, 2, 3}));

    list.state.Search("T1 AND PC1");
    EXPECT_EQ(list.fetches, 2);
    EXPECT_EQ(list.shown.back(), std::vector<uint64_t>{2});
    // Neither kind of refresh may replace the filtered rows with the whole log while a text is in
    // effect.
    list.state.RefreshChanged(false);
    list.state.RefreshChanged(true);
    EXPECT_EQ(list.fetches, 2) << "a search text in effect: no refresh fetches";

    // Hiding the page empties the search box; its next tick searches the empty text.
    list.state.Search("");
    // The empty text differs from the last one searched, so it counts as a new search; it matches
    // every entry, and the three rows return.
    EXPECT_EQ(list.fetches, 3);
    EXPECT_EQ(list.shown.back(), (std::vector<uint64_t>{1, 2, 3}));
    // With the empty text in effect this refresh fetches again, as it did before the first search.
    list.state.RefreshChanged(true);
    EXPECT_EQ(list.fetches, 4) << "showing the page again fetches the whole log";
}
