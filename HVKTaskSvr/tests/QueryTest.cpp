// Task lists page by page, one task's summary, the two-step detail, and the handles.
#include "TaskTestSupport.h"

#include "CallContext.h"

namespace {

// Checks the read side of the service: paged task lists, the summary of one task, and the detail
// document. A list call returns a page and a handle that later calls continue from, until a short
// page ends the list or the caller ends the handle. Handles belong to the calling connection,
// which CTaskCallScope sets, and the tests count the open ones to prove that none is left behind.
// The detail tests follow a document from storage back to the reader and out to a computer.
class QueryTest : public TaskServiceTest {
protected:
    void MakeTasks(int n)
    {
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(Create(TaskJson("Q-" + std::to_string(i), "Task " + std::to_string(i)).dump()), 0u);
        }
    }
};

TEST_F(QueryTest, PagesEndWithTheEndCodeAndCloseTheHandle)
{
    struct Case {
        int tasks;
        // With pages of two, five tasks give 2, 2, 1 and the short page already carries the end
        // code. Four tasks give 2, 2, 0: a full page answers 0 even when nothing follows, so one
        // more call is needed to learn that the list is over.
        std::vector<uint32_t> pages;  // records per call
        std::vector<RESULT64> codes;
    } cases[] = {
        {5, {2, 2, 1}, {0, 0, 0x1850075}},
        {4, {2, 2, 0}, {0, 0, 0x1850075}},
    };
    for (const Case& c : cases) {
        // Each case creates its ids from Q-0 again, so the tasks of the case before must be gone.
        Sql(u"delete from task");
        MakeTasks(c.tasks);
        _tagHVK_TASK_BASE page[2];
        uint32_t count = 2;
        uint64_t handle = 0;
        ASSERT_EQ(service->GetFirstTasks(page, &count, &handle), c.codes[0]);
        EXPECT_EQ(count, c.pages[0]);
        EXPECT_EQ(IdString(Id(page[0].TaskID)), u"Q-0");
        for (size_t i = 1; i < c.pages.size(); ++i) {
            // The count goes in as the capacity of the page and comes out as the number of
            // records, so it must be set again before each call.
            count = 2;
            EXPECT_EQ(service->GetNextTasks(handle, page, &count), c.codes[i]) << c.tasks << " page " << i;
            EXPECT_EQ(count, c.pages[i]);
        }
        // The end removed the handle; ending it again is still fine.
        count = 2;
        EXPECT_EQ(service->GetNextTasks(handle, page, &count), 0x1D40002u);
        EXPECT_EQ(service->EndGetTask(handle), 0u);
    }
    EXPECT_EQ(service->Handles().Count(), 0u);
}

