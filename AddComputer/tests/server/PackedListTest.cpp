// The packed member list against the JSON list of the same group on a real "HVK.DB": the
// same members in the same order with the same fields, the same codes for a refused list,
// and the whole list or its size.
#include "ServerFixture.h"

#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DbTestSupport.h"
#include "hvktest/Waiting.h"
#include "KstString.h"
#include "common/HostListPack.h"
#include "common/NodeMsg.h"
#include "hvkos/DataFolder.h"
#include "server/AccountFormMemo.h"
#include "server/ServerUtil.h"

namespace {

constexpr uint32_t kPacked = NODEMSG_LIST_GROUP_HOSTS_PACKED;

class PackedListTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        LoginConsole(1);
    }
    // Writes raw bytes into a column of a stored computer, as an older service or a
    // damaged file may hold them (the store binds only UTF-8 texts).
    void WriteRaw(const std::u16string& hostId, const char* column, const std::string& bytes)
    {
        sqlite3* db = OpenStoreFile();
        ASSERT_NE(db, nullptr);
        std::string sql = std::string("update Station set ") + column + " = cast(? as text) where HOSTID = ?";
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
        sqlite3_bind_blob(st, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        std::string id = Utf16ToUtf8(hostId);
        sqlite3_bind_text(st, 2, id.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        EXPECT_EQ(sqlite3_changes(db), 1);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    JsonValue GroupRequest(uint32_t group)
    {
        JsonValue request = JsonValue::object();
        request["GroupId"] = group;
        return request;
    }
    RESULT64 ReadPacked(uint32_t group, PackedHostList& list)
    {
        CallResult r = Call(1, kPacked, GroupRequest(group), 1 << 20);
        EXPECT_EQ(r.result, 0u);
        return ReadPackedHostList(reinterpret_cast<const uint8_t*>(r.data.data()), r.data.size(), list);
    }
};

std::u16string FieldOf(const char16_t* field, size_t width)
{
    size_t n = 0;
    while (n < width && field[n] != 0)
        ++n;
    return std::u16string(field, n);
}

// Every group kind, members in the JSON list's order: a name that is not UTF-8, empty
// texts, texts longer than the console's fields, a connected computer and offline ones.
TEST_F(PackedListTest, ThePackedListHoldsTheJsonListsMembersAndFields)
{
    StoreHost(u"h1", u"10.1.0.1", 6);
    StoreHost(u"h2", u"10.1.0.2", 6, 2, u"");
    StoreHost(u"h3", u"10.1.0.3", 9);
    StoreHost(u"h4", u"10.1.0.4", 9, 0, u"13.0.1.2.3.4.5.6.7.8.9.10");
    WriteRaw(u"h2", "ComputerName", std::string("PC\xff\xfe-\xc3", 6));
    WriteRaw(u"h2", "UserName", "");
    WriteRaw(u"h2", "NetMac", "");
    WriteRaw(u"h3", "ComputerName", std::string(200, 'x') + "\xe4\xb8\xad");
    Connect(7, u"h3");  // the only one with a connection: the others are listed offline
    CallResult plain = Call(1, 9, J(R"({"name":"plain","type":2,"Describe":"","OSType":0,"StartIP":"","EndIP":""})"));
    uint32_t plainId = 0;
    ASSERT_TRUE(JsonMemberUInt(plain.doc, u"GroupId", plainId));
    for (const char16_t* id : {u"h4", u"h1"}) {
        JsonValue member = JsonValue::object();
        member["HOSTID"] = JsonFromWide(id);
        member["GroupId"] = plainId;
        ASSERT_EQ(ErrorCode(Call(1, 10, member)), 0u);
    }
    CallResult rule = Call(1, 9, J(R"({"name":"os9","type":4,"Describe":"","OSType":9,"StartIP":"","EndIP":""})"));
    uint32_t ruleId = 0;
    ASSERT_TRUE(JsonMemberUInt(rule.doc, u"GroupId", ruleId));

    struct Case {
        const char* name;
        uint32_t group;
        uint32_t shape;
        size_t members;
    };
    const Case cases[] = {
        {"default", 0, HOSTLIST_SHAPE_HOSTS, 4},
        {"plain", plainId, HOSTLIST_SHAPE_IDS, 2},
        {"rule", ruleId, HOSTLIST_SHAPE_IDS, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonValue request = GroupRequest(c.group);
        const JsonValue json = FetchList(1, 14, &request, 15)["Hosts"];
        ASSERT_EQ(json.size(), c.members);
        PackedHostList list;
        ASSERT_EQ(ReadPacked(c.group, list), 0u);
        EXPECT_EQ(list.code, 0u);
        EXPECT_EQ(list.shape, c.shape);
        ASSERT_EQ(list.members.size(), json.size());
        for (size_t i = 0; i < json.size(); ++i) {
            const JsonValue& o = json[i];
            const PackedHostMember& m = list.members[i];
            SCOPED_TRACE(o.dump());
            EXPECT_EQ(Utf16ToUtf8(m.id), o["HOSTID"].get<std::string>());
            EXPECT_EQ(m.hasRecord, c.shape == HOSTLIST_SHAPE_HOSTS);
            if (!m.hasRecord)
                continue;
            const _HOST_INFO_DATA& r = m.record;
            // Each text as the console's field holds the JSON text: cut to its width.
            const struct {
                const char* key;
                const char16_t* field;
                size_t width;
            } texts[] = {
                {"HOSTID", r.HOSTID, 40},    {"IP", r.IP, 18},           {"ComputerName", r.ComputerName, 127},
                {"UserName", r.UserName, 128}, {"UserKey", r.UserKey, 128}, {"NetMac", r.NetMac, 18},
                {"KVVersion", r.KVVersion, 18},
            };
            for (const auto& t : texts)
                EXPECT_EQ(FieldOf(t.field, t.width),
                          Utf8ToUtf16(o[t.key].get<std::string>()).substr(0, t.width - 1))
                    << t.key;
            EXPECT_EQ(r.OSVersion, o["OSVersion"].get<uint32_t>());
            EXPECT_EQ(r.netstate, o["netstate"].get<uint32_t>());
            EXPECT_EQ(r.UserType, o["UserType"].get<uint32_t>());
            EXPECT_EQ(r.KVReleaseVersion, o["KVReleaseVersion"].get<uint32_t>());
            EXPECT_EQ(r.inputport, o["inputport"].get<uint32_t>());
        }
    }
    // What the fields hold, beside their agreement with the JSON list.
    PackedHostList all;
    ASSERT_EQ(ReadPacked(0, all), 0u);
    ASSERT_EQ(all.members.size(), 4u);
    EXPECT_EQ(FieldOf(all.members[1].record.ComputerName, 127), u"PC\xfffd\xfffd-\xfffd");
    EXPECT_EQ(FieldOf(all.members[1].record.UserName, 128), u"");
    EXPECT_EQ(FieldOf(all.members[1].record.UserKey, 128), u"") << "consoles get no password";
    EXPECT_EQ(all.members[1].record.netstate, 2u);
    EXPECT_EQ(all.members[0].record.netstate, 4u) << "stored ready, but not connected";
    EXPECT_EQ(all.members[2].record.netstate, 0u);
    EXPECT_EQ(FieldOf(all.members[2].record.ComputerName, 127).size(), 126u);
}

// A refused list answers the JSON list's code, in the packed header; a request without a
// group id or from a connection without a console login is refused as every list is.
TEST_F(PackedListTest, RefusalsCarryTheJsonListsCodes)
{
    CallResult plain = Call(1, 9, J(R"({"name":"empty","type":2,"Describe":"","OSType":0,"StartIP":"","EndIP":""})"));
    uint32_t emptyId = 0;
    ASSERT_TRUE(JsonMemberUInt(plain.doc, u"GroupId", emptyId));
    for (uint32_t group : {0u, emptyId, 4242u}) {
        SCOPED_TRACE(group);
        RESULT64 jsonCode = ErrorCode(Call(1, 14, GroupRequest(group)));
        EXPECT_NE(jsonCode, 0u);
        PackedHostList list;
        ASSERT_EQ(ReadPacked(group, list), 0u);
        EXPECT_EQ(list.code, jsonCode);
        EXPECT_TRUE(list.members.empty());
    }
    PackedHostList list;
    CallResult noId = Call(1, kPacked, J("{}"));
    ASSERT_EQ(ReadPackedHostList(reinterpret_cast<const uint8_t*>(noId.data.data()), noId.data.size(), list), 0u);
    EXPECT_EQ(list.code, ErrorCode(Call(1, 14, J("{}"))));
    EXPECT_EQ(Call(1, kPacked, nullptr).result, 0x3fa002du) << "no request text";
    Connect(2, u"{manager}other");
    EXPECT_EQ(ErrorCode(Call(2, kPacked, GroupRequest(0))), NODE_E_NOT_LOGGED_IN);
}

// The whole list or its size: a reply room too small answers the size and writes nothing;
// that size takes the list.
TEST_F(PackedListTest, ARoomTooSmallAnswersTheListsSize)
{
    for (int i = 0; i < 30; ++i)
        StoreHost(u"pc" + Utf8ToUtf16(std::to_string(i)), u"10.2.0." + Utf8ToUtf16(std::to_string(i + 1)), 6);
    CallResult small = Call(1, kPacked, GroupRequest(0), 256);
    EXPECT_EQ(ResultKind(small.result), KIND_BUFFER_TOO_SMALL);
    ASSERT_GT(small.bytes, 256u);
    EXPECT_EQ(small.data.size(), 0u) << "nothing written";
    CallResult exact = Call(1, kPacked, GroupRequest(0), small.bytes);
    ASSERT_EQ(exact.result, 0u);
    EXPECT_EQ(exact.data.size(), small.bytes);
    PackedHostList list;
    ASSERT_EQ(ReadPackedHostList(reinterpret_cast<const uint8_t*>(exact.data.data()), exact.data.size(), list), 0u);
    EXPECT_EQ(list.members.size(), 30u);
}

// The lists of several groups in one reply: each group's part is, byte for byte, what the
// single-group form answers for it (members, no members, a group that is not there); a
// request refused whole carries its code in the single form; a room too small gets the size.
TEST_F(PackedListTest, SeveralGroupsListsInOneReplyAreEachGroupsOwnList)
{
    constexpr uint32_t kMany = NODEMSG_LIST_GROUPS_HOSTS_PACKED;
    std::vector<uint32_t> groups;
    for (int g = 0; g < 3; ++g) {
        const std::string create = R"({"name":"plain )" + std::to_string(g) +
                                   R"(","type":2,"Describe":"","OSType":0,"StartIP":"","EndIP":""})";
        CallResult made = Call(1, 9, J(create.c_str()));
        uint32_t id = 0;
        ASSERT_TRUE(JsonMemberUInt(made.doc, u"GroupId", id));
        groups.push_back(id);
    }
    for (int i = 0; i < 12; ++i) {
        const std::u16string host = u"pc" + Utf8ToUtf16(std::to_string(i));
        StoreHost(host, u"10.3.0." + Utf8ToUtf16(std::to_string(i + 1)), 6);
        if (i % 3 != 2) {  // the last group stays empty
            JsonValue add = JsonValue::object();
            add["HOSTID"] = Utf16ToUtf8(host);
            add["GroupId"] = groups[i % 3];
            ASSERT_EQ(ErrorCode(Call(1, 10, add)), 0u);
        }
    }
    std::vector<uint32_t> asked = {groups[0], 0, groups[2], 4242, groups[1]};
    JsonValue request = JsonValue::object();
    request["GroupIds"] = asked;
    CallResult small = Call(1, kMany, request, 64);
    EXPECT_EQ(ResultKind(small.result), KIND_BUFFER_TOO_SMALL);
    ASSERT_GT(small.bytes, 64u);
    CallResult all = Call(1, kMany, request, small.bytes);
    ASSERT_EQ(all.result, 0u);
    EXPECT_EQ(all.data.size(), small.bytes);
    std::vector<std::pair<uint32_t, std::string>> parts;
    RESULT64 code = 1;
    ASSERT_EQ(ReadPackedGroupLists(reinterpret_cast<const uint8_t*>(all.data.data()), all.data.size(), code,
                                   [&parts](uint32_t id, const uint8_t* list, size_t bytes) {
                                       parts.emplace_back(id, std::string(reinterpret_cast<const char*>(list), bytes));
                                   }),
              0u);
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(parts.size(), asked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(asked[i]);
        EXPECT_EQ(parts[i].first, asked[i]);
        EXPECT_EQ(parts[i].second, Call(1, kPacked, GroupRequest(asked[i]), 1 << 20).data);
    }
    PackedHostList first;
    ASSERT_EQ(ReadPackedHostList(reinterpret_cast<const uint8_t*>(parts[0].second.data()), parts[0].second.size(),
                                 first),
              0u);
    EXPECT_EQ(first.members.size(), 4u);

    // Refused whole: no ids, ids that are no group ids, more ids than one request may name.
    JsonValue tooMany = JsonValue::object();
    tooMany["GroupIds"] = std::vector<uint32_t>(HOSTLISTS_MAX_GROUPS + 1, 0);
    const struct {
        const char* name;
        JsonValue request;
    } refusals[] = {
        {"no ids", J("{}")},
        {"not a list", J(R"({"GroupIds":7})")},
        {"a text among the ids", J(R"({"GroupIds":[1,"2"]})")},
        {"a negative id", J(R"({"GroupIds":[-1]})")},
        {"too many", tooMany},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        CallResult refused = Call(1, kMany, c.request, 1 << 20);
        ASSERT_EQ(refused.result, 0u);
        RESULT64 whole = 0;
        size_t seen = 0;
        ASSERT_EQ(ReadPackedGroupLists(reinterpret_cast<const uint8_t*>(refused.data.data()), refused.data.size(),
                                       whole, [&seen](uint32_t, const uint8_t*, size_t) { ++seen; }),
                  0u);
        EXPECT_NE(whole, 0u);
        EXPECT_EQ(seen, 0u);
    }
    EXPECT_EQ(Call(1, kMany, nullptr).result, 0x3fb002du) << "no request text";
    Connect(2, u"{manager}other");
    EXPECT_EQ(ErrorCode(Call(2, kMany, request)), NODE_E_NOT_LOGGED_IN);
}

