// The operation-log records of the console's commands, through the real log proxy into
// the console service's log, read back over the same proxy.
#include <gtest/gtest.h>

#include <cstring>

#include "LoopbackEnv.h"
#include "ModuleBinding.h"

using namespace consoletest;

namespace {

// Runs a fixed series of console commands against a loopback service and a started agent, then
// compares the records in the service's log with that series. ReadLog pages through the log and
// copies the wanted fields into Entry values, which the test polls for and checks by position, so
// the order of the commands matters. The environment is registered during static initialization,
// before the tests run, and gtest owns the object.
Loopback* g_stage = static_cast<Loopback*>(::testing::AddGlobalTestEnvironment(new Loopback(true, 46992)));

struct Entry {
    uint32_t operate;
    uint32_t result;
    uint64_t error;
    uint64_t id;
    std::string computer;
};

std::vector<Entry> ReadLog(IHVKLog* log)
{
    std::vector<Entry> out;
    _tagHVK_LOG_FILTER filter{};
    std::vector<_tagHVK_LOG_ITEM> items(32);
    // In and out: the room in items going in, the number filled coming back, so it is set to 32
    // again before each further page.
    uint32_t count = static_cast<uint32_t>(items.size());
    uint64_t handle = 0;
    if (log->GetFirstLogs(&handle, items.data(), &count, &filter) != 0) {
        return out;
    }
    while (count != 0) {
        for (uint32_t i = 0; i < count; ++i) {
            const _tagHVK_LOG_ITEM& item = items[i];
            // Keeps only the operations this test provokes, so that other records don't shift the
            // positions compared later.
            if (item.u32Operate >= 4 && item.u32Operate <= 10) {
                out.push_back(Entry{item.u32Operate, item.u32Result, item.u64ErrorCode, item.u64LogId,
                                    Text(item.szComputerName)});
            }
        }
        count = static_cast<uint32_t>(items.size());
        if (log->GetNextLogs(handle, items.data(), &count) != 0) {
            break;
        }
    }
    log->EndGet(handle);
    return out;
}

TEST(ConsoleOpLogTest, EveryCommandLeavesItsRecordInTheServicesLog)
{
    if (!g_stage->missing.empty()) {
        GTEST_SKIP() << g_stage->missing;
    }
    IUINodeMgr* mgr = g_stage->mgr;
    ASSERT_NE(mgr, nullptr);
    ASSERT_EQ(mgr->Login(u"127.0.0.1", 0, u"admin", g_stage->password.c_str()), 0u);

    std::string hostId, target;
    auto agent = g_stage->StartAgent(2, hostId, target);
    ASSERT_FALSE(target.empty());
    char16_t added[40] = {};
    ASSERT_EQ(mgr->AddHost(U16(target).c_str(), u"backup", u"Agent!Pw9", added), 0u);
    _Group_Data group{};
    group.type = 2;
    SetText(group.Name, "Ops");
    ASSERT_EQ(mgr->CreateGroup(&group), 0u);
    ASSERT_EQ(mgr->AddGroupMember(added, &group.id), 0u);
    SetText(group.Name, "Ops2");
    ASSERT_EQ(mgr->ModifyGroup(&group, 0x1), 0u);
    ASSERT_EQ(mgr->RemoveGroupMember(added, &group.id), 0u);
    ASSERT_EQ(mgr->DeleteGroup(group.id), 0u);
    NETHOSTID nid{};
    SetText(nid.id, hostId);
    ASSERT_EQ(mgr->DeleteHost(nid), 0u);
    RESULT64 refused = mgr->AddHost(u"127.0.0.47:1", u"backup", u"pw", added);
    EXPECT_NE(refused, 0u);

    IHVKLog* log = static_cast<IHVKLog*>(LoadImpWithArg("HVKLogCUI.dll", g_stage->centre, "GetImp"));
    ASSERT_NE(log, nullptr);
    std::vector<Entry> entries;
    // Each try reads the whole log again. Waiting for at least eight lets a surplus record end the
    // wait and fail the exact comparison below.
    EXPECT_TRUE(WaitUntil([&] {
        entries = ReadLog(log);
        return entries.size() >= 8;
    })) << "records reached the service's log: " << entries.size();
    std::vector<uint32_t> operates;
    std::vector<uint32_t> results;
    for (const Entry& e : entries) {
        operates.push_back(e.operate);
        results.push_back(e.result);
    }
    // In command order: add host 4, create group 6, add member 9, modify group 7, remove member
    // 10, delete group 8, delete host 5, then the refused add, 4 again with result 3.
    EXPECT_EQ(operates, (std::vector<uint32_t>{4, 6, 9, 7, 10, 8, 5, 4}));
    EXPECT_EQ(results, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 3}));
    // The EXPECT checks above don't stop the test, so this guards the indexing.
    if (entries.size() == 8) {
        EXPECT_EQ(entries[0].computer, "AGENT46");
        EXPECT_EQ(entries[7].error, refused);
        // The stored text of the add carries no password.
        std::vector<char16_t> detail(4096);
        // The size is in bytes: 4096 characters give 8192.
        uint32_t bytes = static_cast<uint32_t>(detail.size() * 2);
        ASSERT_EQ(log->GetLogDetail(entries[0].id, detail.data(), &bytes), 0u);
        std::u16string text(detail.data());
        // Shows that the detail text was really read; an empty text would pass the password check
        // too.
        EXPECT_NE(text.find(u"mgr_computer_ip"), std::u16string::npos);
        EXPECT_EQ(text.find(u"Agent!Pw9"), std::u16string::npos);
    }
    log->Release();
    agent->SendLine("quit");
    agent->WaitForLine("ok ");
}

}  // namespace
