// The schedule upgrade of stored tasks (golden table, time zone pinned), the start-up walk,
// and the secrets across a restart.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>

#include "SchemeUpgrade.h"
#include "TaskTestSupport.h"
#include "cmd/TaskDetailPack.h"
#include "hvktest/Environment.h"

namespace {

// The golden dates depend on local time: 1700000000 is 22:13:20 UTC, so a zone less than 1 h 46
// min 40 s ahead of UTC would still give 2023/11/14. Pinning the zone makes the expected strings
// hold on every machine.
class PinnedZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In a TZ string the sign is reversed: the number is what is added to local time to reach
        // UTC, so -9 lies nine hours ahead.
        m_zone = std::make_unique<hvktest::EnvironmentScope>("TZ", "JST-9");  // UTC+9, no daylight saving
        // Makes the C library take up the changed variable; not every time function rereads TZ by
        // itself.
        tzset();
    }
    void TearDown() override
    {
        // The scope ends before tzset is called. In the other order the library would keep the
        // pinned zone for the tests that follow.
        m_zone.reset();
        tzset();
    }

private:
    std::unique_ptr<hvktest::EnvironmentScope> m_zone;
};

std::string Upgraded(const std::string& input, bool* changed)
{
    // The builder gets the length in bytes without the terminator, unlike the service calls, which
    // count it. A null result text becomes an empty string.
    const std::u16string text = Utf8ToUtf16(input);
    CJBuilder doc(text.c_str(), static_cast<unsigned>(text.size() * 2));
    UpgradeTaskScheme(doc, changed);
    return doc.GetText() ? Utf16ToUtf8(doc.GetText()) : std::string();
}

using ScheduleUpgrade = PinnedZone;

