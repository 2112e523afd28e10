// Creating, updating and removing tasks: the conflict and argument tables, the records.
#include "TaskTestSupport.h"

namespace {

// Checks how the service accepts, refuses, changes and removes tasks, through tables of documents
// with the exact result code expected for each. Shared tasks come from TaskJson and single-machine
// ones from the helper here, since the two kinds follow different name rules. The tests read the
// task tables directly and collect the operation records, because a refused call must leave a
// record too. Rows and records add up within a test, so positions in the record list depend on the
// order of the calls.
std::string Single(const std::string& id, const std::string& name)
{
    JsonValue doc = TaskServiceTest::TaskJson(id, name, 2);
    // The fbfilter list, although empty, belongs to the single-machine form; an update that brings
    // it to a shared task is refused further down.
    doc["source"]["fbfilter"] = JsonValue::array();
    return doc.dump();
}

class StoreTest : public TaskServiceTest {};

TEST_F(StoreTest, ConflictTable)
{
    AddStation(u"PC-A", u"alpha");
    AddStation(u"PC-B", u"bravo");
    ASSERT_EQ(Create(TaskJson("T-1", "Nightly").dump()), 0u);
    ASSERT_EQ(Create(Single("S-1", "Mine"), {u"PC-A"}), 0u);

    // A shared task may not take a name that any stored task has, while single-machine names clash
    // only on the same computer. That is why "Mine" is accepted for PC-B but refused for PC-A,
    // where S-1 has it. Names compare by exact letter case.
    struct Case {
        const char* what;
        std::string json;
        std::vector<std::u16string> computers;
        RESULT64 expected;
    } cases[] = {
        {"id in use", TaskJson("T-1", "Other").dump(), {}, 0x810303},
        {"name of a shared task", TaskJson("T-2", "Nightly").dump(), {}, 0x840303},
        {"name in other case", TaskJson("T-3", "NIGHTLY").dump(), {}, 0},
        {"shared task with a single-machine name", TaskJson("T-4", "Mine").dump(), {}, 0x840303},
        {"same name, other computer", Single("S-2", "Mine"), {u"PC-B"}, 0},
        {"same name, same computer", Single("S-3", "Mine"), {u"PC-A"}, 0x8C0303},
    };
    // The cases share one database, and an accepted task stays there for the cases after it.
    for (const Case& c : cases) {
        EXPECT_EQ(Create(c.json, c.computers), c.expected) << c.what;
    }
}

TEST_F(StoreTest, ArgumentTable)
{
    // The lengths sit on both sides of the limits: 39 characters is the longest id accepted and 79
    // the longest name.
    const std::string id39(39, 'X'), id40(40, 'Y'), name79(79, 'n'), name80(80, 'm');
    JsonValue noType = TaskJson("A-1", "x");
    noType["source"].erase("backuptype");
    JsonValue noName = TaskJson("A-2", "x");
    noName.erase("name");
    JsonValue numberId = TaskJson("A-3", "x");
    numberId["id"] = 12;
    // A kind that no 32-bit number holds is refused, not read by its low bits.
    auto typed = [this](const char* id, const JsonValue& type) {
        // The id doubles as the name, so no name conflict can hide the check of the kind.
        JsonValue doc = TaskJson(id, id);
        // Read by its low 32 bits, 4294967297 would pass as kind 1 and 1099511627776 as kind 0.
        doc["source"]["backuptype"] = type;
        return doc.dump();
    };
    struct Case {
        const char* what;
        std::string json;
        RESULT64 expected;
    } cases[] = {
        {"39-character id", TaskJson(id39, "long id").dump(), 0},
        {"40-character id", TaskJson(id40, "longer id").dump(), 0xA70002},
        {"id not a string", numberId.dump(), 0xA70002},
        {"no backuptype", noType.dump(), 0xA80002},
        {"no name", noName.dump(), 0xA90002},
        {"79-character name", TaskJson("A-4", name79).dump(), 0},
        {"80-character name", TaskJson("A-5", name80).dump(), 0xA90002},
        {"not JSON", "{nope", 0xA70002},
        {"kind 2^32 + 1", typed("A-7", JsonValue(4294967297ULL)), 0xA80002},
        {"kind 2^40", typed("A-8", JsonValue(1099511627776ULL)), 0xA80002},
        {"kind -1", typed("A-9", JsonValue(-1)), 0xA80002},
        {"kind 1.5", typed("A-10", JsonValue(1.5)), 0xA80002},
        {"kind as text", typed("A-11", JsonValue("1")), 0xA80002},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Create(c.json), c.expected) << c.what;
    }
    // A list without a count, or a count without a list.
    const std::u16string text = Doc(TaskJson("A-6", "list").dump());
    NETHOSTID pc = Id(u"PC-A");
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
    const uint32_t size = static_cast<uint32_t>(text.size() * 2 + 2);
    EXPECT_EQ(service->CreateTask(bytes, size, &pc, 0), 0x9F0002u);
    EXPECT_EQ(service->CreateTask(bytes, size, nullptr, 1), 0x9F0002u);
    // A missing document gets the same code as a list and count that disagree, even though the
    // size is not zero.
    EXPECT_EQ(service->CreateTask(nullptr, size, nullptr, 0), 0x9F0002u);
    EXPECT_EQ(Number(u"select count(*) from task where task_id = 'A-6'"), 0u);

