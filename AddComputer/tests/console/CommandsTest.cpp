// The commands that change computers and groups: what they send, how they read the
// reply, the cache updates that follow, and their operation-log records.
#include <gtest/gtest.h>

#include "ConsoleTestSupport.h"
#include "UINodeMgr.h"

// Returns an untyped pointer; the fixture casts it to IUINodeMgr and gives its reference back with
// Release.
extern "C" void* GetNodeMgrImp();

using namespace consoletest;

namespace {

// Builds the smallest reply that carries a result. The code is written as a decimal number, so
// Code(0x55) gives {"ErrorCode":85}.
std::u16string Code(RESULT64 code) { return u"{\"ErrorCode\":" + U16(std::to_string(code)) + u"}"; }

// Each test gets a newly initialised manager wired to its own centre, builder and log. The
// scripted server knows computer H1 and groups 0, 2 and 3, and gives H1 as the member of whichever
// group is asked for, because the list script does not look at the group. The script does not
// follow the commands, so a change seen afterwards through the manager comes from its cache.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        centre = new FakeCentre();
        builder = new FakeBuilder();
        log = new FakeLog();
        InstallBuilder(builder);
        InstallLog(log);
        mgr = static_cast<IUINodeMgr*>(GetNodeMgrImp());
        // A failure here skips the test body, but gtest still runs TearDown.
        ASSERT_EQ(mgr->Init(centre), 0u);
        // The handler keeps the address of the map, not a copy, so H1 added on the next line and
        // later edits by a test show up in the next reply.
        ServeHosts(*centre, &hosts);
        hosts["H1"] = HostObject("H1", "10.0.0.21", 11, 0, "pc01");
        // Group 2 has no rule, while group 3 carries an address range. Several tests rely on group
        // 2 being called "plain" with type 2.
        JsonValue groups = JsonValue::array({GroupObject(0, 1, "default"), GroupObject(2, 2, "plain"),
                                             GroupObject(3, 8, "range", 0, "10.0.0.1", "10.0.0.9")});
        centre->OnList(12, 13, "groupLen", JsonValue{{"ErrorCode", 0}, {"Groups", groups}});
        JsonValue members = JsonValue::array({JsonValue{{"HOSTID", "H1"}}});
        centre->OnList(14, 15, "hostLen", JsonValue{{"ErrorCode", 0}, {"Hosts", members}});
    }
    void TearDown() override
    {
        // Checked after each test, so every command that writes a record is covered without
        // repeating the checks. "secret" is the UserKey that HostObject gives a computer, and
        // "Pa55" is the password the tests pass in.
        EXPECT_TRUE(log->lengthsRight) << "a record's byte count is 2 x characters + 2";
        for (const std::u16string& text : log->Texts()) {
            EXPECT_EQ(text.find(u"secret"), std::u16string::npos) << "a password reached a record";
            EXPECT_EQ(text.find(u"Pa55"), std::u16string::npos) << "a password reached a record";
        }
        mgr->UnInit();
        mgr->Release();
        InstallBuilder(nullptr);
        InstallLog(nullptr);
        builder->Release();
        log->Release();
        centre->Release();
    }
    // Starts a group enumeration, which makes the manager read the group list, and drops the
    // result. Tests that look at cached groups call it first. A failed ASSERT here leaves only
    // this helper; the calling test goes on.
    void LoadGroups()
    {
        uint32_t handle = 0, id = 0;
        ASSERT_EQ(mgr->NextGroupId(&handle, &id), 0u);
        mgr->FindClose(handle);
    }
    JsonValue LastRecord()
    {
        auto records = log->Records();
        // back() on an empty vector is undefined, so a null value stands for "nothing recorded".
        return records.empty() ? JsonValue() : records.back();
    }
    // Checks the fields common to the records. The operate numbers used by the tests are 4 add
    // computer, 5 delete computer, 6 create group, 7 modify group, 8 delete group, 9 add member
    // and 10 remove member. The result is only 0 or 3; the full code is in "error".
    static void ExpectOutcome(const JsonValue& record, uint32_t operate, RESULT64 code)
    {
        EXPECT_EQ(record["operate"], operate);
        EXPECT_EQ(record["operator"], 0);
        EXPECT_EQ(record["result"], code == 0 ? 0 : 3);
        EXPECT_EQ(record["error"].get<uint64_t>(), code);
        uint64_t start = record["starttime"].get<uint64_t>();
        uint64_t end = record["endtime"].get<uint64_t>();
        // FILETIME counts 100 ns steps from 1601, so this bound lies in late 2012. A Unix time in
        // seconds or milliseconds would be far below it.
        EXPECT_GT(start, 130000000000000000ull) << "a FILETIME of this century";
        EXPECT_LE(start, end);
        // One millisecond is 10000 steps of 100 ns, so the remainder is 0 when the clock value was
        // taken in whole milliseconds.
        EXPECT_EQ(start % 10000, 0u) << "milliseconds";
    }

    FakeCentre* centre = nullptr;
    FakeBuilder* builder = nullptr;
    FakeLog* log = nullptr;
    IUINodeMgr* mgr = nullptr;
    // The server's table of computers, read again by the type 16 handler at each request. Changing
    // it does not touch what the manager has cached.
    std::map<std::string, JsonValue> hosts;
};

