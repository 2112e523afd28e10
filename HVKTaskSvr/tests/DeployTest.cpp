// Deploying to computers, withdrawing, running and enabling.
#include "TaskTestSupport.h"

#include "DbTestSupport.h"
#include "hvkos/DataFolder.h"

namespace {

// Adds to the service fixture a way to read the document inside a captured push and the stored
// status of one deployment.
class DeployTest : public TaskServiceTest {
protected:
    // Checks the form of the pushed bytes before parsing them: the length sent alongside has to
    // equal the size of the data, and the last two bytes have to be 0, the terminator of a UTF-16
    // text. The checks are EXPECT because googletest's ASSERT macros cannot be used in a function
    // that returns a value.
    JsonValue PushedDocument(const CapturedPost& post)
    {
        std::vector<uint8_t> bytes = post.Bytes(u"pTask");
        uint32_t length = 0;
        EXPECT_TRUE(post.Value(u"u32BytesOfTask", &length, CMD_TYPE_U32, 4));
        EXPECT_EQ(length, bytes.size());
        EXPECT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes[bytes.size() - 1], 0);
        EXPECT_EQ(bytes[bytes.size() - 2], 0);
        JsonValue doc;
        JsonParseBytes(doc, bytes.data(), bytes.size());
        return doc;
    }
    uint32_t Status(const std::u16string& task, const std::u16string& pc)
    {
        return static_cast<uint32_t>(
            Number(u"select status from task_deploy where task_id = ? and comupter_id = ?", {DbValue(task), DbValue(pc)}));
    }
};

// Deploys one task to three kinds of computer in a single call: one without a row, one whose row
// already has the current version, and one that is not in Station. The first is served, the second
// needs no push, and the third is recorded as an error without failing the call.
TEST_F(DeployTest, NewCurrentAndUnknownComputers)
{
    AddStation(u"PC-NEW", u"newpc", u"runner", u"Runner-Pass-1");
    AddStation(u"PC-CUR", u"curpc", u"other", u"Other-Pass-2");
    ASSERT_EQ(Create(TaskJson("DP-1", "Deployed").dump()), 0u);
    // PC-CUR already holds the current version.
    Sql(u"insert into task_deploy(task_id, comupter_id, version, status, last_excute, last_result, running) "
        u"values('DP-1', 'PC-CUR', 1, 8, 0, -1, 0)");
    // The creation left its own record and posts behind; both are dropped so that what follows
    // counts those of Deploy alone.
    TakeRecords();
    centre->ClearPosts();

    const std::vector<NETHOSTID> list = {Id(u"PC-NEW"), Id(u"PC-CUR"), Id(u"PC-GHOST")};
    ASSERT_EQ(service->Deploy(Id(u"DP-1"), list.data(), 3), 0u);

    // Per computer: the consoles hear of it first, then the computer gets the task.
    auto posts = centre->Posts();
    std::vector<std::u16string> order;
    for (const auto& p : posts) {
        order.push_back(p.function + u"@" + p.target);
    }
    // Posts to the consoles have an empty target. PC-NEW alone gets an UpdateTask; neither the
    // current nor the unknown computer is sent one.
    const std::vector<std::u16string> expected = {u"NotifyStatusChanged@", u"UpdateTask@PC-NEW",
                                                  u"NotifyStatusChanged@"};
    EXPECT_EQ(order, expected);
    _tagHVK_TASK_STATUS status{};
    ASSERT_TRUE(posts[0].Value(u"pChanged", &status, CMD_TYPE_RECORD, sizeof status));
    EXPECT_EQ(IdString(status.PCID), u"PC-NEW");
    EXPECT_EQ(status.u32Status, TASKSTATE_WAIT_DEPLOY);

    // The account travels decoded only inside the post.
    JsonValue pushed = PushedDocument(posts[1]);
    // The account comes from the Station row of PC-NEW, not from the task: the stored detail has
    // no executor member, and the UserKey column does not show the password in clear.
    EXPECT_EQ(pushed["executorname"], "runner");
    EXPECT_EQ(pushed["executorpassword"], "Runner-Pass-1");
    EXPECT_EQ(pushed["id"], "DP-1");
    uint64_t version = 0;
    ASSERT_TRUE(posts[1].Value(u"u64Version", &version, CMD_TYPE_U64, 8));
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(ReadDetail(u"DP-1").find(u"executor"), std::u16string::npos);
    EXPECT_EQ(Text(u"select UserKey from Station where HOSTID = 'PC-NEW'").find(u"Runner-Pass-1"),
              std::u16string::npos);

    auto records = TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["operate"], 2);
    // One failed entry makes the result 2, while error stays 0 because the call itself succeeded.
    EXPECT_EQ(records[0]["result"], 2);
    EXPECT_EQ(records[0]["error"], 0);
    EXPECT_EQ(records[0]["taskid"], "DP-1");
    ASSERT_EQ(records[0]["deploypclist"].size(), 2u);  // the current computer has no entry
    EXPECT_EQ(records[0]["deploypclist"][0]["pcname"], "newpc");
    EXPECT_EQ(records[0]["deploypclist"][0]["result"], 0);
    // An unknown computer has no name to show, so its entry is told apart by its position in the
    // list and its error code.
    EXPECT_EQ(records[0]["deploypclist"][1]["pcname"], "");
    EXPECT_EQ(records[0]["deploypclist"][1]["result"].get<uint64_t>(), 0x4AA0301u);
    EXPECT_EQ(records[0].dump().find("Runner-Pass-1"), std::string::npos);

    // These are the new row of PC-NEW and the one inserted by hand for PC-CUR; PC-GHOST gets none.
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'DP-1'"), 2u);
    // A fresh deployment has no result yet and holds -1, read here as a 64-bit number with all
    // bits set.
    EXPECT_EQ(Number(u"select last_result from task_deploy where comupter_id = 'PC-NEW'"), ~0ull);

    // A task that does not exist and an empty computer list are refused with different codes. Each
    // refusal still leaves a record with result 3, and the one for the unknown task carries no
    // taskid.
    EXPECT_EQ(service->Deploy(Id(u"DP-9"), list.data(), 1), 0x2C60300u);
    EXPECT_EQ(service->Deploy(Id(u"DP-1"), nullptr, 0), 0x2BD0002u);
    records = TakeRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["result"], 3);
    EXPECT_FALSE(records[0].contains("taskid"));
}

