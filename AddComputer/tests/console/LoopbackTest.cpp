// The console role against the real console service over loopback: hvk-service with the
// server role of NodeMgr in its own process, a scripted managed computer in another, and
// this test program as the console (real message centre, real NodeMgr.so; only the log
// proxy is a stand-in, so that the operation-log records can be read back).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "LoopbackEnv.h"

using namespace consoletest;

namespace {

Loopback* g_loopback = static_cast<Loopback*>(::testing::AddGlobalTestEnvironment(new Loopback(false, 46990)));

class ConsoleLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_loopback->missing.empty()) {
            GTEST_SKIP() << g_loopback->missing;
        }
        ASSERT_NE(g_loopback->mgr, nullptr);
        mgr = g_loopback->mgr;
        log = g_loopback->log;
        if (mgr->IsConnected() == 0) {
            ASSERT_EQ(mgr->Login(u"127.0.0.1", 0, u"Admin", g_loopback->password.c_str()), 0u);
        }
        log->Clear();
    }
    JsonValue LastRecord()
    {
        auto records = log->Records();
        return records.empty() ? JsonValue() : records.back();
    }
    static void ExpectRecord(const JsonValue& record, uint32_t operate, RESULT64 code)
    {
        ASSERT_TRUE(record.is_object());
        EXPECT_EQ(record["operate"], operate);
        EXPECT_EQ(record["result"], code == 0 ? 0 : 3);
        EXPECT_EQ(record["error"].get<uint64_t>(), code);
        EXPECT_LE(record["starttime"].get<uint64_t>(), record["endtime"].get<uint64_t>());
    }
    std::vector<std::string> Members(uint32_t group)
    {
        std::vector<std::string> out;
        char16_t id[40];
        uint32_t handle = 0;
        if (mgr->FindFirstGroupHost(group, id, &handle) == 0) {
            do {
                out.push_back(Text(id));
            } while (mgr->FindNextGroupHost(handle, id) == 0);
        }
        if (handle != 0) {
            mgr->FindClose(handle);
        }
        return out;
    }

    IUINodeMgr* mgr = nullptr;
    FakeLog* log = nullptr;
};

TEST_F(ConsoleLoopbackTest, LoginLogoutAndPasswordChange)
{
    EXPECT_EQ(mgr->IsConnected(), 1);
    char16_t name[128] = {};
    EXPECT_EQ(mgr->GetServerName(name, 128), 0u);
    char16_t ip[18] = {};
    EXPECT_EQ(mgr->GetServerIP(ip, 18), 0u);
    EXPECT_EQ(Text(ip), "127.0.0.1");

    EXPECT_EQ(mgr->Logout(), 0u);
    EXPECT_EQ(mgr->IsConnected(), 0);
    EXPECT_EQ(mgr->GetServerName(name, 128), 0u);
    EXPECT_EQ(Text(name), "");

    RESULT64 rc = mgr->Login(u"127.0.0.1", 0, u"admin", u"not the password");
    EXPECT_EQ(ResultKind(rc), KIND_PASSWORD_MISMATCH);
    EXPECT_EQ(mgr->IsConnected(), 0);

    ASSERT_EQ(mgr->Login(u"127.0.0.1", 0, u"ADMIN", g_loopback->password.c_str()), 0u)
        << "the user name goes lower-cased";
    EXPECT_EQ(mgr->IsConnected(), 1);

    EXPECT_EQ(ResultKind(mgr->ChangePassword(u"wrong", u"New!Pass2")), KIND_PASSWORD_MISMATCH);
    ASSERT_EQ(mgr->ChangePassword(g_loopback->password.c_str(), u"New!Pass2"), 0u);
    ASSERT_EQ(mgr->Logout(), 0u);
    EXPECT_EQ(ResultKind(mgr->Login(u"127.0.0.1", 0, u"admin", g_loopback->password.c_str())),
              KIND_PASSWORD_MISMATCH);
    ASSERT_EQ(mgr->Login(u"127.0.0.1", 0, u"admin", u"New!Pass2"), 0u);
    ASSERT_EQ(mgr->ChangePassword(u"New!Pass2", g_loopback->password.c_str()), 0u);
    EXPECT_TRUE(log->Records().empty()) << "login and password changes write no record";
}

