// The dispatcher: packets routed to OnCall through the capturing centre, as a console's
// proxy would send them.
#include "TaskTestSupport.h"

#include <cstdio>
#include <filesystem>

#include "ComputerCallLimits.h"
#include "ModuleBinding.h"
#include "cmd/CmdBuffer.h"
#include "cmd/CmdRequest.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/Environment.h"
#include "hvktest/Modules.h"

namespace {

class DispatchTest : public TaskServiceTest {
protected:
    void SetUp() override
    {
        TaskServiceTest::SetUp();
        centre->route = service.get();
        centre->routeConnection = 1;  // the logged-in console of the fixture
    }
    void TearDown() override
    {
        centre->route = nullptr;
        TaskServiceTest::TearDown();
    }
    CCmdTarget Console() { return CCmdTarget(centre, CMD_MODE_TASK, nullptr, nullptr, true); }
};

TEST_F(DispatchTest, CallsTravelWithTheirArguments)
{
    AddStation(u"PC-A", u"alpha");
    const std::u16string doc = Doc(TaskJson("W-1", "Wire").dump());
    const uint32_t bytes = static_cast<uint32_t>(doc.size() * 2 + 2);
    NETHOSTID pc = Id(u"PC-A");
    const uint32_t one = 1;
    // The name is looked up without regard to case.
    EXPECT_EQ(Console().Call(u"createtask", CCmdArg::Bytes(u"pTask", doc.c_str(), CMD_FLAG_IN, bytes),
                             CCmdArg(u"u32BytesOfTask", bytes, CMD_FLAG_IN),
                             CCmdArg::Records(u"pPCToDeploy", &pc, CMD_FLAG_IN), CCmdArg(u"u32NumerOfPC", one, CMD_FLAG_IN)),
              0u);
    EXPECT_EQ(Number(u"select count(*) from task_deploy where task_id = 'W-1'"), 1u);

    // Two-step detail over the wire: the size comes back with the too-small code.
    NETHOSTID task = Id(u"W-1");
    uint32_t size = 0;
    EXPECT_EQ(Console().Call(u"GetTaskDetail", CCmdArg(u"taskID", task, CMD_FLAG_IN),
                             CCmdArg::Bytes(u"pTask", nullptr, CMD_FLAG_OUT, 0),
                             CCmdArg(u"pu32BytesOfBuffer", size, CMD_FLAG_INOUT)),
              0x2240021u);
    EXPECT_EQ(size, bytes);
    std::vector<uint8_t> buffer(size);
    EXPECT_EQ(Console().Call(u"GetTaskDetail", CCmdArg(u"taskID", task, CMD_FLAG_IN),
                             CCmdArg::Bytes(u"pTask", buffer.data(), CMD_FLAG_OUT, size),
                             CCmdArg(u"pu32BytesOfBuffer", size, CMD_FLAG_INOUT)),
              0u);
    EXPECT_EQ(0, std::memcmp(buffer.data(), doc.c_str(), bytes));

    // A list page and its handle.
    _tagHVK_TASK_BASE page[2];
    uint32_t count = 2;
    uint64_t handle = 0;
    EXPECT_EQ(Console().Call(u"GetFirstTasks", CCmdArg::Records(u"pTasks", page, CMD_FLAG_OUT, sizeof page),
                             CCmdArg(u"pu32NumberOfTasks", count, CMD_FLAG_INOUT),
                             CCmdArg(u"pu64Handle", &handle, CMD_FLAG_OUT, 8, CMD_TYPE_U64)),
              0x1850075u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(handle, ~0ull);
    EXPECT_EQ(IdString(Id(page[0].TaskID)), u"W-1");

    // A call without outputs answers with no reply.
    EXPECT_EQ(Console().Call(u"EndGetTask", CCmdArg(u"u64Handle", handle, CMD_FLAG_IN)), 0u);
}

TEST_F(DispatchTest, RefusalsOfTheDispatcher)
{
    const std::u16string doc = Doc(TaskJson("W-2", "Refused").dump());
    const uint32_t bytes = static_cast<uint32_t>(doc.size() * 2 + 2);
    CCmdRequest request(u"CreateTask");
    ASSERT_TRUE(request.AddParam(u"pTask", CMD_TYPE_BYTES, bytes, const_cast<char16_t*>(doc.c_str()), CMD_FLAG_IN));
    ASSERT_TRUE(request.AddParam(u"u32BytesOfTask", CMD_TYPE_U32, 4, const_cast<uint32_t*>(&bytes), CMD_FLAG_IN));
    const uint8_t* packet = request.SealRequest();
    const auto* text = reinterpret_cast<const char16_t*>(packet);
    uint32_t replyBytes = 0;

    EXPECT_EQ(service->OnCall(1, 100, 0, text, request.GetLength(), nullptr, &replyBytes), 0x650003u);
    EXPECT_EQ(service->OnCall(1, 99, 0, text, request.GetLength() - 1, nullptr, &replyBytes), 0x660054u);
    // Not a logged-in console: refused before anything is done.
    EXPECT_EQ(ResultKind(service->OnCall(9, 99, 0, text, request.GetLength(), nullptr, &replyBytes)),
              KIND_TASK_NOT_PERMITTED);
    EXPECT_EQ(Number(u"select count(*) from task"), 0u);
    EXPECT_EQ(service->OnCall(1, 99, 0, text, request.GetLength(), nullptr, &replyBytes), 0u);
    EXPECT_EQ(Number(u"select count(*) from task"), 1u);

    for (const char16_t* name : {u"CheckTaskName", u"NoSuchCall"}) {
        CCmdRequest other(name);
        const uint8_t* p = other.SealRequest();
        EXPECT_EQ(service->OnCall(1, 99, 0, reinterpret_cast<const char16_t*>(p), other.GetLength(), nullptr,
                                  &replyBytes),
                  0x660003u);
    }

    // A reply buffer one byte short: the operation ran, the reply is refused.
    NETHOSTID task = Id(u"W-2");
    _tagHVK_TASK_BASE info{};
    CCmdRequest ask(u"GetTaskInfo");
    ASSERT_TRUE(ask.AddParam(u"taskID", CMD_TYPE_RECORD, sizeof task, &task, CMD_FLAG_IN));
    ASSERT_TRUE(ask.AddParam(u"pTaskInfo", CMD_TYPE_RECORD, sizeof info, &info, CMD_FLAG_OUT));
    const uint8_t* askPacket = ask.SealRequest();
    std::vector<uint8_t> reply(4096);
    uint32_t full = static_cast<uint32_t>(reply.size());
    ASSERT_EQ(service->OnCall(1, 99, 0, reinterpret_cast<const char16_t*>(askPacket), ask.GetLength(),
                              reinterpret_cast<char16_t*>(reply.data()), &full),
              0u);
    uint32_t shorter = full - 1;
    EXPECT_EQ(service->OnCall(1, 99, 0, reinterpret_cast<const char16_t*>(askPacket), ask.GetLength(),
                              reinterpret_cast<char16_t*>(reply.data()), &shorter),
              0x660004u);
    EXPECT_EQ(shorter, full - 1);
}

TEST_F(DispatchTest, RefusedCallBuildsNothingSizedByItsRequest)
{
    // A detail request whose output declares the largest room a reply may have.
    NETHOSTID task = Id(u"W-3");
    uint32_t length = 0;
    CCmdRequest request(u"GetTaskDetail");
    ASSERT_TRUE(request.AddParam(u"taskID", CMD_TYPE_RECORD, sizeof task, &task, CMD_FLAG_IN));
    ASSERT_TRUE(request.AddParam(u"pTask", CMD_TYPE_BYTES, 0, nullptr, CMD_FLAG_OUT));
    ASSERT_TRUE(request.AddParam(u"pu32BytesOfBuffer", CMD_TYPE_U32, 4, &length, CMD_FLAG_INOUT));
    const uint8_t* sealed = request.SealRequest();
    std::vector<uint8_t> packet(sealed, sealed + request.GetLength());
    request.DropOutputs();
    const uint32_t room = static_cast<uint32_t>(CMD_MAX_REPLY_BYTES - CMD_HEADER_SIZE - CMD_PARAM_HEAD_SIZE -
                                                (CMD_PARAM_HEAD_SIZE + 4));
    const size_t roomHead = CMD_HEADER_SIZE + CMD_PARAM_HEAD_SIZE + sizeof task;
    CmdWriteU32(packet.data() + roomHead + CMD_PARAM_OFF_SIZE, room);
    CmdSealPacket(packet.data(), static_cast<uint32_t>(packet.size()));
    const auto* text = reinterpret_cast<const char16_t*>(packet.data());
    const auto bytes = static_cast<uint32_t>(packet.size());

    // Without the console login: refused, and no packet buffer at all was made for it.
    uint32_t replyBytes = 0;
    uint64_t before = CCmdBuffer::AllocatedBytes();
    EXPECT_EQ(ResultKind(service->OnCall(9, 99, 0, text, bytes, nullptr, &replyBytes)), KIND_TASK_NOT_PERMITTED);
    EXPECT_EQ(CCmdBuffer::AllocatedBytes(), before);

    // The same request from the logged-in console asks for more than the call can write (its
    // length says 0 bytes): refused before its reply is built too.
    before = CCmdBuffer::AllocatedBytes();
    EXPECT_EQ(service->OnCall(1, 99, 0, text, bytes, nullptr, &replyBytes), 0x660004u);
    EXPECT_EQ(CCmdBuffer::AllocatedBytes(), before);

    // A room its length covers is served, and only that room is built.
    length = 4096;
    CCmdRequest fits(u"GetTaskDetail");
    std::vector<uint8_t> detail(length);
    ASSERT_TRUE(fits.AddParam(u"taskID", CMD_TYPE_RECORD, sizeof task, &task, CMD_FLAG_IN));
    ASSERT_TRUE(fits.AddParam(u"pTask", CMD_TYPE_BYTES, length, detail.data(), CMD_FLAG_OUT));
    ASSERT_TRUE(fits.AddParam(u"pu32BytesOfBuffer", CMD_TYPE_U32, 4, &length, CMD_FLAG_INOUT));
    const uint8_t* fitting = fits.SealRequest();
    std::vector<uint8_t> answer(64 * 1024);
    replyBytes = static_cast<uint32_t>(answer.size());
    before = CCmdBuffer::AllocatedBytes();
    service->OnCall(1, 99, 0, reinterpret_cast<const char16_t*>(fitting), fits.GetLength(),
                    reinterpret_cast<char16_t*>(answer.data()), &replyBytes);
    EXPECT_GT(replyBytes, length);
    EXPECT_LE(CCmdBuffer::AllocatedBytes() - before, 64u * 1024);
}

// A computer's call longer than its limit is refused on its length, whatever the letter case
// of its name; one of the limit's length goes on to the usual checks, and console calls
// (sent by a logged-in console) have no such limit.
TEST_F(DispatchTest, AComputerCallBeyondItsLimitIsRefusedOnItsLength)
{
    centre->peers[1] = u"PC-A";
    struct Row {
        const char16_t* function;
        uint32_t bytes;
        bool refused;
    };
    const Row rows[] = {
        {u"CheckUpdates", tasksvr::kMaxCheckUpdatesBytes + 1, true},
        {u"checkupdates", tasksvr::kMaxCheckUpdatesBytes + 1, true},
        {u"CheckUpdates", tasksvr::kMaxCheckUpdatesBytes, false},
        {u"NotifyStatusChanged", tasksvr::kMaxNotifyStatusBytes + 1, true},
        {u"NOTIFYSTATUSCHANGED", tasksvr::kMaxNotifyStatusBytes + 1, true},
        {u"NotifyStatusChanged", tasksvr::kMaxNotifyStatusBytes, false},
        {u"GetTaskStatesVersion", 1024 * 1024, false},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const Row& row = rows[i];
        // The header, one record head and the padding make the packet's length.
        std::vector<uint8_t> pad(row.bytes - CMD_HEADER_SIZE - CMD_PARAM_HEAD_SIZE);
        CCmdRequest request(row.function);
        ASSERT_TRUE(request.AddParam(u"pPad", CMD_TYPE_BYTES, static_cast<uint32_t>(pad.size()), pad.data(),
                                     CMD_FLAG_IN));
        const uint8_t* packet = request.SealRequest();
        ASSERT_EQ(request.GetLength(), row.bytes);
        uint32_t replyBytes = 0;
        const RESULT64 r =
            service->OnCall(1, 99, 0, reinterpret_cast<const char16_t*>(packet), row.bytes, nullptr, &replyBytes);
        EXPECT_EQ(r == tasksvr::TASK_E_CALL_TOO_LARGE, row.refused)
            << "row " << i << ": 0x" << std::hex << r;
    }
}

TEST_F(DispatchTest, StatusWithoutRecordIsRefused)
{
    centre->peers[1] = u"PC-A";
    CCmdRequest request(u"NotifyStatusChanged");
    const uint8_t* packet = request.SealRequest();
    uint32_t replyBytes = 0;
    EXPECT_EQ(ResultKind(service->OnCall(1, 99, 0, reinterpret_cast<const char16_t*>(packet), request.GetLength(),
                                         nullptr, &replyBytes)),
              KIND_BAD_ARGUMENT);
}

}  // namespace

extern "C" void* GetImp(void* centre);

namespace {

TEST(TaskFactory, OneObjectPerProcessAndRetryAfterFailure)
{
    PrepareDataFolder();
    EXPECT_EQ(GetImp(nullptr), nullptr);  // no centre: nothing is left behind
    auto* centre = new CapturingCentre();
    auto* other = new CapturingCentre();
    void* first = GetImp(static_cast<IMsgCenterImp*>(centre));
    ASSERT_NE(first, nullptr);
    void* second = GetImp(static_cast<IMsgCenterImp*>(other));
    EXPECT_EQ(first, second);
    auto* task = static_cast<IHVKTask*>(first);
    EXPECT_EQ(task->CheckTaskName(u"any", u"id", nullptr), 0u);
    task->Release();
    task->Release();
    void* third = GetImp(static_cast<IMsgCenterImp*>(other));
    ASSERT_NE(third, nullptr);
    static_cast<IHVKTask*>(third)->Release();
    centre->Release();
    other->Release();
}

TEST(TaskFactory, MissingDatabaseModuleGivesNullAndALaterCallRetries)
{
    PrepareDataFolder();
    // The service's own module in a folder where "HVKDB.dll" is missing at first.
    const std::string bin = hvkos::ProgramFolder();
    hvktest::TempFolder modules("hvk-tasksvr-modules-");
    ASSERT_TRUE(hvktest::LinkModules(bin, modules.Path()));
    ASSERT_EQ(std::remove(modules.File("HVKDB.so").c_str()), 0);
    hvktest::EnvironmentScope folder("HVK_MODULE_DIR", modules.Path());
    auto* centre = new CapturingCentre();
    EXPECT_EQ(LoadImpWithArg("HVKTaskSvr.dll", static_cast<IMsgCenterImp*>(centre), "GetImp"), nullptr);

    // Once the module is there, the next call binds it and makes a working object.
    std::error_code error;
    std::filesystem::create_symlink(bin + "/HVKDB.so", modules.File("HVKDB.so"), error);
    ASSERT_FALSE(error) << error.message();
    auto* task = static_cast<IHVKTask*>(LoadImpWithArg("HVKTaskSvr.dll", static_cast<IMsgCenterImp*>(centre), "GetImp"));
    ASSERT_NE(task, nullptr);
    _tagHVK_TASK_BASE info{};
    EXPECT_EQ(task->GetTaskInfo(Id(u"NO-SUCH-TASK"), &info), 0x1F80300u) << "answered from the database";
    task->Release();
    centre->Release();
}

}  // namespace