// Times of day go from seconds to minutes (30600 / 60 = 510). In a daily list 4294967295 is
// skipped and at most five entries are kept. An interval of whole hours uses unit 1 (7200 gives
// 2), others use minutes (5400 gives 90), with at least 1 (30 gives 1). A start after its end
// becomes the whole day, 0 to 1439. In the week number, bit 16 moves to 32, so 17 becomes 33 while
// 15 stays.
TEST_F(ScheduleUpgrade, GoldenTable)
{
    // 1700000000 = 2023-11-14 22:13:20 UTC = 2023-11-15 07:13:20 in Tokyo.
    struct Case {
        const char* what;
        const char* scheme;
        // False in the one case where the conversion gives up midway. The array entry is already
        // in the document by then, so the flag, not the text, tells a finished upgrade.
        bool changed;
        // Compared as text, so members must stand in the order dump() writes them, sorted by byte
        // value with capitals before small letters. The space at the end of "monthlyMONTHS "
        // belongs to the key.
        const char* entries;  // the expected "scheme"."scheme"
    } cases[] = {
        {"once", R"({"backupmode":1,"scheduletype":1,"oncetime":1700000000,"dailytime":30600})", true,
         R"([{"backupmode":1,"dailytime":510,"oncetime":"2023/11/15","scheduletype":1,"timestart":"2000/01/01"}])"},
        {"daily list",
         R"({"scheduletype":2,"dailytimes":[3600,4294967295,7200]})", true,
         R"([{"backupmode":0,"dailyperiod":1,"dailytimes":60,"scheduletype":2,"timestart":"2000/01/01"},)"
         R"({"backupmode":0,"dailyperiod":1,"dailytimes":120,"scheduletype":2,"timestart":"2000/01/01"}])"},
        {"daily list of more than five",
         R"({"scheduletype":2,"dailytimes":[60,120,180,240,300,360]})", true,
         R"([{"backupmode":0,"dailyperiod":1,"dailytimes":1,"scheduletype":2,"timestart":"2000/01/01"},)"
         R"({"backupmode":0,"dailyperiod":1,"dailytimes":2,"scheduletype":2,"timestart":"2000/01/01"},)"
         R"({"backupmode":0,"dailyperiod":1,"dailytimes":3,"scheduletype":2,"timestart":"2000/01/01"},)"
         R"({"backupmode":0,"dailyperiod":1,"dailytimes":4,"scheduletype":2,"timestart":"2000/01/01"},)"
         R"({"backupmode":0,"dailyperiod":1,"dailytimes":5,"scheduletype":2,"timestart":"2000/01/01"}])"},
        {"interval of two hours",
         R"({"scheduletype":2,"dailyinterval":7200,"dailystart":3600,"dailyend":72000})", true,
         R"([{"backupmode":0,"dailyend":1200,"dailyinterval":2,"dailyintervalunit":1,"dailyperiod":1,)"
         R"("dailystart":60,"scheduletype":2,"timestart":"2000/01/01"}])"},
        {"interval of ninety minutes, start after end",
         R"({"scheduletype":2,"dailyinterval":5400,"dailystart":80000,"dailyend":100})", true,
         R"([{"backupmode":0,"dailyend":1439,"dailyinterval":90,"dailyintervalunit":0,"dailyperiod":1,)"
         R"("dailystart":0,"scheduletype":2,"timestart":"2000/01/01"}])"},
        {"interval below a minute",
         R"({"scheduletype":2,"dailyinterval":30,"dailystart":0,"dailyend":86399})", true,
         R"([{"backupmode":0,"dailyend":1439,"dailyinterval":1,"dailyintervalunit":0,"dailyperiod":1,)"
         R"("dailystart":0,"scheduletype":2,"timestart":"2000/01/01"}])"},
        {"weekly", R"({"scheduletype":3,"weeklyday":34,"weeklydayoncetime":45000})", true,
         R"([{"backupmode":0,"dailytimes":750,"scheduletype":3,"timestart":"2000/01/01","weeklyday":34,)"
         R"("weeklyperiod":1}])"},
        {"monthly by day", R"({"scheduletype":4,"monthlyday":5,"monthlydayoncetime":3600})", true,
         R"([{"backupmode":0,"dailytimes":60,"monthlyMONTHS ":4095,"monthlyday":5,"scheduletype":4,)"
         R"("timestart":"2000/01/01"}])"},
        {"monthly by week, last",
         R"({"scheduletype":4,"monthlyday":0,"monthlydayoncetime":0,"monthlyweeknumber":17,"monthlyweekday":1})",
         true,
         R"([{"backupmode":0,"dailytimes":0,"monthlyMONTHS ":4095,"monthlyweekday":1,"monthlyweeknumber":33,)"
         R"("scheduletype":4,"timestart":"2000/01/01"}])"},
        {"monthly by week, no last bit",
         R"({"scheduletype":4,"monthlyday":0,"monthlydayoncetime":0,"monthlyweeknumber":15,"monthlyweekday":2})",
         true,
         R"([{"backupmode":0,"dailytimes":0,"monthlyMONTHS ":4095,"monthlyweekday":2,"monthlyweeknumber":15,)"
         R"("scheduletype":4,"timestart":"2000/01/01"}])"},
        {"monthly without week keys fails",
         R"({"scheduletype":4,"monthlyday":0,"monthlydayoncetime":0})", false,
         R"([{"backupmode":0,"monthlyMONTHS ":4095,"scheduletype":4,"timestart":"2000/01/01"}])"},
        {"event on a day", R"({"scheduletype":5,"eventtype":8,"eventspecialday":1700000000})", true,
         R"([{"backupmode":0,"eventtype":8,"scheduletype":5,"timeexpire":"2023/11/15","timestart":"2023/11/15"}])"},
        {"event without day", R"({"scheduletype":5,"eventtype":1,"eventspecialday":0})", true,
         R"([{"backupmode":0,"eventtype":1,"scheduletype":5,"timestart":"2000/01/01"}])"},
        {"type 0", R"({"scheduletype":0,"backupmode":2})", true,
         R"([{"backupmode":2,"scheduletype":0,"timestart":"2000/01/01"}])"},
        {"type 9", R"({"scheduletype":9})", true, R"([{"backupmode":0,"scheduletype":9,"timestart":"2000/01/01"}])"},
    };
    for (const Case& c : cases) {
        // The backup type is given only under "source"; the last check of the loop finds it under
        // "scheme", which shows that the upgrade copies it there.
        const std::string input = std::string(R"({"id":"S","source":{"backuptype":2},"scheme":)") + c.scheme + "}";
        // Starts as the opposite of the expected value, so the check passes only if the call wrote
        // the flag.
        bool changed = !c.changed;
        const std::string out = Upgraded(input, &changed);
        EXPECT_EQ(changed, c.changed) << c.what;
        JsonValue doc;
        ASSERT_TRUE(JsonParseUtf8(doc, out)) << c.what;
        EXPECT_EQ(doc["scheme"]["scheme"].dump(), c.entries) << c.what;
        EXPECT_EQ(doc["scheme"]["backuptype"], 2) << c.what;
    }
}