// Another process holds the database's write lock past the module's wait: the deployment
// writes no row, pushes nothing, answers the database's failure and records it as failed.
TEST_F(DeployTest, ADeploymentWhoseRowsCannotBeWrittenFailsAndPushesNothing)
{
    AddStation(u"PC-L1", u"lock1");
    AddStation(u"PC-L2", u"lock2");
    ASSERT_EQ(Create(TaskJson("DL-1", "Locked").dump()), 0u);
    TakeRecords();
    centre->ClearPosts();
    const std::vector<NETHOSTID> list = {Id(u"PC-L1"), Id(u"PC-L2")};
    {
        // BEGIN IMMEDIATE takes SQLite's write lock at once, before anything is written. The held
        // lock is confirmed first, since without it the deployment would simply succeed. The block
        // limits the lock's life, so the second Deploy below runs without it.
        dbtest::CliLock writer(hvkos::ProductDataFolder() + "/HVK.DB", "BEGIN IMMEDIATE;");
        ASSERT_TRUE(writer.Held());
        // The exact code is the database's, so the test does not fix it; it demands a failure and
        // that the record repeats the same value.
        const RESULT64 code = service->Deploy(Id(u"DL-1"), list.data(), 2);
        EXPECT_NE(code, 0u);
        EXPECT_TRUE(centre->PostsOf(u"UpdateTask").empty());
        auto records = TakeRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["result"], 3);
        EXPECT_EQ(records[0]["error"].get<uint64_t>(), code);
    }
    // Neither of the two computers may have a row, as a half-written deployment would show up as 1
    // here.
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'DL-1'"), 0u);
    // Once the database is free again the same deployment goes through whole.
    ASSERT_EQ(service->Deploy(Id(u"DL-1"), list.data(), 2), 0u);
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'DL-1'"), 2u);
    EXPECT_EQ(centre->PostsOf(u"UpdateTask").size(), 2u);
}