TEST_F(ConsoleLoopbackTest, ComputerLifeGroupsAndNotices)
{
    std::string hostId, target;
    auto agent = g_loopback->StartAgent(12, hostId, target);
    ASSERT_FALSE(hostId.empty());
    ASSERT_FALSE(target.empty());

    // Add the computer through the service, which asks the scripted agent.
    char16_t added[40] = {};
    ASSERT_EQ(mgr->AddHost(U16(target).c_str(), u"backup", u"Agent!Pw9", added), 0u);
    EXPECT_EQ(Text(added), hostId);
    JsonValue record = LastRecord();
    ExpectRecord(record, 4, 0);
    EXPECT_EQ(record["mgr_computer_name"], "AGENT46");
    EXPECT_EQ(record["mgr_computer_ip"], kAgentAddress);

    _HOST_INFO_DATA host{};
    ASSERT_EQ(mgr->GetHostInfo(added, &host), 0u);
    EXPECT_EQ(Text(host.ComputerName), "AGENT46");
    EXPECT_EQ(host.OSVersion, 13u);
    EXPECT_EQ(Text(host.UserName), "backup");
    EXPECT_EQ(host.netstate, 4u) << "not connected to the service yet";
    EXPECT_EQ(mgr->IsHostReady(added), 1);

    // Its hardware is larger than the first reply buffer: the console grows it.
    IHostHD* hd = nullptr;
    ASSERT_EQ(mgr->GetHostHardware(added, &hd), 0u);
    EXPECT_EQ(U8(hd->GetMemorySize()), "15.94G");
    EXPECT_EQ(hd->GetCPUCount(), 12u);
    hd->Release();

    // The computer connects and checks in with other hardware: the service's notices
    // make the cache read the computer and its hardware again.
    agent->SendLine("connect");
    ASSERT_EQ(agent->WaitForLine("ok "), "ok 0");
    agent->SendLine("checkin 20");
    ASSERT_EQ(agent->WaitForLine("ok "), "ok 0");
    EXPECT_TRUE(WaitUntil([&] {
        IHostHD* now = nullptr;
        if (mgr->GetHostHardware(added, &now) != 0) {
            return false;
        }
        bool changed = now->GetCPUCount() == 20 && U8(now->GetMemorySize()) == "31.88G";
        now->Release();
        return changed;
    })) << "NODEMSG_HOST_HD_CHANGED did not refresh the hardware";
    EXPECT_TRUE(WaitUntil([&] { return mgr->GetHostInfo(added, &host) == 0 && host.netstate == 0; }))
        << "NODEMSG_HOST_CHANGED did not refresh the computer";

    agent->SendLine("state 1");
    ASSERT_EQ(agent->WaitForLine("ok "), "ok 0");
    EXPECT_TRUE(WaitUntil([&] { return mgr->IsHostReady(added) == 0; }))
        << "a failed logon check makes the computer not ready";

    // Groups: a plain group with the computer as member.
    _Group_Data lab{};
    lab.type = 2;
    SetText(lab.Name, "Lab");
    SetText(lab.Describe, "the lab");
    ASSERT_EQ(mgr->CreateGroup(&lab), 0u);
    EXPECT_NE(lab.id, 0u);
    ExpectRecord(LastRecord(), 6, 0);
    _Group_Data again{};
    again.type = 2;
    SetText(again.Name, "Lab");
    ASSERT_EQ(mgr->CreateGroup(&again), 0u);
    EXPECT_NE(Text(again.Name), "Lab") << "the service keeps group names unique";
    EXPECT_EQ(LastRecord()["group_name"], Text(again.Name));

    uint32_t group = lab.id;
    ASSERT_EQ(mgr->AddGroupMember(added, &group), 0u);
    record = LastRecord();
    ExpectRecord(record, 9, 0);
    EXPECT_EQ(record["group_name"], "Lab");
    EXPECT_EQ(record["computer_name_in_group"], "AGENT46");
    EXPECT_EQ(Members(lab.id), std::vector<std::string>{hostId});

    std::vector<uint32_t> ids;
    uint32_t handle = 0, id = 0;
    while (mgr->NextGroupId(&handle, &id) == 0) {
        ids.push_back(id);
    }
    mgr->FindClose(handle);
    ids.erase(std::remove(ids.begin(), ids.end(), 0u), ids.end());  // the default group: below
    EXPECT_EQ(ids, (std::vector<uint32_t>{lab.id, again.id}));

    _Group_Data info{};
    ASSERT_EQ(mgr->GetGroupInfo(lab.id, &info), 0u);
    EXPECT_EQ(info.hostCount, 1u);
    EXPECT_EQ(info.normalCount, 0u) << "net state 1 is not normal";

    IGroupInfos* groups = nullptr;
    ASSERT_EQ(mgr->GetHostGroups(added, &groups), 0u);
    std::vector<uint32_t> held;
    for (uint32_t i = 0; i < groups->GetCount(); ++i) {
        held.push_back(groups->GetGroups()[i].id);
    }
    groups->Release();
    held.erase(std::remove(held.begin(), held.end(), 0u), held.end());  // the default group: below
    EXPECT_EQ(held, (std::vector<uint32_t>{lab.id}));

    // The plain group becomes an IP-range rule; then an OS rule that does not match.
    _Group_Data rule = lab;
    rule.type = 8;
    SetText(rule.StartIP, "127.0.0.40");
    SetText(rule.EndIP, "127.0.0.50");
    ASSERT_EQ(mgr->ModifyGroup(&rule, 0x4 | 0x8), 0u);
    record = LastRecord();
    ExpectRecord(record, 7, 0);
    EXPECT_EQ(record["group_modify_old_type"], 2);
    EXPECT_EQ(record["group_modify_new_type"], 8);
    EXPECT_EQ(Members(lab.id), std::vector<std::string>{hostId}) << "127.0.0.46 is in the range";
    rule.type = 12;
    rule.OSType = 11;
    ASSERT_EQ(mgr->ModifyGroup(&rule, 0x4 | 0x10), 0u);
    EXPECT_TRUE(Members(lab.id).empty()) << "its OS code is 13";
    rule.OSType = 13;
    ASSERT_EQ(mgr->ModifyGroup(&rule, 0x10), 0u);
    EXPECT_EQ(Members(lab.id), std::vector<std::string>{hostId});
    SetText(rule.StartIP, "127.0.0.60");
    EXPECT_EQ(mgr->ModifyGroup(&rule, 0x8), 0x3fb0077u);
    ExpectRecord(LastRecord(), 7, 0x3fb0077);

    // Members of the second (plain) group are added and removed.
    uint32_t second = again.id;
    ASSERT_EQ(mgr->AddGroupMember(added, &second), 0u);
    EXPECT_EQ(Members(second), std::vector<std::string>{hostId});
    ASSERT_EQ(mgr->RemoveGroupMember(added, &second), 0u);
    ExpectRecord(LastRecord(), 10, 0);
    EXPECT_TRUE(Members(second).empty());

    ASSERT_EQ(mgr->DeleteGroup(second), 0u);
    record = LastRecord();
    ExpectRecord(record, 8, 0);
    EXPECT_EQ(record["group_name"], Text(again.Name));
    EXPECT_EQ(mgr->GetGroupInfo(second, &info), 0x520075u);
    ASSERT_EQ(mgr->DeleteGroup(lab.id), 0u);

    // A new account for the computer: the service has the computer check it, the cache
    // reads the computer again, and the failed logon check is cleared.
    ASSERT_EQ(mgr->SetHostAccount(added, u"backup2", u"Other!Pw7"), 0u);
    ASSERT_EQ(mgr->GetHostInfo(added, &host), 0u);
    EXPECT_EQ(Text(host.UserName), "backup2");
    EXPECT_TRUE(WaitUntil([&] { return mgr->IsHostReady(added) == 1; }));

    // The computer goes away: its record shows it as not connected.
    agent->SendLine("quit");
    agent->WaitForLine("ok ");
    agent.reset();
    EXPECT_TRUE(WaitUntil([&] { return mgr->GetHostInfo(added, &host) == 0 && (host.netstate & 4) != 0; }));

    // Deleted: the service no longer knows it.
    NETHOSTID nid{};
    SetText(nid.id, hostId);
    ASSERT_EQ(mgr->DeleteHost(nid), 0u);
    record = LastRecord();
    ExpectRecord(record, 5, 0);
    EXPECT_EQ(record["mgr_computer_name"], "AGENT46");
    EXPECT_NE(mgr->GetHostInfo(added, &host), 0u);
    EXPECT_EQ(mgr->IsHostReady(added), 0);
    EXPECT_TRUE(Members(0).empty());

    for (const std::u16string& text : log->Texts()) {
        EXPECT_EQ(text.find(u"Agent!Pw9"), std::u16string::npos) << "a password reached a record";
        EXPECT_EQ(text.find(u"Other!Pw7"), std::u16string::npos) << "a password reached a record";
    }
    EXPECT_TRUE(log->lengthsRight);
}