// A request that names a group twice is refused whole, before any list is read: each name
// would copy the group's whole list into the answer again (one group of 20,000 computers
// named 13 times in 106 bytes made 33 MB). Ids each named once are answered, up to the most
// one request may name.
TEST_F(PackedListTest, SeveralGroupsListsRefusedWholeWhenAGroupIsNamedTwice)
{
    constexpr uint32_t kMany = NODEMSG_LIST_GROUPS_HOSTS_PACKED;
    constexpr RESULT64 kRepeated = 0x37b0002;
    for (int i = 0; i < 20; ++i)
        StoreHost(u"pc" + Utf8ToUtf16(std::to_string(i)), u"10.4.0." + Utf8ToUtf16(std::to_string(i + 1)), 6);
    // Ids that are no group are answered with their own refusal: distinct all the same.
    std::vector<uint32_t> farApart = {0};
    for (uint32_t id = 1000; farApart.size() < HOSTLISTS_MAX_GROUPS - 1; ++id)
        farApart.push_back(id);
    std::vector<uint32_t> distinct = farApart;
    farApart.push_back(0);
    distinct.push_back(999);
    const struct {
        const char* name;
        std::vector<uint32_t> ids;
        bool answered;
    } cases[] = {
        {"the default group 13 times", std::vector<uint32_t>(13, 0), false},
        {"repeated adjacent", {1000, 0, 0, 1001}, false},
        {"repeated far apart, the first and the last of the most", farApart, false},
        {"a group not there, twice", {4242, 7, 4242}, false},
        {"one id", {0}, true},
        {"all distinct, the most one request may name", distinct, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JsonValue request = JsonValue::object();
        request["GroupIds"] = c.ids;
        CallResult reply = Call(1, kMany, request, 1 << 22);
        ASSERT_EQ(reply.result, 0u);
        RESULT64 whole = 1;
        std::vector<uint32_t> seen;
        ASSERT_EQ(ReadPackedGroupLists(reinterpret_cast<const uint8_t*>(reply.data.data()), reply.data.size(), whole,
                                       [&seen](uint32_t id, const uint8_t*, size_t) { seen.push_back(id); }),
                  0u);
        if (c.answered) {
            EXPECT_EQ(whole, 0u);
            EXPECT_EQ(seen, c.ids);
        } else {
            EXPECT_EQ(whole, kRepeated);
            EXPECT_TRUE(seen.empty());
            EXPECT_LT(reply.data.size(), 64u) << "the refusal carries no list";
        }
    }
}

}  // namespace

