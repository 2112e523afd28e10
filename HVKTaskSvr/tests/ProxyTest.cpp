// The console-side module HVKTaskCUI against the service: every call of the interface
// travels as a packet (names, types and directions as the service binds them) and comes
// back with its outputs.
#include "TaskTestSupport.h"

#include "ModuleBinding.h"

namespace {

// Drives the service through the console-side proxy instead of calling it directly. The fixture
// points the message centre's route at the service and loads the proxy module with that centre, so
// a proxy call ends in the service and its outputs come back the same way. One test walks a task
// through create, deploy, update, listing, execution, agent reports and removal, checking returned
// outputs, database rows and captured posts. The steps build on one another, so dropping or
// reordering a call changes the counts expected later.
class ProxyTest : public TaskServiceTest {
protected:
    void SetUp() override
    {
        TaskServiceTest::SetUp();
        // The base SetUp has to run first, because the service and centre used here come from it.
        centre->route = service.get();
        centre->routeConnection = 1;
        centre->peers[1] = u"PC-A";  // the same connection also speaks for PC-A here
        proxy = static_cast<IHVKTask*>(LoadImpWithArg("HVKTaskCUI.dll", static_cast<IMsgCenterImp*>(centre), "GetImp"));
        ASSERT_NE(proxy, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when the assertion in SetUp failed, so the pointer may still be null.
        // The proxy was given the centre at load and is therefore released before the route and
        // the base fixture go away.
        if (proxy) {
            proxy->Release();
        }
        centre->route = nullptr;
        TaskServiceTest::TearDown();
    }
    IHVKTask* proxy = nullptr;
};

TEST_F(ProxyTest, EveryCallReachesTheService)
{
    AddStation(u"PC-A", u"alpha");
    AddStation(u"PC-B", u"bravo");
    const std::u16string doc = Doc(TaskJson("PX-1", "Proxy").dump());
    const auto* bytes = reinterpret_cast<const uint8_t*>(doc.c_str());
    // The size is in bytes and includes the UTF-16 terminator: 100 code units give 202.
    const uint32_t size = static_cast<uint32_t>(doc.size() * 2 + 2);
    const NETHOSTID pcA = Id(u"PC-A"), pcB = Id(u"PC-B"), task = Id(u"PX-1");

    ASSERT_EQ(proxy->CreateTask(bytes, size, &pcA, 1), 0u);
    ASSERT_EQ(proxy->Deploy(task, &pcB, 1), 0u);
    // One row comes from the computer list given to CreateTask, the other from Deploy.
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'PX-1'"), 2u);
    const std::u16string renamed = Doc(TaskJson("PX-1", "Proxy renamed").dump());
    ASSERT_EQ(proxy->UpdateTask(reinterpret_cast<const uint8_t*>(renamed.c_str()),
                                static_cast<uint32_t>(renamed.size() * 2 + 2), ~0ull),
              0u);
    ASSERT_EQ(Create(TaskJson("PX-2", "Second").dump()), 0u);

    _tagHVK_TASK_BASE page[1];
    uint32_t count = 1;
    uint64_t handle = 0;
    ASSERT_EQ(proxy->GetFirstTasks(page, &count, &handle), 0u);
    EXPECT_EQ(IdString(Id(page[0].TaskID)), u"PX-1");
    count = 1;
    // PX-2 fills this one-record page, so the call still answers 0 and not the end code; the
    // handle stays open and is ended explicitly.
    EXPECT_EQ(proxy->GetNextTasks(handle, page, &count), 0u);
    EXPECT_EQ(IdString(Id(page[0].TaskID)), u"PX-2");
    EXPECT_EQ(proxy->EndGetTask(handle), 0u);

    _tagHVK_TASK_BASE info{};
    ASSERT_EQ(proxy->GetTaskInfo(task, &info), 0u);
    EXPECT_EQ(std::u16string(info.szTaskName), u"Proxy renamed");
    uint32_t detailSize = 0;
    // A null buffer asks for the size: the call answers this code, not 0, and fills in the byte
    // count.
    EXPECT_EQ(proxy->GetTaskDetail(task, nullptr, &detailSize), 0x2240021u);
    EXPECT_EQ(detailSize, renamed.size() * 2 + 2);
    EXPECT_EQ(proxy->CheckTaskName(u"Proxy renamed", u"PX-9", nullptr), 0u);

    Sql(u"update task_deploy set status = 8, version = 2");
    centre->ClearPosts();
    EXPECT_EQ(proxy->ExcuteTask(task, 1, &pcA, 1), 0u);
    EXPECT_EQ(proxy->EnableTask(task, &pcB, 1, false), 0u);
    EXPECT_EQ(centre->PostsOf(u"ExcuteTask").size(), 1u);
    EXPECT_EQ(centre->PostsOf(u"EnableTask").size(), 1u);

    _tagTaskStausFilter filter{};
    filter.TaskID = task;
    _tagHVK_TASK_STATUS states[1];
    count = 1;
    ASSERT_EQ(proxy->GetFisrtTasksOnPC(&filter, states, &count, &handle), 0u);
    count = 1;
    EXPECT_EQ(proxy->GetNextTasksOnPC(handle, states, &count), 0u);
    EXPECT_EQ(IdString(states[0].PCID), u"PC-B");
    // The flag reflects the EnableTask call above, which passed false for PC-B.
    EXPECT_EQ(states[0].u32Flags & TASKFLAG_DISABLED, TASKFLAG_DISABLED);
    EXPECT_EQ(proxy->EndGetTasksOnPC(handle), 0u);

    // The agent's two calls, from the connection of PC-A.
    _tagHVK_TASK_STATUS report{};
    report.TaskID = task;
    report.PCID = pcA;
    // All-ones fields mean "not reported" and leave the stored value alone, so the last execution
    // and its result are what this report carries.
    report.u64Version = ~0ull;
    report.u64LastExcute = 99;
    report.u32LastResult = 0;
    report.u32Running = report.u32Status = 0xFFFFFFFFu;
    EXPECT_EQ(proxy->NotifyStatusChanged(&report), 0u);
    EXPECT_EQ(Number(u"select last_excute from task_deploy where comupter_id = 'PC-A'"), 99u);
    _tagTaskCheckInfo held{};
    // The service has no such task, so the computer must be told to remove it.
    held.TaskID = Id(u"PX-GONE");
    centre->ClearPosts();
    EXPECT_EQ(proxy->CheckUpdates(pcA, &held, 1), 0u);
    EXPECT_EQ(centre->PostsOf(u"RemoveTask").size(), 1u);

    EXPECT_EQ(proxy->UnDeploy(&task, &pcB, 1, false), 0u);
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'PX-1'"), 1u);
    EXPECT_EQ(proxy->RemoveTask(task, true), 0u);
    EXPECT_EQ(Number(u"select count(*) from task where task_id = 'PX-1'"), 0u);

    // Arguments no packet can carry are refused before anything is sent.
    count = 0;
    EXPECT_NE(proxy->GetFirstTasks(page, &count, &handle), 0u);
    count = 0x7FFFFFFF;
    EXPECT_NE(proxy->GetNextTasksOnPC(handle, states, &count), 0u);
}

}  // namespace
