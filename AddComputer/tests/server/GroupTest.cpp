// Groups and members through the messages: creation rules, changes, the default group,
// rule-group membership and consoles that create one name at the same time.
#include "ServerFixture.h"

#include <set>
#include <thread>

#include "KstString.h"
#include "common/HostListPack.h"
#include "common/NodeMsg.h"

namespace {

// Exercises group handling by sending numbered messages as a logged-in console and checking the
// answers' codes and fields. Each test starts with console 1 logged in, puts hosts straight into
// the store, then creates, changes, fills or deletes groups and reads the outcome back through the
// list messages. Message 9 creates, 10 and 11 add and remove a member, 12 and 14 list groups and
// hosts, 17 changes and 25 deletes. The store is shared within a test, so later steps build on the
// groups and members left by earlier ones.
class GroupTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        LoginConsole(1);
    }
    // A wrong code is reported with EXPECT, so the test goes on after it. An id of 0 is also the
    // default group's id, so a caller that needs a real new group has to check for nonzero.
    uint32_t Create(const char* json, RESULT64 expected = 0)
    {
        CallResult r = Call(1, 9, J(json));
        EXPECT_EQ(ErrorCode(r), expected) << json;
        uint32_t id = 0;
        JsonMemberUInt(r.doc, u"GroupId", id);
        return id;
    }
    // Asks twice: a plain Call to see whether the list is refused, then FetchList for the hosts
    // themselves. A refusal gives an empty set, which covers a static group without members too.
    // The set hides order and repeated rows.
    std::set<std::string> HostIds(uint32_t group)
    {
        JsonValue request = JsonValue::object();
        request["GroupId"] = group;
        CallResult first = Call(1, 14, request);
        std::set<std::string> ids;
        if (ErrorCode(first) != 0)
            return ids;
        JsonValue doc = FetchList(1, 14, &request, 15);
        for (const auto& h : doc["Hosts"])
            ids.insert(h["HOSTID"].get<std::string>());
        return ids;
    }
    JsonValue Groups() { return FetchList(1, 12, nullptr, 13)["Groups"]; }
};

TEST_F(GroupTest, CreateChecksTypeRuleMembersAndRange)
{
    EXPECT_NE(Create(R"({"name":"Plain","type":2,"Describe":"d"})"), 0u);
    // A type-8 group without "EndIP" stores nothing and answers id 0 and no name.
    CallResult noEnd = Call(1, 9, J(R"({"name":"R","type":8,"Describe":"","StartIP":"10.0.0.1"})"));
    EXPECT_EQ(ErrorCode(noEnd), 0x2d90002u);
    EXPECT_EQ(noEnd.doc["GroupId"], 0);
    EXPECT_EQ(noEnd.doc["Name"], "");
    // A type 4 group needs "OSType", and leaving it out has a code of its own.
    Create(R"({"name":"NoOs","type":4,"Describe":""})", 0x2d20002);

    // The first four rows are types that cannot be created; the other three are type 8 with a
    // range that is reversed, not an address, or has an octet over 255. Just the kind of the code
    // is compared.
    struct Bad {
        const char* json;
    } bad[] = {
        {R"({"name":"T1","type":1,"Describe":""})"},
        {R"({"name":"T3","type":3,"Describe":""})"},
        {R"({"name":"T16","type":16,"Describe":""})"},
        {R"({"name":"T0","type":0,"Describe":""})"},
        {R"({"name":"Rev","type":8,"Describe":"","StartIP":"10.0.0.9","EndIP":"10.0.0.1"})"},
        {R"({"name":"Txt","type":8,"Describe":"","StartIP":"ten","EndIP":"10.0.0.1"})"},
        {R"({"name":"Big","type":8,"Describe":"","StartIP":"10.0.0.1","EndIP":"10.0.0.256"})"},
    };
    for (const auto& b : bad) {
        CallResult r = Call(1, 9, J(b.json));
        EXPECT_EQ(ResultKind(ErrorCode(r)), KIND_BAD_ARGUMENT) << b.json;
        EXPECT_EQ(r.doc["GroupId"], 0) << b.json;
    }
    // Counted after all the refusals, so a refused request that stored a group anyway would show
    // up here.
    EXPECT_EQ(Groups().size(), 2u);  // default and "Plain"
}