TEST_F(ConsoleLoopbackTest, TheDefaultGroupIsListedAndHoldsEveryComputer)
{
    // A fresh login reads the group list afresh.
    ASSERT_EQ(mgr->Logout(), 0u);
    ASSERT_EQ(mgr->Login(u"127.0.0.1", 0, u"admin", g_loopback->password.c_str()), 0u);
    uint32_t handle = 0, id = 99;
    ASSERT_EQ(mgr->NextGroupId(&handle, &id), 0u);
    mgr->FindClose(handle);
    EXPECT_EQ(id, 0u) << "the service's group list lacks the default group";
    _Group_Data info{};
    ASSERT_EQ(mgr->GetGroupInfo(0, &info), 0u);
    EXPECT_EQ(info.type, 1u);
}

// The service answers the member list of a plain group without members with its no-more
// code (and logs it, counted per address), never with an empty list. The console still ends
// with its own no-more code and a handle, and keeps the empty list; that the service is asked
// once is counted by PackedListTest.AnEmptyPlainGroupIsAskedForOnce (the service's log no
// longer shows each of one console's questions).
TEST_F(ConsoleLoopbackTest, AnEmptyPlainGroupIsAskedForOnce)
{
    _Group_Data empty{};
    empty.type = 2;
    SetText(empty.Name, "Nobody");
    ASSERT_EQ(mgr->CreateGroup(&empty), 0u);
    for (int read = 0; read < 2; ++read) {
        char16_t id[40] = {};
        uint32_t handle = 0;
        EXPECT_EQ(mgr->FindFirstGroupHost(empty.id, id, &handle), 0x820075u) << "read " << read;
        EXPECT_NE(handle, 0u) << "the handle stays open for FindClose";
        EXPECT_EQ(mgr->FindClose(handle), 0u);
    }
    _Group_Data info{};
    ASSERT_EQ(mgr->GetGroupInfo(empty.id, &info), 0u);
    EXPECT_EQ(info.hostCount, 0u);
    ASSERT_EQ(mgr->DeleteGroup(empty.id), 0u);
}