namespace {

// The members of a list as compared: id, and for a host record its name and shown state.
std::vector<std::string> MembersOf(const JsonValue& hosts)
{
    std::vector<std::string> out;
    for (const JsonValue& o : hosts) {
        std::string line = o["HOSTID"].get<std::string>();
        if (o.contains("OSVersion"))
            line += " " + o["ComputerName"].get<std::string>() + " " + std::to_string(o["netstate"].get<uint32_t>());
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> MembersOf(const PackedHostList& list)
{
    std::vector<std::string> out;
    for (const PackedHostMember& m : list.members) {
        std::string line = Utf16ToUtf8(m.id);
        if (m.hasRecord)
            line += " " + Utf16ToUtf8(FieldOf(m.record.ComputerName, 127)) + " " + std::to_string(m.record.netstate);
        out.push_back(line);
    }
    return out;
}

}  // namespace

// The kept packed list of a group is built anew after every change that reaches its rows or
// their shown states: each change below is followed by both lists of every group, and the
// packed one (asked twice, so that the second is the kept one) holds what the JSON list,
// read afresh every time, holds.
TEST_F(PackedListTest, AKeptListFollowsEveryChangeOfItsGroupAndMembers)
{
    StoreHost(u"h1", u"10.3.0.1", 6);
    StoreHost(u"h2", u"10.3.0.2", 6);
    StoreHost(u"h3", u"10.3.0.3", 9);
    uint32_t plainId = 0, ruleId = 0;
    ASSERT_TRUE(JsonMemberUInt(Call(1, 9, J(R"({"name":"plain","type":2,"Describe":""})")).doc, u"GroupId", plainId));
    ASSERT_TRUE(JsonMemberUInt(
        Call(1, 9, J(R"({"name":"range","type":8,"Describe":"","StartIP":"10.3.0.1","EndIP":"10.3.0.2"})")).doc,
        u"GroupId", ruleId));
    auto member = [&](uint32_t type, const char* host) {
        JsonValue m = JsonValue::object();
        m["HOSTID"] = host;
        m["GroupId"] = plainId;
        EXPECT_EQ(ErrorCode(Call(1, type, m)), 0u);
    };
    member(10, "h1");

    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"nothing yet", [] {}},
        {"a member added", [&] { member(10, "h3"); }},
        {"a member removed", [&] { member(11, "h1"); }},
        {"a computer stored", [&] { StoreHost(u"h4", u"10.3.0.2", 9); }},
        {"a computer renamed", [&] { ASSERT_EQ(m_db->SetComputerName(u"h2", u"RENAMED"), 0u); }},
        {"a stored state changed", [&] { ASSERT_EQ(m_db->SetNetState(u"h3", 2), 0u); }},
        {"a computer connected", [&] { Connect(7, u"h1"); }},
        {"a computer disconnected", [&] { Disconnect(7, u"h1"); }},
        {"a rule's range changed",
         [&] {
             JsonValue modify = JsonValue::object();
             modify["ID"] = ruleId;
             modify["mask"] = 8;
             modify["IpStart"] = "10.3.0.2";
             modify["IpEnd"] = "10.3.0.3";
             EXPECT_EQ(ErrorCode(Call(1, 17, modify)), 0u);
         }},
        {"a computer deleted",
         [&] { EXPECT_EQ(ErrorCode(Call(1, NODEMSG_DELETE_HOST, J(R"({"HostId":"h4"})"))), 0u); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.apply();
        for (uint32_t group : {0u, plainId, ruleId}) {
            SCOPED_TRACE(group);
            JsonValue request = GroupRequest(group);
            const std::vector<std::string> json = MembersOf(FetchList(1, 14, &request, 15)["Hosts"]);
            for (int ask = 0; ask < 2; ++ask) {
                PackedHostList list;
                ASSERT_EQ(ReadPacked(group, list), 0u);
                EXPECT_EQ(MembersOf(list), json) << "ask " << ask;
            }
        }
    }
}

// Every computer of a site checks in every few minutes, and each check-in writes its
// hardware: a round of check-ins that changes nothing a list shows keeps the kept list (a
// repeat costs a copy), while a check-in that changes a listed field builds it anew.
TEST_F(PackedListTest, CheckInsKeepTheKeptListUnlessTheyChangeAListedField)
{
    constexpr int kComputers = 40;
    auto idOf = [](int i) { return u"SITE" + Utf8ToUtf16(std::to_string(i)); };
    auto addressOf = [](int i) { return u"10.4.0." + Utf8ToUtf16(std::to_string(i + 1)); };
    auto checkInOf = [&](int i) {
        JsonValue c = J(R"({"KVRv":7,"KVVersion":"13.0","MemorySize":"7.75G","CPUs":{"Cpu A":4}})");
        c["hostId"] = JsonFromWide(idOf(i));
        c["KVHDID"] = JsonFromWide(u"HD-" + idOf(i));
        c["ComputerName"] = JsonFromWide(u"PC-" + idOf(i));
        return c;
    };
    for (int i = 0; i < kComputers; ++i) {
        StoreHost(idOf(i), addressOf(i), 11);
        Connect(100 + i, idOf(i));
        m_center->SetKey(100 + i, Fingerprint('a'), PEERKEY_PINNED);
        m_center->SetAddress(100 + i, addressOf(i));
    }
    auto checkIn = [&](int i, const JsonValue& request) {
        CallResult r = Call(100 + i, NODEMSG_CHECK_AUTH, request);
        EXPECT_EQ(ErrorCode(r), 0u) << Utf16ToUtf8(r.raw);
    };
    auto kept = [&] {
        std::shared_ptr<const CPackedGroupList> list;
        EXPECT_EQ(m_server->GroupMgr().PackedGroupHosts(0, list), 0u);
        return list;
    };
    for (int i = 0; i < kComputers; ++i)
        checkIn(i, checkInOf(i));
    const auto first = kept();
    ASSERT_TRUE(first);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < kComputers; ++i) {
            checkIn(i, checkInOf(i));
            PackedHostList list;
            ASSERT_EQ(ReadPacked(0, list), 0u);
            ASSERT_EQ(list.members.size(), static_cast<size_t>(kComputers));
        }
        EXPECT_EQ(kept().get(), first.get()) << "a check-in that changed nothing listed built the list anew";
    }