TEST_F(GroupTest, TakenNamesGetNumberedSuffixesUpTo63Characters)
{
    CallResult a = Call(1, 9, J(R"({"name":"Zaruvo","type":2,"Describe":""})"));
    CallResult b = Call(1, 9, J(R"({"name":"Zaruvo","type":2,"Describe":""})"));
    CallResult c = Call(1, 9, J(R"({"name":"Zaruvo","type":2,"Describe":""})"));
    EXPECT_EQ(a.doc["Name"], "Zaruvo");
    EXPECT_EQ(b.doc["Name"], "Zaruvo(1)");
    EXPECT_EQ(c.doc["Name"], "Zaruvo(2)");

    JsonValue sixty = J(R"({"type":2,"Describe":""})");
    sixty["name"] = std::string(60, 'n');
    // Ten creations fit: the bare name, then "(1)" to "(9)", which make 60 + 3 = 63 characters.
    for (int i = 0; i <= 9; ++i)
        EXPECT_EQ(ErrorCode(Call(1, 9, sixty)), 0u) << i;
    // The eleventh would need "(10)", and 60 + 4 = 64 characters is one too many.
    EXPECT_EQ(ErrorCode(Call(1, 9, sixty)), 0x38006au);
    JsonValue sixtyOne = sixty;
    // With 61 characters even "(1)" comes to 64, so the second creation already fails.
    sixtyOne["name"] = std::string(61, 'm');
    EXPECT_EQ(ErrorCode(Call(1, 9, sixtyOne)), 0u);
    EXPECT_EQ(ErrorCode(Call(1, 9, sixtyOne)), 0x38006au);
}

TEST_F(GroupTest, DefaultGroupKeepsItsTypeAndCannotBeDeleted)
{
    StoreHost(u"H1", u"10.0.0.1", 7);
    EXPECT_EQ(ErrorCode(Call(1, 25, J(R"({"GroupId":0})"))), 0x840078u);
    // The last value, 1 | 2, is 3: the default group's own type 1 combined with the static type 2.
    for (int type : {2, 4, 8, 12, 1 | 2}) {
        JsonValue change = J(R"({"ID":0,"mask":4,"IpStart":"1.1.1.1","IpEnd":"1.1.1.2"})");
        change["type"] = type;
        // Replaces the mask in the text above: 4 is the bit that applies "type", and 8 goes with
        // the range fields.
        change["mask"] = 4 | 8;
        CallResult r = Call(1, 17, change);
        EXPECT_NE(ErrorCode(r), 0u) << type;
    }
    // Its name and description may change; its members stay.
    CallResult rename = Call(1, 17, J(R"({"ID":0,"mask":2,"describe":"every computer"})"));
    EXPECT_EQ(ErrorCode(rename), 0u);
    EXPECT_EQ(rename.doc["name"], "All Computers");
    EXPECT_EQ(rename.doc["type"], 1);
    EXPECT_EQ(rename.doc["Describe"], "every computer");
    EXPECT_EQ(HostIds(0), (std::set<std::string>{"H1"}));
    // A host stored after the change still appears, so the default group's list is not a fixed set
    // of members.
    StoreHost(u"H2", u"10.0.0.2", 7);
    EXPECT_EQ(HostIds(0), (std::set<std::string>{"H1", "H2"}));
    // Deleting an id that no group has does nothing.
    EXPECT_EQ(ErrorCode(Call(1, 25, J(R"({"GroupId":4242})"))), 0u);
}

TEST_F(GroupTest, MembersOnlyInStaticGroups)
{
    StoreHost(u"H1", u"10.0.0.1", 7);
    uint32_t plain = Create(R"({"name":"Plain","type":2,"Describe":""})");
    uint32_t rule = Create(R"({"name":"Os","type":4,"Describe":"","OSType":7})");
    JsonValue add = JsonValue::object();
    add["HOSTID"] = "H1";
    add["GroupId"] = plain;
    EXPECT_EQ(ErrorCode(Call(1, 10, add)), 0u);
    EXPECT_EQ(ErrorCode(Call(1, 10, add)), 0u);  // present already: still 0, one row
    EXPECT_EQ(HostIds(plain), (std::set<std::string>{"H1"}));
    JsonValue doc = FetchList(1, 14, &add, 15);
    // Counts rows in the raw answer because HostIds would hide a repeated one. It is an ASSERT
    // since the next check indexes the first row.
    ASSERT_EQ(doc["Hosts"].size(), 1u);
    EXPECT_FALSE(doc["Hosts"][0].contains("netstate"));  // static groups: ids only

    add["GroupId"] = rule;
    EXPECT_EQ(ErrorCode(Call(1, 10, add)), 0xb70012u);
    add["GroupId"] = 0;
    EXPECT_EQ(ErrorCode(Call(1, 10, add)), 0xb70012u);
    // Removes the only member; listing the emptied static group then answers a code instead of an
    // empty list.
    add["GroupId"] = plain;
    EXPECT_EQ(ErrorCode(Call(1, 11, add)), 0u);
    JsonValue list = J(R"({"GroupId":0})");
    list["GroupId"] = plain;
    EXPECT_EQ(ErrorCode(Call(1, 14, list)), 0x1d10075u);
    // Removing from a rule group is refused like adding, but with a different code.
    add["GroupId"] = rule;
    EXPECT_EQ(ErrorCode(Call(1, 11, add)), 0xa10012u);
}