// The cases fix the parsing rules: no colon or nothing after it gives port 0, "a:b:1" keeps "a:b"
// as the address, and "12x" is read up to the first character that is not a digit, giving 12.
TEST_F(CommandsTest, AddHostSplitsThePortAtTheLastColon)
{
    centre->OnJson(5, JsonValue{{"ErrorCode", 0}, {"id", "H1"}});
    struct Case {
        const char16_t* target;
        const char* ip;
        uint32_t port;
    } cases[] = {
        {u"pc01:5000", "pc01", 5000},
        {u"pc01", "pc01", 0},
        {u"a:b:1", "a:b", 1},
        {u"10.0.0.21:", "10.0.0.21", 0},
        {u"pc01:12x", "pc01", 12},
    };
    for (const Case& c : cases) {
        // Without this the request count below would grow with each case.
        centre->ClearRequests();
        char16_t id[40] = {};
        ASSERT_EQ(mgr->AddHost(c.target, u"Administrator", u"Pa55", id), 0u) << c.ip;
        auto sent = centre->Requests(5);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body["ip"], c.ip);
        EXPECT_EQ(sent[0].body["port"], c.port) << c.ip;
        EXPECT_EQ(sent[0].body["user"], "Administrator");
        EXPECT_EQ(sent[0].body["password"], "Pa55");
        EXPECT_EQ(sent[0].timeout, 300u);
        EXPECT_EQ(Text(id), "H1");
    }
    JsonValue record = LastRecord();
    ExpectOutcome(record, 4, 0);
    EXPECT_EQ(record["mgr_computer_name"], "pc01") << "taken from the new computer's record";
    EXPECT_EQ(record["mgr_computer_ip"], "10.0.0.21");

    char16_t id[40];
    // The name is 120 characters and the port is valid, so the length is the only thing wrong with
    // this target.
    std::u16string tooLong(120, u'x');
    EXPECT_NE(mgr->AddHost(tooLong.append(u":1").c_str(), u"u", u"p", id), 0u)
        << "a target longer than any computer name is refused";
    // Each missing argument has its own code, so these values tell which one was null. The three
    // codes differ only in the upper part.
    EXPECT_EQ(mgr->AddHost(nullptr, u"u", u"p", id), 0x19e0002u);
    EXPECT_EQ(mgr->AddHost(u"pc", nullptr, u"p", id), 0x19f0002u);
    EXPECT_EQ(mgr->AddHost(u"pc", u"u", nullptr, id), 0x1a00002u);
}

// A failed add yields no id to look the computer up by, so the record is built from the typed
// target. A dotted address fills only the address field; other text fills only the name, with the
// port cut off.
TEST_F(CommandsTest, FailedAddHostRecordsTheTargetAsAddressOrName)
{
    RESULT64 refused = MakeResult(0x400, 0x1b);
    centre->On(5, [refused](const JsonValue&) { return Reply{0, Code(refused)}; });
    char16_t id[40] = {};
    EXPECT_EQ(mgr->AddHost(u"192.168.1.20", u"u", u"Pa55", id), refused);
    JsonValue record = LastRecord();
    ExpectOutcome(record, 4, refused);
    EXPECT_EQ(record["mgr_computer_ip"], "192.168.1.20");
    EXPECT_EQ(record["mgr_computer_name"], "");

    EXPECT_EQ(mgr->AddHost(u"pc01:4698", u"u", u"Pa55", id), refused);
    record = LastRecord();
    EXPECT_EQ(record["mgr_computer_name"], "pc01");
    EXPECT_EQ(record["mgr_computer_ip"], "");

    // An accepted reply without an id is still a failure, and its code differs from the one for
    // text that cannot be parsed.
    centre->On(5, [](const JsonValue&) { return Reply{0, u"{\"ErrorCode\":0}"}; });
    EXPECT_EQ(mgr->AddHost(u"pc01", u"u", u"p", id), 0x1c40002u);
    centre->On(5, [](const JsonValue&) { return Reply{0, u"not json"}; });
    EXPECT_EQ(mgr->AddHost(u"pc01", u"u", u"p", id), 0x1c00002u);
    // One record for each of the four calls, so unusable replies are logged just like refusals.
    EXPECT_EQ(log->Records().size(), 4u);
}