// A task created with its computers whose deployment rows cannot be written: the creation
// fails as a whole (no task left behind without its rows), pushes nothing, and goes through
// once the rows can be written.
TEST_F(DeployTest, ACreationWhoseDeploymentRowsCannotBeWrittenLeavesNoTask)
{
    AddStation(u"PC-C1", u"create1");
    // The trigger refuses the deployment rows but not the task row. The insert into task would
    // succeed by itself, so an empty task table afterwards shows that the two were undone
    // together.
    Sql(u"create trigger refuse_deploy before insert on task_deploy begin select raise(abort, 'refused'); end");
    const RESULT64 code = Create(TaskJson("CR-1", "Refused rows").dump(), {u"PC-C1"});
    EXPECT_NE(code, 0u);
    EXPECT_EQ(Number(u"select count(*) from task where task_id = 'CR-1'"), 0u);
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'CR-1'"), 0u);
    EXPECT_TRUE(centre->PostsOf(u"UpdateTask").empty());

    Sql(u"drop trigger refuse_deploy");
    // The same id is used again on purpose: had the first attempt left its task behind,
    // CheckTaskConflict would refuse this one because the id is in use.
    ASSERT_EQ(Create(TaskJson("CR-1", "Refused rows").dump(), {u"PC-C1"}), 0u);
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'CR-1'"), 1u);
    EXPECT_EQ(centre->PostsOf(u"UpdateTask").size(), 1u);
}

// Damages each of the three stored columns that describe the document, one per round, and expects
// the same read failure from a direct push and from Deploy.
TEST_F(DeployTest, DamagedStoredDocumentIsAReadFailure)
{
    AddStation(u"PC-D", u"dpc");
    const NETHOSTID pc = Id(u"PC-D");
    struct Damage {
        const char* label;
        const char16_t* sql;
    };
    // Inverting the checksum changes every bit, so it cannot match by accident. Taking 2 from
    // total_size makes the document one UTF-16 unit shorter than it is.
    const Damage damages[] = {
        {"packed text", u"update task set detail = 'QUJDRA==' where task_id = 'DM-1'"},
        {"checksum", u"update task set checksum = ~checksum where task_id = 'DM-1'"},
        {"stored length", u"update task set total_size = total_size - 2 where task_id = 'DM-1'"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        // Clears the damaged task of the previous round, since creating DM-1 again would otherwise
        // be refused.
        Sql(u"delete from task");
        ASSERT_EQ(Create(TaskJson("DM-1", "Damaged").dump()), 0u);
        Sql(damage.sql);
        centre->ClearPosts();
        EXPECT_EQ(service->PushTaskToPC(Id(u"DM-1"), &pc, 1, false, nullptr), 0x2310054u);
        EXPECT_EQ(service->Deploy(Id(u"DM-1"), &pc, 1), 0x2310054u);
        // Looks at all posts, not just UpdateTask: the consoles are not told of a deployment that
        // never began.
        EXPECT_TRUE(centre->Posts().empty());
    }
    // A task that does not exist has no document at all.
    EXPECT_EQ(service->PushTaskToPC(Id(u"DM-9"), &pc, 1, false, nullptr), 0x4720001u);
}

// The stored account of the computer is replaced by a text that cannot be decoded. The task is
// still created and the call answers 0, but the computer is sent nothing and the record turns
// partial with an error in its entry.
TEST_F(DeployTest, UndecodableAccountGetsNothing)
{
    AddStation(u"PC-BAD", u"badpc");
    Sql(u"update Station set UserKey = '@@not stored form@@' where HOSTID = 'PC-BAD'");
    ASSERT_EQ(Create(TaskJson("DP-2", "Bad account").dump(), {u"PC-BAD"}), 0u);
    EXPECT_TRUE(centre->PostsOf(u"UpdateTask").empty());
    auto records = TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], 2);
    EXPECT_NE(records[0]["deploypclist"][0]["result"].get<uint64_t>(), 0u);
}