    // Each of these changes a field the list carries: the next question builds anew and
    // shows it.
    struct Change {
        const char* name;
        std::function<void(JsonValue&)> apply;
        std::function<bool(const _HOST_INFO_DATA&)> shown;
    };
    const Change changes[] = {
        {"name", [](JsonValue& c) { c["ComputerName"] = "RENAMED-PC"; },
         [](const _HOST_INFO_DATA& h) { return FieldOf(h.ComputerName, 127) == u"RENAMED-PC"; }},
        {"backup version", [](JsonValue& c) { c["KVVersion"] = "13.1"; },
         [](const _HOST_INFO_DATA& h) { return FieldOf(h.KVVersion, 18) == u"13.1"; }},
        {"release", [](JsonValue& c) { c["KVRv"] = 8; },
         [](const _HOST_INFO_DATA& h) { return h.KVReleaseVersion == 8u; }},
        {"stored state", [](JsonValue& c) { c["KVVersion"] = "12.0"; },
         [](const _HOST_INFO_DATA& h) { return h.netstate == HOSTSTATE_NO_BACKUP; }},
        {"address", [&](JsonValue&) { m_center->SetAddress(100 + 7, u"10.4.9.9"); },
         [](const _HOST_INFO_DATA& h) { return FieldOf(h.IP, 18) == u"10.4.9.9"; }},
    };
    auto before = first;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        JsonValue request = checkInOf(7);
        c.apply(request);
        checkIn(7, request);
        const auto after = kept();
        EXPECT_NE(after.get(), before.get());
        PackedHostList list;
        ASSERT_EQ(ReadPacked(0, list), 0u);
        ASSERT_EQ(list.members.size(), static_cast<size_t>(kComputers));
        const PackedHostMember& m = list.members[7];
        EXPECT_EQ(m.id, idOf(7));
        EXPECT_TRUE(c.shown(m.record));
        before = after;
    }
}