TEST_F(CommandsTest, DeleteHostNeedsAnErrorCodeAndUpdatesTheCache)
{
    LoadGroups();
    char16_t member[40];
    uint32_t handle = 0;
    // Reads the member list of group 2 into the cache, so that there is an entry for the deletion
    // to remove.
    ASSERT_EQ(mgr->FindFirstGroupHost(2, member, &handle), 0u);
    mgr->FindClose(handle);

    NETHOSTID id{};
    SetText(id.id, "H1");
    // Valid JSON without the code, followed by text that does not parse. The two cases return
    // different results, and neither is taken as a deletion.
    centre->On(22, [](const JsonValue&) { return Reply{0, u"{}"}; });
    EXPECT_EQ(mgr->DeleteHost(id), 0x1fb0001u) << "only this command needs the code";
    centre->On(22, [](const JsonValue&) { return Reply{0, u"]["}; });
    EXPECT_EQ(mgr->DeleteHost(id), 0x1fa0002u);
    centre->OnJson(22, JsonValue{{"ErrorCode", 0}});
    ASSERT_EQ(mgr->DeleteHost(id), 0u);
    auto sent = centre->Requests(22);
    EXPECT_EQ(sent.back().body["HostId"], "H1");
    EXPECT_EQ(sent.back().timeout, 60u);
    JsonValue record = LastRecord();
    ExpectOutcome(record, 5, 0);
    EXPECT_EQ(record["mgr_computer_name"], "pc01");
    EXPECT_EQ(record["mgr_computer_ip"], "10.0.0.21");

    // The scripted server would still list H1 for this group, so an empty result shows that the
    // cached list was changed and not fetched again.
    RESULT64 first = mgr->FindFirstGroupHost(2, member, &handle);
    EXPECT_EQ(first, 0x820075u) << "the deleted computer left the cached member list";
    mgr->FindClose(handle);
}

TEST_F(CommandsTest, CreateGroupSendsTheRuleFieldsAndTakesTheServersName)
{
    LoadGroups();
    // The reply's name differs from the "Lab" that was sent, which makes it visible whose name
    // ends up in the structure, the record and the cache.
    centre->OnJson(9, JsonValue{{"ErrorCode", 0}, {"GroupId", 11}, {"CreateTime", 133111111111111111ull},
                                {"Name", "Lab (1)"}});
    _Group_Data g{};
    g.type = 12;
    SetText(g.Name, "Lab");
    SetText(g.Describe, "the lab");
    SetText(g.StartIP, "10.0.0.1");
    SetText(g.EndIP, "10.0.0.50");
    g.OSType = 13;
    ASSERT_EQ(mgr->CreateGroup(&g), 0u);
    auto sent = centre->Requests(9);
    ASSERT_EQ(sent.size(), 1u);
    // Type 12 carries both the address range and the system type. Whole bodies are compared, so an
    // extra field fails the test as well as a missing one.
    JsonValue expected = {{"name", "Lab"}, {"type", 12}, {"Describe", "the lab"}, {"StartIP", "10.0.0.1"},
                          {"EndIP", "10.0.0.50"}, {"OSType", 13}};
    EXPECT_EQ(sent[0].body, expected);
    EXPECT_EQ(sent[0].capacity, 1024u);
    // The structure is both input and output: the id, creation time and final name are written
    // back into it.
    EXPECT_EQ(g.id, 11u);
    EXPECT_EQ(g.CreateTime, 133111111111111111ull);
    EXPECT_EQ(Text(g.Name), "Lab (1)");
    JsonValue record = LastRecord();
    ExpectOutcome(record, 6, 0);
    EXPECT_EQ(record["group_name"], "Lab (1)");
    EXPECT_EQ(record["group_type"], 12);
    EXPECT_EQ(record["group_ip_start"], "10.0.0.1");
    EXPECT_EQ(record["group_ip_end"], "10.0.0.50");
    EXPECT_EQ(record["group_os_type"], 13);

    _Group_Data cached{};
    // Group 11 is not in the scripted group list, so reading the list again could not produce it.
    ASSERT_EQ(mgr->GetGroupInfo(11, &cached), 0u) << "the new group is in the cache";
    EXPECT_EQ(Text(cached.Name), "Lab (1)");

    // A plain group sends no rule fields.
    _Group_Data plain{};
    plain.type = 2;
    SetText(plain.Name, "P");
    mgr->CreateGroup(&plain);
    // The empty description is sent all the same; only the range and system type fields are left
    // out.
    EXPECT_EQ(centre->Requests(9).back().body, (JsonValue{{"name", "P"}, {"type", 2}, {"Describe", ""}}));
}