TEST_F(GroupTest, RuleGroupsMatchRangeInclusiveOsTypeOrBoth)
{
    StoreHost(u"LOW", u"10.0.0.0", 7);
    StoreHost(u"FIRST", u"10.0.0.1", 7);
    StoreHost(u"MID", u"10.0.0.20", 3);
    StoreHost(u"LAST", u"10.0.0.50", 7);
    StoreHost(u"HIGH", u"10.0.0.51", 7);
    StoreHost(u"FAR", u"192.168.1.1", 7);
    uint32_t range =
        Create(R"({"name":"Range","type":8,"Describe":"","StartIP":"10.0.0.1","EndIP":"10.0.0.50"})");
    uint32_t os = Create(R"({"name":"Os7","type":4,"Describe":"","OSType":7})");
    uint32_t both = Create(
        R"({"name":"Both","type":12,"Describe":"","OSType":7,"StartIP":"10.0.0.1","EndIP":"10.0.0.50"})");
    EXPECT_EQ(HostIds(range), (std::set<std::string>{"FIRST", "MID", "LAST"}));
    EXPECT_EQ(HostIds(os), (std::set<std::string>{"LOW", "FIRST", "LAST", "HIGH", "FAR"}));
    EXPECT_EQ(HostIds(both), (std::set<std::string>{"FIRST", "LAST"}));

    // Rule hosts: stored state 0 without a connection reads 4; state 2 stays 2.
    StoreHost(u"OLD", u"10.0.0.30", 3, 2);
    // MID gets a live connection and so reads 0, while FIRST, stored the same way but not
    // connected, reads 4.
    Connect(40, u"MID");
    JsonValue request = JsonValue::object();
    request["GroupId"] = range;
    JsonValue doc = FetchList(1, 14, &request, 15);
    std::map<std::string, int> states;
    for (const auto& h : doc["Hosts"])
        states[h["HOSTID"].get<std::string>()] = h["netstate"].get<int>();
    EXPECT_EQ(states["FIRST"], 4);
    EXPECT_EQ(states["MID"], 0);
    EXPECT_EQ(states["OLD"], 2);
}

TEST_F(GroupTest, TypeChangesTurnMatchesIntoMembersAndBack)
{
    StoreHost(u"A", u"10.0.0.2", 1);
    StoreHost(u"B", u"10.0.0.9", 1);
    StoreHost(u"C", u"10.0.0.10", 1);
    uint32_t id = Create(R"({"name":"R","type":8,"Describe":"","StartIP":"10.0.0.1","EndIP":"10.0.0.9"})");
    JsonValue toStatic = JsonValue::object();
    toStatic["ID"] = id;
    // Bit 4 alone changes the type, and the hosts the rule matches at that moment become the
    // members.
    toStatic["mask"] = 4;
    toStatic["type"] = 2;
    CallResult r = Call(1, 17, toStatic);
    EXPECT_EQ(ErrorCode(r), 0u);
    EXPECT_EQ(r.doc["type"], 2);
    EXPECT_EQ(HostIds(id), (std::set<std::string>{"A", "B"}));
    JsonValue add = JsonValue::object();
    add["HOSTID"] = "C";
    add["GroupId"] = id;
    EXPECT_EQ(ErrorCode(Call(1, 10, add)), 0u);

    // No range is sent here, so this passes only if the group kept its first range while it was
    // static. C, added by hand, drops out again.
    JsonValue toRule = toStatic;
    toRule["type"] = 8;
    EXPECT_EQ(ErrorCode(Call(1, 17, toRule)), 0u);
    EXPECT_EQ(HostIds(id), (std::set<std::string>{"A", "B"}));  // the rule again, no rows
    toRule["type"] = 4;
    // Bit 0x10 applies "osType"; all three hosts were stored with 1, so C now matches as well.
    toRule["mask"] = 4 | 0x10;
    toRule["osType"] = 1;
    CallResult os = Call(1, 17, toRule);
    EXPECT_EQ(ErrorCode(os), 0u);
    EXPECT_EQ(os.doc["OSType"], 1);
    EXPECT_EQ(HostIds(id), (std::set<std::string>{"A", "B", "C"}));

    // A static group cannot become a range rule without a valid range.
    uint32_t plain = Create(R"({"name":"P","type":2,"Describe":""})");
    // Unlike the group above, this one never had a range to fall back on.
    JsonValue noRange = JsonValue::object();
    noRange["ID"] = plain;
    noRange["mask"] = 4;
    noRange["type"] = 8;
    EXPECT_EQ(ResultKind(ErrorCode(Call(1, 17, noRange))), KIND_BAD_ARGUMENT);
    // Changing an unknown id is an error, whereas deleting one answers 0.
    EXPECT_EQ(ErrorCode(Call(1, 17, J(R"({"ID":777,"mask":2,"describe":"x"})"))), 0x500076u);
}