// A document that is not upgraded is still parsed and written again: A loses its null member and C
// comes back with "scheme" before "source". C is left in the flat form because its "backupmode" is
// a string where the upgraded cases have a number or nothing.
TEST_F(ScheduleUpgrade, LeavesCurrentAndBrokenDocumentsAlone)
{
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {R"({"id":"A","scheme":{"scheme":[{"scheduletype":6}],"x":null}})",
         R"({"id":"A","scheme":{"scheme":[{"scheduletype":6}]}})"},
        {R"({"id":"B"})", R"({"id":"B"})"},
        {R"({"id":"C","source":{"backuptype":1},"scheme":{"backupmode":"full","scheduletype":1}})",
         R"({"id":"C","scheme":{"backupmode":"full","scheduletype":1},"source":{"backuptype":1}})"},
    };
    for (const Case& c : cases) {
        bool changed = true;
        EXPECT_EQ(Upgraded(c.input, &changed), c.output);
        EXPECT_FALSE(changed) << c.input;
    }
}

// Needs no pinned zone: the weekly schedule used here holds a time of day but no date to convert.
class StartUpTest : public TaskServiceTest {};

TEST_F(StartUpTest, OldFormTaskIsUpgradedOnceAndSecretsSurvive)
{
    // An old-form task as an earlier service stored it: flat schedule, no stored-form secrets.
    const std::string old =
        R"({"id":"OLD-1","name":"Old","source":{"backuptype":1},"storaage":{"path":"D:\\img"},)"
        R"("scheme":{"backupmode":1,"scheduletype":3,"weeklyday":2,"weeklydayoncetime":7200}})";
    const std::u16string text = Utf8ToUtf16(old);
    std::u16string packed;
    uint64_t checksum = 0;
    ASSERT_TRUE(PackTaskDetail(reinterpret_cast<const uint8_t*>(text.c_str()),
                               static_cast<uint32_t>(text.size() * 2 + 2), packed, checksum));
    // Inserted directly, not through CreateTask, so the flat schedule reaches the table as it is.
    // The size and the checksum belong to the packed text and must go in with it.
    Sql(u"insert into task(task_id, type, name, name2, version, backupmode, total_size, checksum, detail) "
        u"values('OLD-1', 1, 'OLD-1', 'Old', 1, 1, ?, ?, ?)",
        {DbValue(static_cast<uint32_t>(text.size() * 2 + 2)), DbValue(static_cast<int64_t>(checksum)),
         DbValue(packed)});

    // A new task whose secrets must come back byte for byte.
    JsonValue doc = TaskJson("NEW-1", "With secrets");
    // Mixes a non-ASCII letter, dollar signs and quotes, so the round trip covers both the text
    // conversion and JSON escaping. The searches at the end look for pieces of this value.
    const std::string secret = "pä$$ \"word\" 0";
    doc["storaage"]["password"] = secret;
    doc["option"] = {{"imagepassword", "image-" + secret}};
    ASSERT_EQ(Create(doc.dump()), 0u);
    // Discards the records so far, so the count after the restart covers the upgrade alone.
    TakeRecords();

    // The new service is built before the assignment releases the old one, so for a moment both
    // are open on the same database.
    service = NewService();  // restart: the start-up walk runs
    // One upgrade raises the version by one. NEW-1 was created in the current form and keeps its
    // 1.
    EXPECT_EQ(Number(u"select version from task where task_id = 'OLD-1'"), 2u);
    EXPECT_EQ(Number(u"select version from task where task_id = 'NEW-1'"), 1u);
    JsonValue upgraded;
    ASSERT_TRUE(JsonParse(upgraded, ReadDetail(u"OLD-1")));
    // 7200 seconds / 60 = 120 minutes after midnight.
    EXPECT_EQ(upgraded["scheme"]["scheme"][0]["dailytimes"], 120);
    EXPECT_EQ(upgraded["scheme"]["scheme"][0]["backupmode"], 1);
    auto records = TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["operate"], 1);
    EXPECT_TRUE(centre->PostsOf(u"UpdateTask").empty());

    service = NewService();  // second start: nothing left to do
    EXPECT_EQ(Number(u"select version from task where task_id = 'OLD-1'"), 2u);
    EXPECT_TRUE(TakeRecords().empty());

    JsonValue back;
    ASSERT_TRUE(JsonParse(back, ReadDetail(u"NEW-1")));
    EXPECT_EQ(back["storaage"]["password"].get<std::string>(), secret);
    EXPECT_EQ(back["option"]["imagepassword"].get<std::string>(), "image-" + secret);
    uint32_t size = 0;
    ASSERT_EQ(service->GetTaskDetail(Id(u"NEW-1"), nullptr, &size), 0x2240021u);
    // The reported size covers the terminator: 100 characters give 202 bytes. Dumping the parsed
    // document again has to give a text of the same length as the service's own.
    EXPECT_EQ(size, (Utf8ToUtf16(JsonDumpUtf8(back)).size() + 1) * 2);

    // Neither the stored document nor the file holds the secret in clear.
    CQueryVector<CDBItem_3<std::u16string, uint32_t, uint64_t>> rows;
    service->Database()->Query(u"select detail, total_size, checksum from task where task_id = 'NEW-1'",
                               &OnQueryRow<decltype(rows)>, &rows);
    ASSERT_EQ(rows.size(), 1u);
    // total_size is the length of the unpacked document, so it sizes the buffer and goes in as the
    // capacity; the call sets storedSize to the length used.
    std::vector<uint8_t> stored(rows[0]->m_v2);
    uint32_t storedSize = rows[0]->m_v2;
    ASSERT_TRUE(UnpackTaskDetail(rows[0]->m_v1, stored.data(), &storedSize, rows[0]->m_v3));
    std::u16string storedText(storedSize / 2, u'\0');
    std::memcpy(&storedText[0], stored.data(), storedText.size() * 2);
    // These three characters of the secret are not escaped in JSON, so they would show up
    // unchanged in a clear document. The next check finds the member's name, which proves that a
    // real document was searched.
    EXPECT_EQ(storedText.find(u"$$ "), std::u16string::npos);
    EXPECT_NE(storedText.find(u"\"password\""), std::u16string::npos);
    // Flushed first, so the search below also covers writes that were still pending.
    service->Database()->Flush(0);
    std::ifstream file(std::string(std::getenv("HVK_COMMON_APPDATA")) + "/Orvane/HVK/HVK.DB", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Without this, a file that could not be opened would pass the search for an absent text.
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find("word\\\""), std::string::npos);
}

}  // namespace