    // Every one of them still left a create record; failures carry result 3 and the code.
    auto records = TakeRecords();
    // Thirteen table cases and the three direct calls make 16. Index 1 is the 40-character id and
    // index 13 the first direct call, so a new table case shifts these numbers.
    ASSERT_EQ(records.size(), 16u);
    EXPECT_EQ(records[1]["operate"], 0);
    EXPECT_EQ(records[1]["result"], 3);
    EXPECT_EQ(records[1]["error"].get<uint64_t>(), 0xA70002u);
    // An id that was refused is not copied into the record.
    EXPECT_FALSE(records[1].contains("taskid"));
    EXPECT_EQ(records[0]["result"], 0);
    EXPECT_EQ(records[13]["error"].get<uint64_t>(), 0x9F0002u);
}

TEST_F(StoreTest, UpdateKeepsVersionWhenNothingChangedAndChecksNames)
{
    const std::string doc = TaskJson("U-1", "Weekly").dump();
    ASSERT_EQ(Create(doc), 0u);
    ASSERT_EQ(Create(TaskJson("U-2", "Daily").dump()), 0u);
    EXPECT_EQ(Number(u"select version from task where task_id = 'U-1'"), 1u);

    // Sending the same document again succeeds but must not raise the version, since computers
    // compare versions to decide whether they need the task again.
    EXPECT_EQ(Update(doc), 0u);
    EXPECT_EQ(Number(u"select version from task where task_id = 'U-1'"), 1u);

    JsonValue renamed = TaskJson("U-1", "Weekly renamed");
    EXPECT_EQ(Update(renamed.dump()), 0u);
    EXPECT_EQ(Number(u"select version from task where task_id = 'U-1'"), 2u);
    // For a shared task the visible name is in name2, while the name column holds the task id.
    EXPECT_EQ(Text(u"select name2 from task where task_id = 'U-1'"), u"Weekly renamed");
    EXPECT_EQ(Text(u"select name from task where task_id = 'U-1'"), u"U-1");

    // Three refusals with their own codes: the name belongs to U-2, the task does not exist, and a
    // shared task cannot become a single-machine one.
    EXPECT_EQ(Update(TaskJson("U-1", "Daily").dump()), 0x840303u);
    EXPECT_EQ(Update(TaskJson("U-9", "Nobody").dump()), 0x10D0300u);
    EXPECT_EQ(Update(Single("U-2", "Daily")), 0xFA0002u);

    auto records = TakeRecords();
    ASSERT_GE(records.size(), 4u);
    // Records 0 and 1 belong to the two creates.
    EXPECT_EQ(records[2]["operate"], 1);  // the unchanged update still writes its record
    EXPECT_EQ(records[2]["result"], 0);
}

TEST_F(StoreTest, RemoveTellsComputersAndRecordsFailures)
{
    AddStation(u"PC-A", u"alpha");
    AddStation(u"PC-B", u"bravo");
    ASSERT_EQ(Create(TaskJson("R-1", "Gone").dump(), {u"PC-A", u"PC-B"}), 0u);
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'R-1'"), 2u);
    // Taking the records also empties the list, so the create does not count below.
    TakeRecords();
    centre->ClearPosts();
    // Posts to PC-B now fail with this code. The removal must still succeed and delete both deploy
    // rows.
    centre->failPostsTo[u"PC-B"] = 0x77770016;

    EXPECT_EQ(service->RemoveTask(Id(u"R-1"), true), 0u);
    EXPECT_EQ(Number(u"select count(*) from task"), 0u);
    EXPECT_EQ(Number(u"select count(*) from task_deploy"), 0u);
    auto removes = centre->PostsOf(u"RemoveTask");
    // The failed post is not among the captured ones, which leaves the one to PC-A.
    ASSERT_EQ(removes.size(), 1u);
    EXPECT_EQ(removes[0].target, u"PC-A");
    uint8_t images = 0;
    ASSERT_TRUE(removes[0].Value(u"bRemoveImages", &images, CMD_TYPE_BOOL, 1));
    EXPECT_EQ(images, 1);

    auto records = TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["operate"], 11);
    // Result 2 with error 0 stands for a removal that worked although a computer could not be
    // told; the code of the failure is in that computer's own entry.
    EXPECT_EQ(records[0]["result"], 2);
    EXPECT_EQ(records[0]["error"], 0);
    ASSERT_EQ(records[0]["undeploypclist"].size(), 2u);
    uint64_t failed = 0;
    // Entries are looked up by computer name, not by position or host id, so their order does not
    // matter.
    for (const auto& entry : records[0]["undeploypclist"]) {
        if (entry["pcname"] == "bravo") {
            failed = entry["result"].get<uint64_t>();
        }
    }
    EXPECT_EQ(failed, 0x77770016u);

    EXPECT_EQ(service->RemoveTask(Id(u"R-1"), false), 0x1360300u);
}

TEST_F(StoreTest, RecordsNeverHoldSecrets)
{
    JsonValue doc = TaskJson("P-1", "Secret");
    doc["storaage"]["password"] = "share-pass-123";
    doc["option"] = {{"mail", {{"password", "mail-pass-456"}}}, {"imagepassword", "image-pass-789"}};
    doc["executorpassword"] = "exec-pass-000";
    ASSERT_EQ(Create(doc.dump()), 0u);
    doc["name"] = "Secret 2";
    ASSERT_EQ(Update(doc.dump()), 0u);
    for (const JsonValue& record : TakeRecords()) {
        const std::string text = record.dump();
        // Each of the four secrets contains "pass-" with the hyphen, which member names such as
        // "password" do not, so a hit means that a value leaked.
        EXPECT_EQ(text.find("pass-"), std::string::npos) << text;
        // The mail settings must still be there: dropping the whole option block would also hide
        // the secrets.
        EXPECT_TRUE(record["taskdetail"]["option"].contains("mail"));
    }
}

}  // namespace
