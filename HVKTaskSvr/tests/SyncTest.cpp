// "CheckUpdates" and "NotifyStatusChanged" from computers.
#include "TaskTestSupport.h"

#include "CallContext.h"

namespace {

// Checks the two calls a computer's agent makes: CheckUpdates, which compares the tasks the
// computer holds with those deployed to it and pushes the differences, and NotifyStatusChanged,
// which stores a status report and passes it on. The fixture deploys CU-1 and CU-2 to PC-A and
// leaves CU-X undeployed, then clears the posts so that the tests see just their own. Results are
// read from the captured posts and from the deploy rows. The last test ties both calls to the
// connection they come from.
class SyncTest : public TaskServiceTest {
protected:
    void SetUp() override
    {
        TaskServiceTest::SetUp();
        AddStation(u"PC-A", u"alpha");
        ASSERT_EQ(Create(TaskJson("CU-1", "One").dump(), {u"PC-A"}), 0u);
        ASSERT_EQ(Create(TaskJson("CU-2", "Two").dump(), {u"PC-A"}), 0u);
        ASSERT_EQ(Create(TaskJson("CU-X", "Elsewhere").dump()), 0u);
        centre->ClearPosts();
    }
    // The pushes to PC-A, as "Function:task".
    std::vector<std::u16string> Pushes()
    {
        std::vector<std::u16string> out;
        for (const auto& p : centre->Posts()) {
            // Posts with another target, such as notices that name no computer, are not part of
            // the answer to PC-A.
            if (p.target != u"PC-A") {
                continue;
            }
            NETHOSTID task{};
            if (p.function == u"UpdateTask") {
                std::vector<uint8_t> bytes = p.Bytes(u"pTask");
                JsonValue doc;
                // An UpdateTask push is identified by the id inside its document, so the list
                // shows the spelling the service has stored, not the one the computer reported.
                JsonParseBytes(doc, bytes.data(), bytes.size());
                out.push_back(u"UpdateTask:" + JsonToWide(doc["id"]));
                continue;
            }
            // The parameter is spelled TaskID in RemoveTask but taskID in the other call, and the
            // lookup has to match.
            p.Value(p.function == u"RemoveTask" ? u"TaskID" : u"taskID", &task, CMD_TYPE_RECORD, sizeof task);
            out.push_back(p.function + u":" + IdString(task));
        }
        return out;
    }
    static _tagTaskCheckInfo Held(const std::u16string& id, uint64_t version)
    {
        _tagTaskCheckInfo info{};
        info.TaskID = Id(id);
        info.u64Version = version;
        return info;
    }
};

TEST_F(SyncTest, DecisionTable)
{
    struct Case {
        const char* what;
        std::vector<_tagTaskCheckInfo> held;
        // The first is the state kept on the service's side, the second the one the computer last
        // reported. EnableTask goes out whenever they differ, in either direction, and after the
        // UpdateTask of the same task.
        uint32_t stateSvr, stateCli;  // of CU-1
        std::vector<std::u16string> pushes;
    } cases[] = {
        {"all current", {Held(u"CU-1", 1), Held(u"CU-2", 1)}, 0, 0, {}},
        {"unknown and not deployed tasks are removed",
         {Held(u"CU-1", 1), Held(u"CU-2", 1), Held(u"GONE", 3), Held(u"CU-X", 1)},
         0, 0, {u"RemoveTask:GONE", u"RemoveTask:CU-X"}},
        {"older version", {Held(u"CU-1", 0), Held(u"CU-2", 1)}, 0, 0, {u"UpdateTask:CU-1"}},
        {"enable state differs", {Held(u"CU-1", 1), Held(u"CU-2", 1)}, 1, 0, {u"EnableTask:CU-1"}},
        {"both differ", {Held(u"CU-1", 7), Held(u"CU-2", 1)}, 0, 1, {u"UpdateTask:CU-1", u"EnableTask:CU-1"}},
        {"not reported", {Held(u"CU-2", 1)}, 0, 0, {u"UpdateTask:CU-1"}},
        {"not reported, enable differs", {Held(u"CU-2", 1)}, 1, 0, {u"UpdateTask:CU-1", u"EnableTask:CU-1"}},
        {"other letter case is the same task; pushed under the stored id",
         {Held(u"cu-1", 0), Held(u"Cu-2", 1)}, 0, 0, {u"UpdateTask:CU-1"}},
        {"empty report", {}, 0, 0, {u"UpdateTask:CU-1", u"UpdateTask:CU-2"}},
    };
    // Every case sets both states and clears the posts, so the cases do not depend on each other.
    // The stored version is 1 throughout: a held 0 and a held 7 both bring a push, so any
    // difference counts and not just an older copy.
    for (const Case& c : cases) {
        Sql(u"update task_deploy set state_svr = ?, state_cli = ? where task_id = 'CU-1'",
            {DbValue(c.stateSvr), DbValue(c.stateCli)});
        centre->ClearPosts();
        // An empty report is passed as a null list with count 0, which is valid and brings every
        // deployed task.
        EXPECT_EQ(service->CheckUpdates(Id(u"PC-A"), c.held.empty() ? nullptr : c.held.data(),
                                        static_cast<uint32_t>(c.held.size())),
                  0u);
        EXPECT_EQ(Pushes(), c.pushes) << c.what;
    }
}

TEST_F(SyncTest, FailedQuerySendsNothing)
{
    // Without its table the query for deployed tasks fails. Taken for an empty result, that
    // failure would have the computer remove both tasks it rightly holds, so nothing may be sent.
    // The call itself still answers 0.
    Sql(u"alter table task_deploy rename to task_deploy_away");
    const std::vector<_tagTaskCheckInfo> held = {Held(u"CU-1", 1), Held(u"CU-2", 1)};
    EXPECT_EQ(service->CheckUpdates(Id(u"PC-A"), held.data(), 2), 0u);
    Sql(u"alter table task_deploy_away rename to task_deploy");
    EXPECT_TRUE(centre->Posts().empty());
}

TEST_F(SyncTest, StatusReportsUpdateOnlyWhatChanged)
{
    _tagHVK_TASK_STATUS status{};
    status.TaskID = Id(u"CU-1");
    status.PCID = Id(u"PC-A");
    status.u64Version = 1;
    status.u32Status = TASKSTATE_IDLE;
    status.u32Running = 0;
    status.u64LastExcute = 1234;
    status.u32LastResult = 0;
    ASSERT_EQ(service->NotifyStatusChanged(&status), 0u);
    EXPECT_EQ(Number(u"select version from task_deploy where task_id = 'CU-1'"), 1u);
    EXPECT_EQ(Number(u"select last_excute from task_deploy where task_id = 'CU-1'"), 1234u);

    // All-ones values mean "not reported" and keep what the first report stored. The flags have no
    // such value, so the disabled flag takes effect and state_cli becomes 1.
    status.u64Version = ~0ull;
    status.u64LastExcute = ~0ull;
    status.u32LastResult = status.u32Running = status.u32Status = 0xFFFFFFFFu;
    status.u32Flags = TASKFLAG_DISABLED;
    centre->ClearPosts();
    ASSERT_EQ(service->NotifyStatusChanged(&status), 0u);
    EXPECT_EQ(Number(u"select state_cli from task_deploy where task_id = 'CU-1'"), 1u);
    EXPECT_EQ(Number(u"select last_excute from task_deploy where task_id = 'CU-1'"), 1234u);
    EXPECT_EQ(Number(u"select status from task_deploy where task_id = 'CU-1'"), 8u);
    auto notices = centre->PostsOf(u"NotifyStatusChanged");
    ASSERT_EQ(notices.size(), 1u);
    // The notice has no target computer, unlike the pushes to PC-A.
    EXPECT_TRUE(notices[0].target.empty());

    // A pair without a row changes nothing and tells nobody.
    status.TaskID = Id(u"CU-X");
    centre->ClearPosts();
    EXPECT_EQ(service->NotifyStatusChanged(&status), 0u);
    EXPECT_TRUE(centre->Posts().empty());

    EXPECT_EQ(ResultKind(service->NotifyStatusChanged(nullptr)), KIND_BAD_ARGUMENT);
}

TEST_F(SyncTest, AgentCallsAreBoundToTheirSender)
{
    // Connection 5 speaks for PC-A and connection 6 for PC-B.
    centre->peers[5] = u"PC-A";
    centre->peers[6] = u"PC-B";
    const std::vector<_tagTaskCheckInfo> held = {Held(u"GONE", 1)};
    {
        CTaskCallScope fromB(6);
        EXPECT_EQ(ResultKind(service->CheckUpdates(Id(u"PC-A"), held.data(), 1)), KIND_TASK_NOT_PERMITTED);
        // An empty computer id is refused like a foreign one and does not fall back to the sender.
        EXPECT_EQ(ResultKind(service->CheckUpdates(Id(u""), held.data(), 1)), KIND_TASK_NOT_PERMITTED);
        _tagHVK_TASK_STATUS status{};
        status.TaskID = Id(u"CU-1");
        status.PCID = Id(u"PC-A");
        status.u32Flags = TASKFLAG_DISABLED;
        EXPECT_EQ(ResultKind(service->NotifyStatusChanged(&status)), KIND_TASK_NOT_PERMITTED);
    }
    // A refusal must come before any effect: no post went out and the stored state is still 0.
    EXPECT_TRUE(centre->Posts().empty());
    EXPECT_EQ(Number(u"select state_cli from task_deploy where task_id = 'CU-1'"), 0u);
    {
        CTaskCallScope fromA(5);
        // The same report is accepted from the connection that speaks for PC-A, which shows that
        // the sender and not the content caused the refusal.
        EXPECT_EQ(service->CheckUpdates(Id(u"PC-A"), held.data(), 1), 0u);
    }
    EXPECT_EQ(centre->PostsOf(u"RemoveTask").size(), 1u);
}

}  // namespace