// Goes through the ways of naming what to withdraw: a task with a list, a task alone, computers
// alone, and neither. The steps build on each other, each starting from the rows the one before
// has left.
TEST_F(DeployTest, UnDeployModes)
{
    AddStation(u"PC-A", u"alpha");
    AddStation(u"PC-B", u"bravo");
    ASSERT_EQ(Create(TaskJson("UD-1", "First").dump(), {u"PC-A", u"PC-B"}), 0u);
    ASSERT_EQ(Create(TaskJson("UD-2", "Second").dump(), {u"PC-A", u"PC-B"}), 0u);
    JsonValue single = TaskJson("UD-3", "Single", 2);
    single["source"]["fbfilter"] = JsonValue::array();
    ASSERT_EQ(Create(single.dump(), {u"PC-B"}), 0u);
    TakeRecords();
    centre->ClearPosts();

    // Task and list: one record for the task.
    const NETHOSTID task1 = Id(u"UD-1");
    const NETHOSTID pcA = Id(u"PC-A");
    // Of the two rows of UD-1 just the one for PC-A goes; PC-B keeps its own.
    EXPECT_EQ(service->UnDeploy(&task1, &pcA, 1, true), 0u);
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'UD-1'"), 1u);
    auto records = TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["operate"], 12);
    EXPECT_EQ(records[0]["undeploypclist"][0]["pcname"], "alpha");

    // Task without list: every computer of the task.
    EXPECT_EQ(service->UnDeploy(&task1, nullptr, 0, false), 0u);
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'UD-1'"), 0u);
    EXPECT_EQ(TakeRecords().size(), 1u);

    // No task: every task of the computers; the single-machine task goes as a whole.
    const NETHOSTID pcB = Id(u"PC-B");
    // By now PC-B has UD-2 and UD-3 left, since UD-1 was withdrawn everywhere above. That makes
    // two records.
    EXPECT_EQ(service->UnDeploy(nullptr, &pcB, 1, false), 0u);
    EXPECT_EQ(Number(u"select count(*) from task_deploy where comupter_id = 'PC-B'"), 0u);
    // UD-3 loses its one computer and is deleted altogether, while UD-2 stays because it is still
    // on PC-A.
    EXPECT_EQ(Number(u"select count(*) from task where task_id = 'UD-3'"), 0u);
    EXPECT_EQ(Number(u"select count(*) from task where task_id = 'UD-2'"), 1u);
    records = TakeRecords();
    ASSERT_EQ(records.size(), 2u);
    // A multiset compares the two operations without relying on the order in which the tasks were
    // handled.
    std::multiset<int> operations = {records[0]["operate"].get<int>(), records[1]["operate"].get<int>()};
    EXPECT_EQ(operations, (std::multiset<int>{11, 12}));

    // PC-A is the last computer of UD-2. Its failing post does not fail the call, which answers 0
    // because the row is gone; the record shows the trouble as result 2.
    centre->failPostsTo[u"PC-A"] = 0x12340016;
    const NETHOSTID task2 = Id(u"UD-2");
    EXPECT_EQ(service->UnDeploy(&task2, nullptr, 0, false), 0u);
    records = TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], 2);

    // Without a task and without computers there is nothing to withdraw. An all-zero task id
    // counts as no task, and a null list as no list even with a count of 3, so both calls end in
    // the same code.
    EXPECT_EQ(service->UnDeploy(nullptr, nullptr, 0, false), 0x3310002u);
    const NETHOSTID empty{};
    EXPECT_EQ(service->UnDeploy(&empty, nullptr, 3, false), 0x3310002u);
}