// A list built again opens only the account forms that no build read before: a rename
// builds the list anew without a form more in the memo, a computer's new account is read
// (and shown) anew, and a form that cannot be read is checked again at every build.
TEST_F(PackedListTest, AListBuiltAgainOpensOnlyTheAccountFormsNoBuildHasRead)
{
    constexpr int kComputers = 8;
    auto idOf = [](int i) { return u"MEMO" + Utf8ToUtf16(std::to_string(i)); };
    for (int i = 0; i < kComputers; ++i)
        StoreHost(idOf(i), u"10.5.0." + Utf8ToUtf16(std::to_string(i + 1)), 11);
    const CAccountFormMemo& memo = CAccountFormMemo::Shared();
    auto listed = [&](int i) {
        PackedHostList list;
        EXPECT_EQ(ReadPacked(0, list), 0u);
        for (const PackedHostMember& m : list.members)
            if (m.id == idOf(i))
                return m.record;
        ADD_FAILURE() << "not listed: " << Utf16ToUtf8(idOf(i));
        return _HOST_INFO_DATA{};
    };
    EXPECT_EQ(FieldOf(listed(0).UserName, 128), u"backup");
    const uint64_t opened = memo.Misses();

    ASSERT_EQ(m_db->SetComputerName(idOf(3), u"RENAMED"), 0u);
    EXPECT_EQ(FieldOf(listed(3).ComputerName, 127), u"RENAMED");
    EXPECT_EQ(memo.Misses(), opened) << "the build after a rename opened forms that the last build had read";

    // A new account is two new forms, read once.
    _HOST_INFO_DATA host{};
    nodesrv::CopyField(host.HOSTID, 40, idOf(5));
    nodesrv::CopyField(host.IP, 18, u"10.5.0.6");
    nodesrv::CopyField(host.ComputerName, 127, u"PC-" + idOf(5));
    nodesrv::CopyField(host.UserName, 128, u"operator");
    nodesrv::CopyField(host.UserKey, 128, u"an0ther");
    nodesrv::CopyField(host.KVVersion, 18, u"13.0");
    host.OSVersion = 11;
    ASSERT_EQ(m_db->SaveHost(host, 4698), 0u);
    EXPECT_EQ(FieldOf(listed(5).UserName, 128), u"operator");
    EXPECT_EQ(memo.Misses(), opened + 2);

    // A damaged form is never kept: every build finds it unreadable.
    constexpr uint32_t kUnreadable = HOSTSTATE_ACCOUNT_FAILED | HOSTSTATE_ACCOUNT_UNREADABLE;
    DamageStoredForm(idOf(6), "UserKey");
    uint64_t builds = 0;
    for (const char16_t* name : {u"ONE", u"TWO"}) {
        ASSERT_EQ(m_db->SetComputerName(idOf(3), name), 0u);
        EXPECT_EQ(FieldOf(listed(3).ComputerName, 127), name);
        ++builds;
        EXPECT_EQ(listed(6).netstate & kUnreadable, kUnreadable);
        EXPECT_EQ(listed(7).netstate & kUnreadable, 0u);
        EXPECT_EQ(memo.Misses(), opened + 2 + builds) << "the damaged form is opened at each build, nothing else";
    }
}