// After a login the plain groups' member lists come from the service in one question of
// several groups: each group's count is the service's, an empty group's and a group's whose
// member was removed included.
TEST_F(ConsoleLoopbackTest, PlainGroupsCountsAfterALoginAreTheServices)
{
    std::string hostId, target;
    auto agent = g_loopback->StartAgent(1, hostId, target);
    ASSERT_FALSE(target.empty());
    char16_t added[40] = {};
    ASSERT_EQ(mgr->AddHost(U16(target).c_str(), u"backup", u"Agent!Pw9", added), 0u);
    std::vector<uint32_t> groups;
    for (const char* name : {"Row A", "Row B", "Row C", "Row D"}) {
        _Group_Data group{};
        group.type = 2;
        SetText(group.Name, name);
        ASSERT_EQ(mgr->CreateGroup(&group), 0u);
        groups.push_back(group.id);
    }
    for (size_t g : {0u, 2u, 3u}) {
        uint32_t id = groups[g];
        ASSERT_EQ(mgr->AddGroupMember(added, &id), 0u);
    }
    uint32_t removedFrom = groups[3];
    ASSERT_EQ(mgr->RemoveGroupMember(added, &removedFrom), 0u);

    ASSERT_EQ(mgr->Logout(), 0u);
    ASSERT_EQ(mgr->Login(u"127.0.0.1", 0, u"Admin", g_loopback->password.c_str()), 0u);
    uint32_t handle = 0, id = 0;
    while (mgr->NextGroupId(&handle, &id) == 0) {
    }
    mgr->FindClose(handle);
    const uint32_t expected[] = {1, 0, 1, 0};
    for (size_t g = 0; g < groups.size(); ++g) {
        _Group_Data info{};
        ASSERT_EQ(mgr->GetGroupInfo(groups[g], &info), 0u) << g;
        EXPECT_EQ(info.hostCount, expected[g]) << g;
    }
    EXPECT_EQ(Members(groups[2]), std::vector<std::string>{hostId});
    for (uint32_t group : groups) {
        ASSERT_EQ(mgr->DeleteGroup(group), 0u);
    }
    NETHOSTID nid{};
    SetText(nid.id, hostId);
    ASSERT_EQ(mgr->DeleteHost(nid), 0u);
}