// A range that ends before it starts is caught in the manager, so the server sees no request, yet
// the attempt is recorded with its code.
TEST_F(CommandsTest, CreateGroupRefusesAReversedRangeWithoutSendingAndStillRecords)
{
    _Group_Data g{};
    g.type = 8;
    SetText(g.Name, "Backwards");
    SetText(g.StartIP, "10.0.0.9");
    SetText(g.EndIP, "10.0.0.1");
    EXPECT_EQ(mgr->CreateGroup(&g), 0x3fb0077u);
    EXPECT_EQ(centre->CountOf(9), 0u);
    JsonValue record = LastRecord();
    ExpectOutcome(record, 6, 0x3fb0077);
    EXPECT_EQ(record["group_name"], "Backwards");

    // The structure still holds the reversed range, but type 2 has no range rule, so the request
    // now goes out.
    g.type = 2;
    centre->On(9, [](const JsonValue&) { return Reply{0, u"garbage"}; });
    EXPECT_EQ(mgr->CreateGroup(&g), 0x2e70002u);
    // From here each reply adds one field, so each call gets one check further: first the creation
    // time is missing, then the name. Each gap has its own code.
    centre->OnJson(9, JsonValue{{"ErrorCode", 0}, {"GroupId", 4}});
    EXPECT_EQ(mgr->CreateGroup(&g), 0x2e90002u);
    centre->OnJson(9, JsonValue{{"ErrorCode", 0}, {"GroupId", 4}, {"CreateTime", 1}});
    EXPECT_EQ(mgr->CreateGroup(&g), 0x2ec0002u);
    RESULT64 taken = MakeResult(0x2d0, 0x55);
    centre->On(9, [taken](const JsonValue&) { return Reply{0, Code(taken)}; });
    EXPECT_EQ(mgr->CreateGroup(&g), taken);
    ExpectOutcome(LastRecord(), 6, taken);
}

TEST_F(CommandsTest, GroupMembersAreAddedAndRemovedWithRecords)
{
    LoadGroups();
    centre->OnJson(10, JsonValue{{"ErrorCode", 0}});
    centre->OnJson(11, JsonValue{{"ErrorCode", 0}});
    hosts["H2"] = HostObject("H2", "10.0.0.22", 11, 0, "pc02");
    uint32_t group = 2;
    // Reads the members of the group through the manager's iteration. The first call already
    // yields an id, hence the do-while, and the handle is closed even when that call fails.
    auto members = [&]() {
        std::vector<std::string> out;
        char16_t id[40];
        uint32_t handle = 0;
        if (mgr->FindFirstGroupHost(group, id, &handle) == 0) {
            do {
                out.push_back(Text(id));
            } while (mgr->FindNextGroupHost(handle, id) == 0);
        }
        mgr->FindClose(handle);
        return out;
    };
    EXPECT_EQ(members(), std::vector<std::string>{"H1"});
    // The server's list keeps naming only H1, so H2 can appear in the next check only if the
    // manager added it to its cached list.
    ASSERT_EQ(mgr->AddGroupMember(u"H2", &group), 0u);
    EXPECT_EQ(centre->Requests(10).back().body, (JsonValue{{"HOSTID", "H2"}, {"GroupId", 2}}));
    EXPECT_EQ(members(), (std::vector<std::string>{"H1", "H2"}));
    JsonValue record = LastRecord();
    ExpectOutcome(record, 9, 0);
    EXPECT_EQ(record["group_name"], "plain");
    EXPECT_EQ(record["computer_name_in_group"], "pc02");
    EXPECT_EQ(record["computer_ip_in_group"], "10.0.0.22");

    ASSERT_EQ(mgr->RemoveGroupMember(u"H1", &group), 0u);
    EXPECT_EQ(members(), std::vector<std::string>{"H2"});
    ExpectOutcome(LastRecord(), 10, 0);
    EXPECT_EQ(LastRecord()["computer_name_in_group"], "pc01");

    RESULT64 refused = MakeResult(0x48, 0x2d);
    centre->On(11, [refused](const JsonValue&) { return Reply{0, Code(refused)}; });
    EXPECT_EQ(mgr->RemoveGroupMember(u"H2", &group), refused);
    EXPECT_EQ(members(), std::vector<std::string>{"H2"}) << "a refused command leaves the cache";
    ExpectOutcome(LastRecord(), 10, refused);

    // A reply that is not JSON carries no "ErrorCode" and so counts as accepted.
    centre->On(11, [](const JsonValue&) { return Reply{0, u"?"}; });
    EXPECT_EQ(mgr->RemoveGroupMember(u"H2", &group), 0u);
    // The list is empty although the server still names H1: the accepted removal was applied to
    // the cached list.
    EXPECT_TRUE(members().empty());
}