// A build that fails (the store held by another writer) is answered as a failure and not
// kept: the next question, with nothing written in between, builds the list again and gets it.
TEST_F(PackedListTest, AFailedBuildIsNotKept)
{
    StoreHost(u"FAIL1", u"10.7.0.1", 11);
    PackedHostList list;
    ASSERT_EQ(ReadPacked(DEFAULT_GROUP_ID, list), 0u);
    ASSERT_EQ(list.members.size(), 1u);
    StoreHost(u"FAIL2", u"10.7.0.2", 11);

    CallResult refused;
    {
        // Held until the store's wait for it gives up.
        dbtest::CliLock writer(hvkos::ProductDataFolder() + "/HVK.DB", "BEGIN EXCLUSIVE;");
        ASSERT_TRUE(writer.Held());
        refused = Call(1, kPacked, GroupRequest(DEFAULT_GROUP_ID), 1 << 20);
    }
    PackedHostList failed;
    const RESULT64 read = ReadPackedHostList(reinterpret_cast<const uint8_t*>(refused.data.data()),
                                             refused.data.size(), failed);
    EXPECT_TRUE(refused.result != 0 || read != 0 || failed.code != 0) << "a list was answered from a held store";

    ASSERT_EQ(ReadPacked(DEFAULT_GROUP_ID, list), 0u);
    EXPECT_EQ(list.code, 0u);
    EXPECT_EQ(list.members.size(), 2u);
}