TEST_F(ConsoleLoopbackTest, AddingAnUnreachableComputerFailsWithARecord)
{
    char16_t added[40] = {};
    RESULT64 rc = mgr->AddHost(u"127.0.0.47:1", u"backup", u"pw", added);
    EXPECT_NE(rc, 0u);
    JsonValue record = LastRecord();
    ExpectRecord(record, 4, rc);
    EXPECT_EQ(record["mgr_computer_ip"], "127.0.0.47");
    EXPECT_EQ(record["mgr_computer_name"], "");
}

TEST_F(ConsoleLoopbackTest, NetworkBrowserPagesEndWithTheirCodes)
{
    char16_t name[128] = {};
    EXPECT_EQ(mgr->GetServerName(name, 128), 0u);
    EXPECT_EQ(Text(name), "CONSOLESVC");

    // The service's workgroups, one a page.
    std::set<std::string> workgroups;
    uint64_t count = 1;
    uint32_t handle = 0;
    RESULT64 rc = mgr->FindFirstNetGroup(&count, name, &handle);
    ASSERT_NE(handle, 0u);
    while (rc == 0) {
        ASSERT_EQ(count, 1u);
        workgroups.insert(Text(name));
        count = 1;
        rc = mgr->FindNextNetGroup(&handle, &count, name);
    }
    EXPECT_EQ(rc, 0x2530075u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(mgr->FindClose(handle), 0u);
    EXPECT_EQ(workgroups, (std::set<std::string>{"HOME", "LAB", "OFFICE"}));

    // The computers of one workgroup, two a page: the short last page ends the list.
    _Host_Net_Info entries[2];
    std::map<std::string, std::string> computers;
    count = 2;
    handle = 0;
    rc = mgr->FindFirstNetHost(u"office", &count, entries, &handle);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(count, 2u);
    for (;;) {
        for (uint64_t i = 0; i < count; ++i) {
            computers[Text(entries[i].Name)] = Text(entries[i].IP);
        }
        if (rc != 0) {
            break;
        }
        count = 2;
        rc = mgr->FindNextNetHost(&handle, &count, entries);
    }
    EXPECT_EQ(rc, 0x2b50075u);
    EXPECT_EQ(mgr->FindClose(handle), 0u);
    EXPECT_EQ(computers, (std::map<std::string, std::string>{{"CONSOLESVC", "127.0.0.1"},
                                                             {"PC1", "127.0.0.61"},
                                                             {"PC2", "127.0.0.62"},
                                                             {"PC3", "127.0.0.63"}}))
        << "the configured computers and the service's own";

    // "All Computers" is listed from this computer's own view: the server's handle ends at once.
    count = 2;
    handle = 0;
    EXPECT_EQ(mgr->FindFirstNetHost(u"All Computers", &count, entries, &handle), 0x2980002u);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(mgr->FindClose(handle), 0u);

    // This computer's own view through its network module.
    INames* local = nullptr;
    ASSERT_EQ(mgr->GetLocalNetGroups(&local), 0u);
    std::set<std::string> localGroups;
    for (uint32_t i = 0; i < local->GetCount(); ++i) {
        localGroups.insert(U8(local->GetName(i)));
    }
    local->Release();
    EXPECT_EQ(localGroups, (std::set<std::string>{"DESK", "LAB"}));

    ASSERT_EQ(mgr->GetLocalNetHosts(u"DESK", &local, 0), 0u);
    std::vector<std::string> desk;
    for (uint32_t i = 0; i < local->GetCount(); ++i) {
        desk.push_back(U8(local->GetName(i)));
    }
    local->Release();
    std::sort(desk.begin(), desk.end());
    EXPECT_EQ(desk, (std::vector<std::string>{"CONSOLEPC", "PC1", "PC2"}));

    ASSERT_EQ(mgr->GetLocalNetHosts(u"ALL COMPUTERS", &local, 0), 0u);
    std::set<std::string> all;
    for (uint32_t i = 0; i < local->GetCount(); ++i) {
        all.insert(U8(local->GetName(i)));
    }
    local->Release();
    EXPECT_EQ(all, (std::set<std::string>{"CONSOLEPC", "PC1", "PC2", "PC9"}));
}

}  // namespace