// A group id that no 32-bit id holds (too large, negative, a fraction, a text) is refused
// with the request's own missing-id code: it never names the group its low bits name.
TEST_F(GroupTest, AnIdOutsideThe32BitRangeIsRefusedNotWrapped)
{
    StoreHost(u"m1", u"10.4.0.1", 6);
    const uint32_t plain = Create(R"({"name":"kept","type":2,"Describe":""})");
    // Were this 0, the ids below derived from it would point at the default group instead.
    ASSERT_NE(plain, 0u);
    JsonValue add = JsonValue::object();
    add["HOSTID"] = "m1";
    add["GroupId"] = plain;
    ASSERT_EQ(ErrorCode(Call(1, 10, add)), 0u);

    const JsonValue ids[] = {
        JsonValue(4294967296ULL),                       // 2^32: group 0 by its low bits
        JsonValue(4294967296ULL + plain),               // the plain group by its low bits
        JsonValue(1099511627776ULL),                    // 2^40
        JsonValue(-1),                                  // all ones
        JsonValue(plain + 0.5),                         // a fraction of the plain group's id
        JsonValue(std::to_string(plain)),               // a text
    };
    struct Request {
        const char* name;
        uint32_t type;
        const char* idKey;
        RESULT64 code;
    };
    const Request requests[] = {
        {"list", 14, "GroupId", 0x35d0002},
        {"packed list", NODEMSG_LIST_GROUP_HOSTS_PACKED, "GroupId", 0x35d0002},
        {"delete", 25, "GroupId", 0x2f80002},
        {"add member", 10, "GroupId", 0x3100002},
        {"remove member", 11, "GroupId", 0x3240002},
        {"modify", 17, "ID", 0x5040002},
    };
    for (const Request& q : requests) {
        for (const JsonValue& id : ids) {
            SCOPED_TRACE(std::string(q.name) + " " + id.dump());
            // One request carries the fields of every message type, so the id is the only thing
            // wrong with it. An id cut to 32 bits would really delete or rename the group, or
            // remove its member.
            JsonValue request = JsonValue::object();
            request[q.idKey] = id;
            request["HOSTID"] = "m1";
            request["mask"] = 1;
            request["name"] = "renamed";
            CallResult r = Call(1, q.type, request);
            RESULT64 code = 0;
            // The packed answer is binary, and a refusal is still a well-formed list that carries
            // the code inside.
            if (q.type == NODEMSG_LIST_GROUP_HOSTS_PACKED) {
                PackedHostList list;
                ASSERT_EQ(ReadPackedHostList(reinterpret_cast<const uint8_t*>(r.data.data()), r.data.size(), list), 0u);
                code = list.code;
            } else {
                code = ErrorCode(r);
            }
            EXPECT_EQ(code, q.code);
        }
    }
    // Nothing reached the groups their low bits name.
    JsonValue groups = FetchList(1, 12, nullptr, 13)["Groups"];
    // Two groups show that no delete got through, the name that no change did, and the member that
    // no removal did.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1]["name"], "kept");
    EXPECT_EQ(HostIds(plain), std::set<std::string>{"m1"});
}

TEST_F(GroupTest, EightConsolesCreatingOneNameKeepEveryGroup)
{
    // Every console is logged in before the threads start, so only the creations run at the same
    // time.
    for (uint64_t c = 10; c < 18; ++c)
        LoginConsole(c);
    std::vector<std::thread> threads;
    // Sized up front: each thread writes its own slot, so the vector never moves and needs no
    // lock.
    std::vector<CallResult> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([this, i, &results] {
            results[i] = Call(10 + i, 9, J(R"({"name":"Shared","type":2,"Describe":""})"));
        });
    for (auto& t : threads)
        t.join();
    std::set<std::string> names;
    std::set<uint32_t> ids;
    for (auto& r : results) {
        EXPECT_EQ(ErrorCode(r), 0u);
        names.insert(r.doc["Name"].get<std::string>());
        ids.insert(r.doc["GroupId"].get<uint32_t>());
    }
    // Two creations that settled on the same free suffix would leave fewer than eight names here.
    EXPECT_EQ(names.size(), 8u);
    EXPECT_EQ(ids.size(), 8u);
    EXPECT_TRUE(names.count("Shared"));
    JsonValue groups = Groups();
    // The eight new groups and the default one.
    EXPECT_EQ(groups.size(), 9u);
    // The table agrees with what the consoles were told.
    std::vector<_Group_Data> stored;
    // Read from the store directly, not through a message, so a group that was announced but not
    // saved would be noticed.
    ASSERT_EQ(m_db->LoadGroups(stored), 0u);
    EXPECT_EQ(stored.size(), 9u);
}

}  // namespace