namespace {

// Whether a thread of this process is blocked: on a lock (futex) or asleep, as a query is
// while it waits for a store another process holds.
bool ThreadWaits(pid_t thread)
{
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string call;
    if (!(file >> call) || call == "running")
        return false;
    char* end = nullptr;
    const long number = std::strtol(call.c_str(), &end, 10);
    return end != call.c_str() && (number == SYS_futex || number == SYS_nanosleep || number == SYS_clock_nanosleep);
}

}  // namespace

// Consoles that ask for a group's list while one question builds it wait for that build and
// take what it built, a list built at their own count: every answer is the one list, which
// stays kept, and nobody builds it again. The build is held up by a store another process
// holds until every asker waits, one for the store and the others for its build.
TEST_F(PackedListTest, ConsolesAskingWhileABuildRunsTakeTheListItBuilt)
{
    constexpr int kComputers = 4;
    constexpr int kAskers = 3;
    for (int i = 0; i < kComputers; ++i)
        StoreHost(u"WAIT" + Utf8ToUtf16(std::to_string(i)), u"10.8.0." + Utf8ToUtf16(std::to_string(i + 1)), 11);
    CGroupMgr& groups = m_server->GroupMgr();
    std::shared_ptr<const CPackedGroupList> old;
    ASSERT_EQ(groups.PackedGroupHosts(DEFAULT_GROUP_ID, old), 0u);
    // A write: the kept list is older than every question below.
    ASSERT_EQ(m_db->SetComputerName(u"WAIT2", u"RENAMED"), 0u);

    std::vector<std::shared_ptr<const CPackedGroupList>> lists(kAskers);
    std::vector<RESULT64> results(kAskers, 1);
    std::vector<std::atomic<pid_t>> threads(kAskers);
    {
        dbtest::CliLock writer(hvkos::ProductDataFolder() + "/HVK.DB", "BEGIN EXCLUSIVE;");
        ASSERT_TRUE(writer.Held());
        std::vector<std::thread> askers;
        for (int i = 0; i < kAskers; ++i) {
            askers.emplace_back([&, i] {
                threads[i] = static_cast<pid_t>(syscall(SYS_gettid));
                results[i] = groups.PackedGroupHosts(DEFAULT_GROUP_ID, lists[i]);
            });
        }
        const bool allWait = hvktest::WaitUntil(
            [&] {
                for (const auto& thread : threads)
                    if (thread == 0 || !ThreadWaits(thread))
                        return false;
                return true;
            },
            4000, 2);
        writer.Release();
        for (std::thread& asker : askers)
            asker.join();
        ASSERT_TRUE(allWait) << "the askers did not all wait within the store's busy time";
    }
    for (int i = 0; i < kAskers; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(results[i], 0u);
        ASSERT_TRUE(lists[i]);
        EXPECT_NE(lists[i].get(), old.get()) << "a list older than the asker's count was taken";
        EXPECT_EQ(lists[i].get(), lists[0].get()) << "an asker built the list again";
    }
    std::shared_ptr<const CPackedGroupList> kept;
    ASSERT_EQ(groups.PackedGroupHosts(DEFAULT_GROUP_ID, kept), 0u);
    EXPECT_EQ(kept.get(), lists[0].get()) << "the list built for the askers was not kept";
    PackedHostList list;
    ASSERT_EQ(ReadPacked(DEFAULT_GROUP_ID, list), 0u);
    ASSERT_EQ(list.members.size(), static_cast<size_t>(kComputers));
    bool renamed = false;
    for (const PackedHostMember& m : list.members)
        renamed = renamed || (m.id == u"WAIT2" && FieldOf(m.record.ComputerName, 127) == u"RENAMED");
    EXPECT_TRUE(renamed) << "the list holds the write made before the questions";
}