// Group 2 starts as a plain group and becomes a range group, so old and new values differ in name,
// type and addresses and a mix-up in the record would show.
TEST_F(CommandsTest, ModifyGroupSendsTheMaskedFieldsAndFollowsTheReply)
{
    LoadGroups();
    _Group_Data g{};
    g.id = 2;
    g.type = 8;
    SetText(g.Name, "renamed");
    SetText(g.Describe, "new words");
    SetText(g.StartIP, "10.0.0.1");
    SetText(g.EndIP, "10.0.0.30");
    size_t records = log->Records().size();
    // With no bit set there is nothing to change, so the call succeeds without a request or a
    // record.
    EXPECT_EQ(mgr->ModifyGroup(&g, 0), 0u);
    EXPECT_EQ(centre->CountOf(17), 0u);
    EXPECT_EQ(log->Records().size(), records) << "mask 0 writes no record";

    RESULT64 refused = MakeResult(0x509, 0x2);
    centre->On(17, [refused](const JsonValue&) { return Reply{0, Code(refused)}; });
    EXPECT_EQ(mgr->ModifyGroup(&g, 0x1), refused);
    _Group_Data cached{};
    ASSERT_EQ(mgr->GetGroupInfo(2, &cached), 0u);
    EXPECT_EQ(Text(cached.Name), "plain") << "a refused change leaves the cached group";

    // The reply carries the whole changed group, and the cached copy is expected to match it.
    JsonValue changed = GroupObject(2, 8, "renamed", 0, "10.0.0.1", "10.0.0.30");
    changed["ErrorCode"] = 0;
    centre->OnJson(17, changed);
    // The four bits add up to the mask 15 expected below. The call with 0x8 alone further down
    // shows that this bit covers the address range.
    ASSERT_EQ(mgr->ModifyGroup(&g, 0x1 | 0x2 | 0x4 | 0x8), 0u);
    JsonValue sent = centre->Requests(17).back().body;
    // The keys are not those of the create request: here it is "ID", "describe", "IpStart" and
    // "IpEnd", there "Describe", "StartIP" and "EndIP".
    JsonValue expected = {{"ID", 2}, {"mask", 15}, {"name", "renamed"}, {"describe", "new words"},
                          {"type", 8}, {"IpStart", "10.0.0.1"}, {"IpEnd", "10.0.0.30"}};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(centre->Requests(17).back().capacity, 2048u);
    JsonValue record = LastRecord();
    ExpectOutcome(record, 7, 0);
    EXPECT_EQ(record["group_modify_type"], 15);
    EXPECT_EQ(record["group_modify_old_name"], "plain");
    EXPECT_EQ(record["group_modify_new_name"], "renamed");
    EXPECT_EQ(record["group_modify_old_type"], 2);
    EXPECT_EQ(record["group_modify_new_type"], 8);
    // Old values describe the group before the change. It had no range, so its start address is
    // empty.
    EXPECT_EQ(record["group_modify_old_ip_start"], "");
    EXPECT_EQ(record["group_modify_new_ip_end"], "10.0.0.30");
    // The mask did not include the system type, so the record has no field for it.
    EXPECT_FALSE(record.contains("group_modify_old_os_type"));
    ASSERT_EQ(mgr->GetGroupInfo(2, &cached), 0u);
    EXPECT_EQ(Text(cached.Name), "renamed");
    EXPECT_EQ(cached.type, 8u);

    SetText(g.StartIP, "10.0.0.40");
    size_t sends = centre->CountOf(17);
    EXPECT_EQ(mgr->ModifyGroup(&g, 0x8), 0x3fb0077u);
    EXPECT_EQ(centre->CountOf(17), sends);
    ExpectOutcome(LastRecord(), 7, 0x3fb0077);

    centre->On(17, [](const JsonValue&) { return Reply{0, u"{"}; });
    EXPECT_EQ(mgr->ModifyGroup(&g, 0x10), 0x39a0002u);
}

