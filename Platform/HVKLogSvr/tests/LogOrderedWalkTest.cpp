// A searched walk of every page, in id order and in a column's order, as an export reads it,
// straight on the module's page readers: the pages hold what a sort of every match gives, and
// each entry is tested by the search about once in the whole walk, not once for every page
// that starts before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "IHVKLog.h"
#include "Json.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "interfaces/IHvkDB.h"
#include "../src/LogOrderedPage.h"
#include "../src/LogPageRow.h"
#include "../src/LogSearchPlan.h"

namespace {

// One entry as the list shows it in the two orders walked.
struct Entry {
    uint64_t id = 0;
    std::string name;
    int64_t start = 0;
};

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

TEST(LogOrderedWalk, AWalkOfEveryPageTestsEachEntryAboutOnce)
{
    auto* db = static_cast<IHvkDB*>(LoadImp("HVKDB.dll", nullptr));
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(MakeLogOrderIndexes(db), 0u);
    // A log as a site has it, and one with more task names than a search looks through by
    // name (LOG_MAX_NAMES): its pages in id order are read by the plain statement as before,
    // so only what they hold is compared.
    for (const bool manyNames : {false, true}) {
        SCOPED_TRACE(manyNames ? "a task name for every entry" : "seven task names");
        ASSERT_EQ(db->Exec(u"delete from log", false), 0u);

        // Most entries under one name, a few under another, so that the walk crosses from one
        // stretch of the name order to the next; start times shared by three entries each, so
        // that a page or step may end inside a run of equal keys. One entry in five holds the text.
        constexpr int kEntries = 40000;
        constexpr uint32_t kPage = 1000;  // an export's page
        const int64_t base = 133498080000000000;
        const std::vector<std::string> names = {"Backup", "Restore"};
        DbStatements inserts;
        std::vector<Entry> matches;
        for (int i = 0; i < kEntries; ++i) {
            const int operate = i % 13 == 0 ? 1 : 0;
            const int64_t start = base + int64_t(i / 3) * 100000000;
            const bool weekly = i % 5 == 3;
            const std::string task =
                weekly ? "Weekly archive" : "Nightly " + std::to_string(manyNames ? i : i % 7);
            inserts.push_back({u"insert into log (operate, start_time, task_name, host_name) values (?, ?, ?, ?)",
                               {DbValue(operate), DbValue(static_cast<long long>(start)), DbValue(Ascii(task)),
                                DbValue(Ascii("PC-" + std::to_string(i % 50)))}});
            if (weekly) matches.push_back(Entry{0, names[operate], start});
        }
        ASSERT_EQ(db->ExecBatch(inserts), 0u);
        // The ids in insertion order: the matches' ids are those of every fifth entry from the fourth.
        std::vector<uint64_t> ids;
        ASSERT_EQ(db->QueryTyped(
                      u"select id from log order by id",
                      [](void* context, const IDbRow& row) {
                          static_cast<std::vector<uint64_t>*>(context)->push_back(static_cast<uint64_t>(row.Int64(0)));
                          return 0;
                      },
                      &ids),
                  0u);
        ASSERT_EQ(ids.size(), size_t(kEntries));
        for (size_t k = 0; k < matches.size(); ++k) matches[k].id = ids[k * 5 + 3];

        // The usual order (no column) from either end, and two columns' orders both ways: a code
        // column's stretches, and one stretch of times. The source column's stretches of a code
        // are in id order only after a sort of all of them (its index holds the computer name
        // after the code): each page sorts its window once, and its entries are read again by
        // later pages.
        struct Case {
            const char* column;
            bool descending;
            bool once;
        };
        const Case cases[] = {{"", true, true},       {"", false, true},     {"name", false, true},
                              {"name", true, true},   {"start", false, true}, {"start", true, true},
                              {"source", false, false}};
        for (const Case& c : cases) {
            const std::string column = c.column;
            const bool byId = column.empty(), byName = column == "name", bySource = column == "source";
            // No entry names a computer: each shows the text of source 0.
            auto key = [&](const Entry& e) {
                return byName ? e.name : bySource ? std::string("Control console") : std::to_string(e.start);
            };
            std::vector<Entry> want = matches;
            std::sort(want.begin(), want.end(), [&](const Entry& a, const Entry& b) {
                int order = byId || bySource ? 0
                            : byName         ? a.name.compare(b.name)
                                             : (a.start < b.start ? -1 : (a.start > b.start ? 1 : 0));
                if (order == 0) order = a.id < b.id ? -1 : (a.id > b.id ? 1 : 0);
                return c.descending ? order > 0 : order < 0;
            });
            const std::string where = (byId ? "id" : column) + (c.descending ? " down" : " up");

            // The page after the last page's last entry: in id order below it (newest first) or
            // above it (oldest first), in a column's order after it.
            auto queryAfter = [&](const Entry* last) {
                std::string text = "{\"utcoffset\":0,\"parts\":[{\"text\":\"Weekly archive\"}]";
                const std::string id = last ? std::to_string(last->id) : "0";
                if (byId) {
                    return text + (c.descending ? ",\"below\":" + id : ",\"oldestfirst\":true,\"above\":" + id) + "}";
                }
                text += ",\"below\":1,\"order\":{\"column\":\"" + column +
                        "\",\"descending\":" + (c.descending ? "true" : "false");
                if (byName) text += ",\"texts\":[\"Backup\",\"Restore\"],\"othertext\":\"Unknown\"";
                if (bySource) text += ",\"texts\":[\"Control console\",\"\",\"Server\"],\"othertext\":\"Unknown\"";
                if (last) text += ",\"after\":{\"id\":" + id + ",\"key\":\"" + key(*last) + "\"}";
                return text + "}}";
            };
            LogPageCost cost;
            std::vector<uint64_t> walked;
            std::vector<_tagHVK_LOG_ITEM> items(kPage);
            const Entry* last = nullptr;
            for (int guard = 0; guard < 20; ++guard) {
                JsonValue query;
                ASSERT_TRUE(JsonParse(query, Ascii(queryAfter(last)))) << where;
                PageFill page{items.data(), kPage, 0};
                if (byId) {
                    ASSERT_EQ(ReadLogPage(db, query, page, &cost), 0u) << where;
                } else {
                    ASSERT_EQ(ReadOrderedLogPage(db, query, items.data(), kPage, &page.count, &cost), 0u) << where;
                }
                for (uint32_t k = 0; k < page.count; ++k) {
                    const uint64_t id = items[k].u64LogId;  // packed: read by value
                    walked.push_back(id);
                }
                if (page.count < kPage) break;
                const auto at =
                    std::find_if(want.begin(), want.end(), [&](const Entry& e) { return e.id == walked.back(); });
                ASSERT_NE(at, want.end()) << where;
                last = &*at;
            }
            std::vector<uint64_t> wantIds;
            for (const Entry& e : want) wantIds.push_back(e.id);
            EXPECT_EQ(walked, wantIds) << where;
            // Each entry once, and what the steps read past a page's last match again for the
            // next page (in id order, the last pages' few matches come from the indexes instead);
            // a window read anew for every page tested each entry about three times.
            const double perEntry = double(cost.looked) / kEntries;
            std::printf("%s: %llu entries tested for %d entries, %.2f each\n", where.c_str(),
                        static_cast<unsigned long long>(cost.looked), kEntries, perEntry);
            if (!c.once || manyNames) continue;
            EXPECT_GE(perEntry, byId ? 0.8 : 1.0) << where;
            EXPECT_LE(perEntry, 1.3) << where;
        }
    }
    EXPECT_EQ(db->Exec(u"delete from log", false), 0u);
    db->Release();
}