// A service that starts builds the default group's list before any console asks: the forms
// of its computers are opened without a question, and the first question opens none.
TEST_F(PackedListTest, AStartingServiceBuildsTheDefaultGroupsListBeforeAnyQuestion)
{
    constexpr int kComputers = 6;
    auto idOf = [](int i) { return u"WARM" + Utf8ToUtf16(std::to_string(i)); };
    // The computers are stored while no service runs: the one that ended has read none.
    static_cast<IFuncLocalImp*>(m_server)->Release();
    m_server = nullptr;
    for (int i = 0; i < kComputers; ++i)
        StoreHost(idOf(i), u"10.6.0." + Utf8ToUtf16(std::to_string(i + 1)), 11);
    const CAccountFormMemo& memo = CAccountFormMemo::Shared();
    const uint64_t before = memo.Misses();

    m_server = static_cast<CServerNodeMgr*>(static_cast<IFuncLocalImp*>(GetServerMgrImp(m_center)));
    ASSERT_NE(m_server, nullptr);
    // Two forms a computer, the user name's and the password's; nobody has asked yet.
    const uint64_t expected = before + 2 * kComputers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (memo.Misses() < expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(memo.Misses(), expected) << "the started service built no list of its own";

    LoginConsole(1);
    PackedHostList list;
    ASSERT_EQ(ReadPacked(DEFAULT_GROUP_ID, list), 0u);
    EXPECT_EQ(list.members.size(), static_cast<size_t>(kComputers));
    for (const PackedHostMember& m : list.members)
        EXPECT_EQ(FieldOf(m.record.UserName, 128), u"backup") << Utf16ToUtf8(m.id);
    EXPECT_EQ(memo.Misses(), expected) << "the first question built the list again";
}

// Only sealed forms are kept, and past its bound the memo starts again empty.
TEST(AccountFormMemo, KeepsSealedFormsOnlyAndStartsAgainPastItsBound)
{
    CAccountFormMemo memo;
    memo.KeepName(u"bm90IHNlYWxlZA==", u"older form");
    memo.KeepReadable(u"");
    EXPECT_EQ(memo.Size(), 0u);
    std::u16string name;
    for (size_t i = 0; i < CAccountFormMemo::kMaxForms; ++i)
        memo.KeepReadable(u"HVKcred2" + Utf8ToUtf16(std::to_string(i)));
    EXPECT_EQ(memo.Size(), CAccountFormMemo::kMaxForms);
    EXPECT_TRUE(memo.KnownReadable(u"HVKcred20"));
    memo.KeepName(u"HVKcred2name", u"backup");
    EXPECT_EQ(memo.Size(), 1u);
    EXPECT_FALSE(memo.KnownReadable(u"HVKcred20"));
    ASSERT_TRUE(memo.FindName(u"HVKcred2name", name));
    EXPECT_EQ(name, u"backup");
}