// Another process holds the database's write lock past the module's wait: the undeployment
// deletes no row, tells no computer to drop the task, answers the database's failure and
// records every computer with it, as failed. Once the database is free it goes through.
TEST_F(DeployTest, AnUnDeploymentWhoseRowsCannotBeDeletedFailsAndTellsNoComputer)
{
    AddStation(u"PC-U1", u"undo1");
    AddStation(u"PC-U2", u"undo2");
    ASSERT_EQ(Create(TaskJson("UL-1", "Locked undo").dump(), {u"PC-U1", u"PC-U2"}), 0u);
    TakeRecords();
    centre->ClearPosts();
    const NETHOSTID task = Id(u"UL-1");
    // The unknown computer stands between the two known ones, so skipping it must not shift or end
    // the handling of the rest.
    const std::vector<NETHOSTID> list = {Id(u"PC-U1"), Id(u"PC-GHOST"), Id(u"PC-U2")};
    {
        dbtest::CliLock writer(hvkos::ProductDataFolder() + "/HVK.DB", "BEGIN IMMEDIATE;");
        ASSERT_TRUE(writer.Held());
        const RESULT64 code = service->UnDeploy(&task, list.data(), 3, false);
        EXPECT_NE(code, 0u);
        // A computer told to drop the task while its row stays would be sent the task again at its
        // next check, so the rows have to go first.
        EXPECT_TRUE(centre->PostsOf(u"RemoveTask").empty());
        auto records = TakeRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["operate"], 12);
        EXPECT_EQ(records[0]["result"], 3);
        EXPECT_EQ(records[0]["error"].get<uint64_t>(), code);
        ASSERT_EQ(records[0]["undeploypclist"].size(), 2u);  // the unknown computer has no entry
        EXPECT_EQ(records[0]["undeploypclist"][0]["pcname"], "undo1");
        EXPECT_EQ(records[0]["undeploypclist"][1]["pcname"], "undo2");
        for (const auto& entry : records[0]["undeploypclist"]) {
            EXPECT_EQ(entry["result"].get<uint64_t>(), code);
        }
    }
    // Both rows are still there, which is what lets the same call be repeated below.
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'UL-1'"), 2u);

    ASSERT_EQ(service->UnDeploy(&task, list.data(), 3, false), 0u);
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'UL-1'"), 0u);
    // Two posts for a list of three: PC-GHOST is not sent a removal either.
    EXPECT_EQ(centre->PostsOf(u"RemoveTask").size(), 2u);
    auto records = TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    // Unlike in a deployment, an unknown computer does not make the record partial: it had nothing
    // to be withdrawn.
    EXPECT_EQ(records[0]["result"], 0);
}

// Every task of a computer, one of whose rows cannot be deleted: the other task leaves the
// computer, the one that stays is recorded as failed and its failure is the answer.
TEST_F(DeployTest, UnDeployingEveryTaskOfAComputerAnswersTheTaskThatStayed)
{
    AddStation(u"PC-A", u"alpha");
    ASSERT_EQ(Create(TaskJson("UK-1", "Leaves").dump(), {u"PC-A"}), 0u);
    ASSERT_EQ(Create(TaskJson("UK-2", "Stays").dump(), {u"PC-A"}), 0u);
    TakeRecords();
    centre->ClearPosts();
    // The condition on old.task_id limits the refusal to UK-2, so one call meets both a delete
    // that works and one that fails.
    Sql(u"create trigger keep_uk2 before delete on task_deploy when old.task_id = 'UK-2' "
        u"begin select raise(abort, 'kept'); end");
    const NETHOSTID pc = Id(u"PC-A");
    const RESULT64 code = service->UnDeploy(nullptr, &pc, 1, false);
    EXPECT_NE(code, 0u);
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'UK-1'"), 0u);
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'UK-2'"), 1u);
    // One post, and it has to be for UK-1: the computer must not be told to drop a task whose row
    // is still there.
    auto removes = centre->PostsOf(u"RemoveTask");
    ASSERT_EQ(removes.size(), 1u);
    NETHOSTID removed{};
    ASSERT_TRUE(removes[0].Value(u"TaskID", &removed, CMD_TYPE_RECORD, sizeof removed));
    EXPECT_EQ(IdString(removed), u"UK-1");
    // Sorted by task id, because the order of the two records is not part of what is tested.
    std::map<std::string, JsonValue> byTask;
    for (auto& record : TakeRecords()) {
        byTask[record["taskid"].get<std::string>()] = record;
    }
    ASSERT_EQ(byTask.size(), 2u);
    EXPECT_EQ(byTask["UK-1"]["result"], 0);
    EXPECT_EQ(byTask["UK-2"]["result"], 3);
    // The code returned for the whole call is that of the task that stayed, and both its record
    // and its computer's entry repeat it.
    EXPECT_EQ(byTask["UK-2"]["error"].get<uint64_t>(), code);
    EXPECT_EQ(byTask["UK-2"]["undeploypclist"][0]["result"].get<uint64_t>(), code);
    Sql(u"drop trigger keep_uk2");
}