TEST_F(QueryTest, EmptyListAndSingleMachineTasksAreNotListed)
{
    _tagHVK_TASK_BASE page[4];
    uint32_t count = 4;
    uint64_t handle = 0;
    EXPECT_EQ(service->GetFirstTasks(page, &count, &handle), 0x1850075u);
    EXPECT_EQ(count, 0u);
    // When the first page already ends the list there is nothing to continue, and the handle comes
    // back as all ones.
    EXPECT_EQ(handle, ~0ull);

    AddStation(u"PC-A", u"alpha");
    JsonValue single = TaskJson("SM-1", "One computer", 1);
    // The volumes list, although empty, belongs to the single-machine form; GetTaskInfo below
    // reports this task with TASKTYPE_SINGLE_MACHINE.
    single["source"]["volumes"] = JsonValue::array();
    ASSERT_EQ(Create(single.dump(), {u"PC-A"}), 0u);
    ASSERT_EQ(Create(TaskJson("SH-1", "Shared").dump()), 0u);
    count = 4;
    EXPECT_EQ(service->GetFirstTasks(page, &count, &handle), 0x1850075u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(IdString(Id(page[0].TaskID)), u"SH-1");

    _tagHVK_TASK_BASE info{};
    // A marker value: GetTaskInfo must leave this field as the caller set it.
    info.u32ZaruvoMode = 77;
    ASSERT_EQ(service->GetTaskInfo(Id(u"SM-1"), &info), 0u);
    EXPECT_EQ(info.u32Type, 1u | TASKTYPE_SINGLE_MACHINE);
    EXPECT_EQ(info.u32ZaruvoMode, 77u);
    EXPECT_EQ(service->GetTaskInfo(Id(u"nope"), &info), 0x1F80300u);
    EXPECT_EQ(service->GetTaskInfo(Id(u""), &info), 0x1EF0002u);
    EXPECT_NE(ReadDetail(u"SM-1").find(u"volumes"), std::u16string::npos);
}

TEST_F(QueryTest, HandlesCheckTheirKindOwnerAndBound)
{
    // Three tasks read one at a time keep the list unfinished, so its handle stays open for the
    // checks below.
    MakeTasks(3);
    _tagHVK_TASK_BASE page[1];
    uint32_t count = 1;
    uint64_t tasks = 0;
    ASSERT_EQ(service->GetFirstTasks(page, &count, &tasks), 0u);
    _tagHVK_TASK_STATUS states[1];
    count = 1;
    uint64_t onPc = 0;
    AddStation(u"PC-A", u"alpha");
    ASSERT_EQ(service->Deploy(Id(u"Q-0"), std::vector<NETHOSTID>{Id(u"PC-A")}.data(), 1), 0u);
    ASSERT_EQ(service->Deploy(Id(u"Q-1"), std::vector<NETHOSTID>{Id(u"PC-A")}.data(), 1), 0u);
    ASSERT_EQ(service->GetFisrtTasksOnPC(nullptr, states, &count, &onPc), 0u);
    // Both kinds of enumeration draw their handles from one rising sequence, so a value identifies
    // one enumeration whatever its kind.
    EXPECT_GT(onPc, tasks);

    // Each enumeration refuses the other kind.
    count = 1;
    EXPECT_EQ(service->GetNextTasks(onPc, page, &count), 0x1D40002u);
    count = 1;
    EXPECT_EQ(service->GetNextTasksOnPC(tasks, states, &count), 0x3BF0002u);

    // Another connection cannot read or end them.
    {
        // Calls inside this scope count as coming from connection 42, which does not own the
        // handles.
        CTaskCallScope other(42);
        count = 1;
        EXPECT_EQ(service->GetNextTasks(tasks, page, &count), 0x1D40002u);
        // Ending a foreign handle answers 0 but does nothing; the read after this scope shows that
        // the handle is still alive.
        EXPECT_EQ(service->EndGetTask(tasks), 0u);
    }
    count = 1;
    EXPECT_EQ(service->GetNextTasks(tasks, page, &count), 0u);
    EXPECT_EQ(service->EndGetTasksOnPC(onPc), 0u);
    EXPECT_EQ(service->EndGetTask(tasks), 0u);
    EXPECT_EQ(service->Handles().Count(), 0u);

    // A connection holds a bounded number; closing it frees them; values are never reused.
    uint64_t last = 0;
    {
        CTaskCallScope console(7);
        // Each first page holds one of three tasks, so every round leaves one more handle open
        // until the bound is reached.
        for (size_t i = 0; i < CHandleMgr::kMaxPerConnection; ++i) {
            count = 1;
            uint64_t h = 0;
            ASSERT_EQ(service->GetFirstTasks(page, &count, &h), 0u);
            EXPECT_GT(h, last);
            last = h;
        }
        count = 1;
        uint64_t h = 0;
        EXPECT_EQ(ResultKind(service->GetFirstTasks(page, &count, &h)), KIND_TASK_TOO_MANY_HANDLES);
        EXPECT_EQ(h, ~0ull);
    }
    // Leaving the scope frees nothing: the handles belong to connection 7 and go when it
    // disconnects.
    EXPECT_EQ(service->Handles().Count(), CHandleMgr::kMaxPerConnection);
    centre->Disconnect(7);
    EXPECT_EQ(service->Handles().Count(), 0u);
}

TEST_F(QueryTest, DetailInTwoSteps)
{
    const std::u16string doc = Doc(TaskJson("D-1", "Detail").dump());
    ASSERT_EQ(service->CreateTask(reinterpret_cast<const uint8_t*>(doc.c_str()),
                                  static_cast<uint32_t>(doc.size() * 2 + 2), nullptr, 0),
              0u);
    uint32_t size = 0;
    uint64_t version = 0;
    // The size step also hands out the version, which is 1 for a task just created.
    ASSERT_EQ(service->ReadTaskDetail(Id(u"D-1"), nullptr, &size, &version), 0x2240021u);
    EXPECT_EQ(size, doc.size() * 2 + 2);
    EXPECT_EQ(version, 1u);

    std::vector<uint8_t> buffer(size);
    uint32_t smaller = size - 1;
    EXPECT_EQ(service->GetTaskDetail(Id(u"D-1"), buffer.data(), &smaller), 0x2300021u);
    // A buffer that is one byte short is refused and the size is left as passed in. The needed
    // size is not reported here, so a caller must ask for it with a null buffer.
    EXPECT_EQ(smaller, size - 1);
    uint32_t exact = size;
    ASSERT_EQ(service->GetTaskDetail(Id(u"D-1"), buffer.data(), &exact), 0u);
    EXPECT_EQ(exact, size);
    EXPECT_EQ(0, std::memcmp(buffer.data(), doc.c_str(), size));

    uint32_t none = 0;
    // A missing task has a different code in the size step than in the read step below.
    EXPECT_EQ(service->GetTaskDetail(Id(u"D-9"), nullptr, &none), 0x2210075u);
    none = 10;
    EXPECT_EQ(service->GetTaskDetail(Id(u"D-9"), buffer.data(), &none), 0x22E0075u);
    EXPECT_EQ(service->GetTaskDetail(Id(u"D-1"), buffer.data(), nullptr), 0x2180002u);
}

TEST_F(QueryTest, DocumentWithSecretsComesBackWithItsNulls)
{
    // Secrets make the service rewrite the document it stores; null members and null array
    // elements at every depth must survive that, as must the secrets themselves.
    JsonValue doc = TaskJson("N-1", "Nulls");
    doc["note"] = nullptr;
    doc["storaage"]["password"] = "Share-Pass-1";
    doc["storaage"]["user"] = nullptr;
    doc["option"] = {{"mail", {{"password", "Mail-Pass-2"}, {"cc", nullptr}}},
                     {"list", JsonValue::array({nullptr, 1, JsonValue::array({nullptr, {{"x", nullptr}}})})}};
    doc["scheme"]["scheme"].push_back(nullptr);
    // Written as the console writes it: compact, members in order.
    const std::string written = doc.dump();
    ASSERT_EQ(Create(written), 0u);
    // Both secrets contain "Pass", so one search covers them.
    EXPECT_EQ(Text(u"select detail from task where task_id = 'N-1'").find(u"Pass"), std::u16string::npos);
    // This compares text, not parsed values, so a changed member order or added whitespace would
    // fail as well.
    EXPECT_EQ(ReadDetail(u"N-1"), U(written));

    // The same after an update, and in what the computers receive.
    doc["name"] = "Nulls 2";
    doc["option"]["mail"]["bcc"] = nullptr;
    const std::string updated = doc.dump();
    ASSERT_EQ(Update(updated), 0u);
    EXPECT_EQ(ReadDetail(u"N-1"), U(updated));

    AddStation(u"PC-N", u"npc", u"runner", u"Runner-Pass-3");
    const NETHOSTID pc = Id(u"PC-N");
    centre->ClearPosts();
    ASSERT_EQ(service->Deploy(Id(u"N-1"), &pc, 1), 0u);
    auto pushes = centre->PostsOf(u"UpdateTask");
    ASSERT_EQ(pushes.size(), 1u);
    const std::vector<uint8_t> bytes = pushes[0].Bytes(u"pTask");
    JsonValue pushed;
    ASSERT_TRUE(JsonParseBytes(pushed, bytes.data(), bytes.size()));
    // The push adds the account of the target computer, here the one stored with PC-N. Once those
    // two members are erased, the document must equal what the console sent, passwords and nulls
    // included.
    EXPECT_EQ(pushed["executorpassword"], "Runner-Pass-3");
    pushed.erase("executorname");
    pushed.erase("executorpassword");
    EXPECT_EQ(pushed, doc);
}

}  // namespace