// After a successful deletion the group can no longer be looked up, so the name for the record has
// to be fetched before that.
TEST_F(CommandsTest, DeleteGroupRecordsTheNameReadFirst)
{
    LoadGroups();
    centre->On(25, [](const JsonValue&) { return Reply{0, u"x"}; });
    // An unreadable reply fails the command, unlike RemoveGroupMember, which accepts one.
    EXPECT_EQ(mgr->DeleteGroup(2), 0x3ba0002u);
    centre->OnJson(25, JsonValue{{"ErrorCode", 0}});
    ASSERT_EQ(mgr->DeleteGroup(2), 0u);
    EXPECT_EQ(centre->Requests(25).back().body, (JsonValue{{"GroupId", 2}}));
    JsonValue record = LastRecord();
    ExpectOutcome(record, 8, 0);
    EXPECT_EQ(record["group_name"], "plain");
    _Group_Data cached{};
    // The scripted list still contains group 2, so "not found" comes from the cache.
    EXPECT_EQ(mgr->GetGroupInfo(2, &cached), 0x520075u);
}

TEST_F(CommandsTest, AccountAndPasswordChangesWriteNoRecord)
{
    _HOST_INFO_DATA host{};
    // Puts H1 into the cache with netstate 0 before the server's table changes on the next line.
    // Without this first read the later check would prove nothing.
    ASSERT_EQ(mgr->GetHostInfo(u"H1", &host), 0u);
    hosts["H1"]["netstate"] = 1;
    centre->OnJson(29, JsonValue{{"ErrorCode", 0}});
    ASSERT_EQ(mgr->SetHostAccount(u"H1", u"backup", u"Pa55"), 0u);
    EXPECT_EQ(centre->Requests(29).back().body,
              (JsonValue{{"HostId", "H1"}, {"UserName", "backup"}, {"Password", "Pa55"}}));
    ASSERT_EQ(mgr->GetHostInfo(u"H1", &host), 0u);
    EXPECT_EQ(host.netstate, 1u) << "the cached computer was read again";
    centre->On(29, [](const JsonValue&) { return Reply{0, u"-"}; });
    EXPECT_EQ(mgr->SetHostAccount(u"H1", u"backup", u"Pa55"), 0x4520002u);

    RESULT64 mismatch = MakeResult(0x13c, 0x1c);
    centre->On(20, [mismatch](const JsonValue&) { return Reply{0, Code(mismatch)}; });
    EXPECT_EQ(mgr->ChangePassword(u"old", u"Pa55"), mismatch);
    centre->OnJson(20, JsonValue{{"ErrorCode", 0}});
    EXPECT_EQ(mgr->ChangePassword(u"old", u"Pa55"), 0u);
    EXPECT_EQ(centre->Requests(20).back().body, (JsonValue{{"OldPassword", "old"}, {"NewPassword", "Pa55"}}));
    centre->On(20, [](const JsonValue&) { return Reply{0, u"nope"}; });
    EXPECT_EQ(mgr->ChangePassword(u"old", u"Pa55"), 0x1850002u);
    EXPECT_EQ(mgr->ChangePassword(nullptr, u"n"), 0x1740002u);
    EXPECT_EQ(mgr->ChangePassword(u"o", nullptr), 0x1750002u);
    // Covers successful, refused, unreadable and null-argument calls alike.
    EXPECT_TRUE(log->Records().empty());
}

}  // namespace