// Covers which deployment states let a run request through, and what enabling and disabling write
// and send.
TEST_F(DeployTest, RunAndEnableByState)
{
    AddStation(u"PC-A", u"alpha");
    ASSERT_EQ(Create(TaskJson("RE-1", "Runs").dump(), {u"PC-A"}), 0u);
    const NETHOSTID pc = Id(u"PC-A");
    // Either of the bits 0x2 and 0x4 holds a run back, as does 0x6 with both; 0x8, 0x1 and 0x0 let
    // it pass.
    struct Case {
        uint32_t status;
        bool sent;
    } cases[] = {{0x2, false}, {0x4, false}, {0x6, false}, {0x8, true}, {0x1, true}, {0x0, true}};
    for (const Case& c : cases) {
        Sql(u"update task_deploy set status = ?", {DbValue(c.status)});
        centre->ClearPosts();
        // A run that is held back is no error: the call answers 0 in all six cases, so the posts
        // have to be counted.
        EXPECT_EQ(service->ExcuteTask(Id(u"RE-1"), 5, &pc, 1), 0u);
        auto runs = centre->PostsOf(u"ExcuteTask");
        EXPECT_EQ(runs.size(), c.sent ? 1u : 0u) << "status " << c.status;
        if (c.sent && !runs.empty()) {
            uint32_t mode = 0;
            EXPECT_TRUE(runs[0].Value(u"u32Mode", &mode, CMD_TYPE_U32, 4));
            EXPECT_EQ(mode, 5u);
        }
    }
    // No list: every computer of the task; a computer without a row is not deployed.
    centre->ClearPosts();
    EXPECT_EQ(service->ExcuteTask(Id(u"RE-1"), 0, nullptr, 0), 0u);
    EXPECT_EQ(centre->PostsOf(u"ExcuteTask").size(), 1u);
    // The temporary vector lives until the end of the full expression, so the pointer stays valid
    // during the call.
    EXPECT_EQ(service->ForwardExcute(Id(u"RE-1"), 0, std::vector<NETHOSTID>{Id(u"PC-Z")}.data(), 1), 0x26A0302u);

    centre->ClearPosts();
    // Disabling has three effects: state_svr becomes 1, the consoles are told with the disabled
    // flag set, and the computer gets an EnableTask with bEnable 0.
    EXPECT_EQ(service->EnableTask(Id(u"RE-1"), &pc, 1, false), 0u);
    EXPECT_EQ(Number(u"select state_svr from task_deploy"), 1u);
    auto notices = centre->PostsOf(u"NotifyStatusChanged");
    ASSERT_EQ(notices.size(), 1u);
    _tagHVK_TASK_STATUS status{};
    ASSERT_TRUE(notices[0].Value(u"pChanged", &status, CMD_TYPE_RECORD, sizeof status));
    EXPECT_EQ(status.u32Flags & TASKFLAG_DISABLED, TASKFLAG_DISABLED);
    auto enables = centre->PostsOf(u"EnableTask");
    ASSERT_EQ(enables.size(), 1u);
    // Starts at 1, so that a value which was never filled in cannot pass for the expected 0.
    uint8_t enable = 1;
    EXPECT_TRUE(enables[0].Value(u"bEnable", &enable, CMD_TYPE_BOOL, 1));
    EXPECT_EQ(enable, 0);

    // A null list addresses every computer of the task, here the single row, whose state goes back
    // to 0.
    EXPECT_EQ(service->EnableTask(Id(u"RE-1"), nullptr, 0, true), 0u);
    EXPECT_EQ(Number(u"select state_svr from task_deploy"), 0u);
}

// Checks both the contents of the status records and the protocol of the enumeration: the room
// given, the number returned, the end code and the handle.
TEST_F(DeployTest, StatesOnComputers)
{
    AddStation(u"PC-A", u"alpha");
    AddStation(u"PC-B", u"bravo");
    ASSERT_EQ(Create(TaskJson("ST-1", "States").dump(), {u"PC-A", u"PC-B"}), 0u);
    ASSERT_EQ(Update(TaskJson("ST-1", "States v2").dump()), 0u);  // task version 2
    JsonValue single = TaskJson("ST-2", "Mine", 1);
    single["source"]["volumes"] = JsonValue::array();
    ASSERT_EQ(Create(single.dump(), {u"PC-A"}), 0u);
    // Versions and states are set by hand to cover the branches of FillStatus: ST-1 is behind on
    // PC-A and at version 0 on PC-B, while ST-2 is current.
    Sql(u"update task_deploy set version = 1, status = 8 where comupter_id = 'PC-A' and task_id = 'ST-1'");
    Sql(u"update task_deploy set version = 0, status = 8 where comupter_id = 'PC-B'");
    Sql(u"update task_deploy set version = 1, status = 2 where task_id = 'ST-2'");

    _tagTaskStausFilter filter{};
    filter.PCID = Id(u"PC-A");
    _tagHVK_TASK_STATUS states[4];
    uint32_t count = 4;
    uint64_t handle = 0;
    // With room for 4 and 2 records to give, the first call already reaches the end. It says so
    // with the end code, and the handle comes back with all bits set because there is nothing to
    // continue.
    EXPECT_EQ(service->GetFisrtTasksOnPC(&filter, states, &count, &handle), 0x3970075u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(handle, ~0ull);
    // Version 1 is below the task's version 2, so the update bit joins the stored 8.
    EXPECT_EQ(states[0].u32Status, 0x8u | TASKSTATE_WAIT_UPDATE);
    EXPECT_EQ(IdString(states[1].TaskID), u"ST-2");
    // The single-machine bit has been taken out of the type and shows up in the flags instead.
    EXPECT_EQ(states[1].u32Type, 1u);
    EXPECT_EQ(states[1].u32Flags, TASKFLAG_SINGLE_MACHINE);
    // Deployed and task version are both 1, so the stored status comes through without an
    // addition.
    EXPECT_EQ(states[1].u32Status, 0x2u);

    _tagTaskStausFilter byTask{};
    byTask.TaskID = Id(u"ST-1");
    // The count is the room on the way in and the number of records on the way out, hence it is
    // set again before each call.
    count = 1;
    ASSERT_EQ(service->GetFisrtTasksOnPC(&byTask, states, &count, &handle), 0u);
    count = 1;
    EXPECT_EQ(service->GetNextTasksOnPC(handle, states, &count), 0u);
    EXPECT_EQ(IdString(states[0].PCID), u"PC-B");
    EXPECT_EQ(states[0].u32Status, TASKSTATE_WAIT_DEPLOY);  // version 0
    count = 1;
    // The last record came with code 0, so it takes one more call to learn of the end. That call
    // also finishes the handle, and using it once more is refused with a different code.
    EXPECT_EQ(service->GetNextTasksOnPC(handle, states, &count), 0x3970075u);
    EXPECT_EQ(count, 0u);
    count = 1;
    EXPECT_EQ(service->GetNextTasksOnPC(handle, states, &count), 0x3BF0002u);

    count = 4;
    // A null filter selects every deployment: two of ST-1 and one of ST-2. A null handle pointer
    // is refused, even though all the records would have fitted.
    EXPECT_EQ(service->GetFisrtTasksOnPC(nullptr, states, &count, &handle), 0x3970075u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(service->GetFisrtTasksOnPC(nullptr, states, &count, nullptr), 0x3AC0002u);
}

// The deployments of many computers come in one call; too little room is answered with
// the room needed and nothing written. The state version moves with every write and with
// nothing else.
TEST_F(DeployTest, StatesOfManyComputersInOneCallAndTheirVersion)
{
    for (const char16_t* id : {u"PC-A", u"PC-B", u"PC-C"}) {
        AddStation(id, id);
    }
    // Taken before the tasks exist; the value itself does not matter, just whether it differs
    // later.
    uint64_t version = 0;
    ASSERT_EQ(service->GetTaskStatesVersion(&version), 0u);
    ASSERT_EQ(Create(TaskJson("MS-1", "Many").dump(), {u"PC-A", u"PC-B"}), 0u);
    ASSERT_EQ(Create(TaskJson("MS-2", "More").dump(), {u"PC-A"}), 0u);
    uint64_t afterWrites = 0;
    ASSERT_EQ(service->GetTaskStatesVersion(&afterWrites), 0u);
    EXPECT_NE(afterWrites, version) << "the writes left the version as it was";

    const std::vector<NETHOSTID> pcs = {Id(u"PC-A"), Id(u"PC-B"), Id(u"PC-C"), Id(u"PC-GHOST")};
    _tagHVK_TASK_STATUS states[8];
    // Fills the records with a pattern, so that any write into them shows in the check after the
    // refused call.
    std::memset(states, 0x5A, sizeof states);
    // Room for 2 where 3 are needed: MS-1 on two computers and MS-2 on one.
    uint32_t count = 2;
    EXPECT_EQ(ResultKind(service->GetTasksOnPCs(pcs.data(), 4, states, &count)), KIND_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3u) << "the room needed";
    EXPECT_EQ(states[0].u32Status, 0x5A5A5A5Au) << "nothing written";

    count = 8;
    ASSERT_EQ(service->GetTasksOnPCs(pcs.data(), 4, states, &count), 0u);
    ASSERT_EQ(count, 3u);
    std::vector<std::u16string> pairs;
    for (uint32_t i = 0; i < count; ++i) {
        pairs.push_back(IdString(states[i].TaskID) + u"@" + IdString(states[i].PCID));
    }
    // The records are not grouped by computer: both of MS-1 come before that of MS-2. PC-C has no
    // tasks and PC-GHOST is unknown, and neither adds a record or an error.
    EXPECT_EQ(pairs, (std::vector<std::u16string>{u"MS-1@PC-A", u"MS-1@PC-B", u"MS-2@PC-A"}));
    EXPECT_EQ(states[0].u32Status, TASKSTATE_WAIT_DEPLOY);
    EXPECT_EQ(std::u16string(states[2].szTaskName), u"More");

    // The same record as the per-computer enumeration gives.
    _tagTaskStausFilter filter{};
    filter.PCID = Id(u"PC-B");
    _tagHVK_TASK_STATUS one[2];
    uint32_t oneCount = 2;
    uint64_t handle = 0;
    service->GetFisrtTasksOnPC(&filter, one, &oneCount, &handle);
    ASSERT_EQ(oneCount, 1u);
    // A comparison of bytes also covers padding and the unused ends of the text fields, so it
    // holds only when both paths clear a record before filling it.
    EXPECT_EQ(std::memcmp(&one[0], &states[1], sizeof one[0]), 0);

    uint64_t afterReads = 0;
    ASSERT_EQ(service->GetTaskStatesVersion(&afterReads), 0u);
    EXPECT_EQ(afterReads, afterWrites) << "reads moved the version";
    const NETHOSTID b = Id(u"PC-B");
    ASSERT_EQ(service->EnableTask(Id(u"MS-1"), &b, 1, false), 0u);
    ASSERT_EQ(service->GetTaskStatesVersion(&version), 0u);
    // The test asks for a different version and not for a higher one, which is all a caller needs
    // to notice a change.
    EXPECT_NE(version, afterReads) << "disabling left the version as it was";

    count = 8;
    // A null list and a count of 0 are the same bad argument here, although the other lists of
    // this service treat them as "every computer".
    EXPECT_EQ(service->GetTasksOnPCs(nullptr, 4, states, &count), 0x3D00002u);
    EXPECT_EQ(service->GetTasksOnPCs(pcs.data(), 0, states, &count), 0x3D00002u);
    EXPECT_EQ(service->GetTaskStatesVersion(nullptr), 0x3D20002u);
}

// A deployment to many computers is one statement: every known computer gets its row, in
// the order given, and the unknown ones none.
TEST_F(DeployTest, ADeploymentToManyComputersWritesEveryRowInOrder)
{
    // The ids run downwards from PC-1000 to PC-701. Sorted as text the last would be PC-999, so
    // rows written in sorted order would fail the check at the end.
    std::vector<NETHOSTID> pcs;
    for (int i = 0; i < 300; ++i) {
        const std::u16string id = U("PC-" + std::to_string(1000 - i));
        // Leaves out i = 7, 57, 107, 157, 207 and 257, so 6 of the 300 computers are unknown and
        // 294 rows are expected.
        if (i % 50 != 7) {
            AddStation(id, id);
        }
        pcs.push_back(Id(id));
    }
    ASSERT_EQ(Create(TaskJson("MANY-1", "Wide").dump()), 0u);
    ASSERT_EQ(service->Deploy(Id(u"MANY-1"), pcs.data(), static_cast<uint32_t>(pcs.size())), 0u);
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'MANY-1'"), 294u);
    // The id column grows with each insert, so its lowest and highest values show which rows were
    // written first and last.
    EXPECT_EQ(Text(u"select comupter_id from task_deploy where task_id = 'MANY-1' order by id limit 1"), u"PC-1000");
    EXPECT_EQ(Text(u"select comupter_id from task_deploy where task_id = 'MANY-1' order by id desc limit 1"),
              u"PC-701");
}

}  // namespace
