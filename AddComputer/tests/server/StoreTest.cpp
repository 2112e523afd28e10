// The host and group store on its own: conversions, host rows, hardware, long member lists.
#include "ServerFixture.h"

#include "KstString.h"
#include "hvkos/FileTime.h"

namespace {

TEST(StoreConversions, AddressesAndTimes)
{
    // The first part is the highest byte: 10 * 16777216 + 1 = 167772161. An empty text gives 0, an
    // unreadable one 0xffffffff, which is also the number of 255.255.255.255.
    EXPECT_EQ(CDatabase::IpTextToNumber(u"10.0.0.1"), 167772161u);
    EXPECT_EQ(CDatabase::IpTextToNumber(u""), 0u);
    EXPECT_EQ(CDatabase::IpTextToNumber(u"not an address"), 0xffffffffu);
    EXPECT_EQ(CDatabase::NumberToIpText(3232235777u), u"192.168.1.1");
    // Wall-clock fields as they stand: 2024-02-29 12:34:56.
    EXPECT_EQ(CDatabase::TimeTextToFileTime(u"2024-02-29 12:34:56"),
              hvkos::FileTimeFromUnix(1709210096));
    // A date alone is not read as midnight; it gives 0, as an empty text does.
    EXPECT_EQ(CDatabase::TimeTextToFileTime(u"2024-02-29"), 0u);
    EXPECT_EQ(CDatabase::TimeTextToFileTime(u""), 0u);
}

class StoreTest : public ServerTest {};

TEST_F(StoreTest, SavingAHostTwiceUpdatesItAndKeepsOneDefaultMembership)
{
    StoreHost(u"H1", u"10.0.0.1", 7);
    _HOST_INFO_DATA host{};
    std::u16string id = u"H1";
    // This copies no terminator; the zeroed record supplies it.
    std::copy(id.begin(), id.end(), host.HOSTID);
    host.UserType = 3;
    host.OSVersion = 9;
    ASSERT_EQ(m_db->SaveHost(host, 5000), 0u);
    JsonValue object;
    ASSERT_EQ(m_db->GetHostInfo(u"H1", object, HostAccount::Full), 0u);
    EXPECT_EQ(object["inputport"], 4698);  // the first add's port stays
    EXPECT_EQ(object["UserType"], 3);
    EXPECT_EQ(object["OSVersion"], 9);
    JsonValue members;
    // Group 0 is the default group, which a host joins when it is first saved. The second save
    // must not add another membership.
    ASSERT_EQ(m_db->ListGroupMemberIds(0, members), 0u);
    EXPECT_EQ(members.size(), 1u);
    EXPECT_EQ(m_db->CountHosts(), 1u);
}

TEST_F(StoreTest, AccountsAreStoredInTheirStoredForm)
{
    StoreHost(u"H1", u"10.0.0.1", 7);
    struct Row {
        std::u16string name, key;
    };
    CQueryVector<CDBItem_2<std::u16string, std::u16string>> rows;
    CDBAccess access;
    // Reads the columns directly, because GetHostInfo would give the account back as plain text.
    ASSERT_EQ(access.Query(u"select UserName, UserKey from Station", &rows), 0u);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0]->m_v1, u"backup");
    EXPECT_NE(rows[0]->m_v2, u"s3cret");
    // Catches the key standing unchanged inside a longer text, which the comparison above would
    // let through.
    EXPECT_EQ(rows[0]->m_v2.find(u"s3cret"), std::u16string::npos);
    JsonValue full, console;
    ASSERT_EQ(m_db->GetHostInfo(u"H1", full, HostAccount::Full), 0u);
    // Without the third argument the key comes back empty while the name stays readable.
    ASSERT_EQ(m_db->GetHostInfo(u"H1", console), 0u);
    EXPECT_EQ(full["UserKey"], "s3cret");
    EXPECT_EQ(console["UserKey"], "");
    EXPECT_EQ(console["UserName"], "backup");
}

TEST_F(StoreTest, LongMemberListsRunInBatches)
{
    // The ids have 28 or 29 characters, 860 in all, so the member list is long in text as well as
    // in rows.
    for (int i = 0; i < 30; ++i) {
        std::u16string id = u"HOST-0123456789-0123456789-" + Utf8ToUtf16(std::to_string(i));
        StoreHost(id, u"10.0.1." + Utf8ToUtf16(std::to_string(i + 1)), 1);
    }
    JsonValue array;
    ASSERT_EQ(m_db->ListGroupHosts(0, array), 0u);
    EXPECT_EQ(array.size(), 30u);
    EXPECT_FALSE(array[0].contains("KVHDID"));
    // The agent's port is in the list, so that a console needs no call per computer.
    for (const JsonValue& item : array)
        EXPECT_EQ(item.value("inputport", 0u), 4698u);
    // A group that was never made is an error, not an empty list.
    EXPECT_EQ(m_db->ListGroupHosts(77, array), 0x17b0075u);
}

// The group's computers come in one statement, in the order they joined the group (not the
// order of their ids), each with its own record.
TEST_F(StoreTest, GroupHostsComeInTheOrderTheyJoined)
{
    // Sorted by id these would come as A, M, Z, so the order checked below can only be that of
    // joining. The shared address shows that hosts are told apart by id, not by IP.
    for (const char16_t* id : {u"Z-HOST", u"A-HOST", u"M-HOST"})
        StoreHost(id, u"10.0.2.1", 1);
    JsonValue array;
    ASSERT_EQ(m_db->ListGroupHosts(0, array), 0u);
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array[0]["HOSTID"], "Z-HOST");
    EXPECT_EQ(array[1]["HOSTID"], "A-HOST");
    EXPECT_EQ(array[2]["HOSTID"], "M-HOST");
    EXPECT_EQ(array[1]["ComputerName"], "PC-A-HOST");
    EXPECT_EQ(array[1]["UserName"], "backup");
    EXPECT_EQ(array[1]["UserKey"], "");
}

TEST_F(StoreTest, HardwareReplacesEarlierRows)
{
    StoreHost(u"H1", u"10.0.0.1", 7);
    ASSERT_EQ(m_db->SaveHardware(u"H1", u"1.00G", J(R"({"Old":1})")), 0u);
    // Each member pairs a processor name with its count. B holds a text instead of a number and
    // gives no entry, so CPUs ends up with A alone, and the earlier "Old" is gone.
    ASSERT_EQ(m_db->SaveHardware(u"H1", u"2.00G", J(R"({"A":2,"B":"text"})")), 0u);
    JsonValue hw;
    ASSERT_EQ(m_db->LoadHardware(u"H1", hw), 0u);
    EXPECT_EQ(hw["MemorySize"], "2.00G");
    ASSERT_EQ(hw["CPUs"].size(), 1u);
    EXPECT_EQ(hw["CPUs"][0]["Name"], "A");
    EXPECT_EQ(hw["CPUs"][0]["Count"], 2);
    // Deleting the computer takes its hardware and memberships along.
    ASSERT_EQ(m_db->DeleteHost(u"H1"), 0u);
    EXPECT_EQ(m_db->LoadHardware(u"H1", hw), 0x3370013u);
    JsonValue members;
    // With its last member deleted, the default group gives an error code rather than success with
    // an empty array.
    EXPECT_EQ(m_db->ListGroupMemberIds(0, members), 0x1d10075u);
}

TEST_F(StoreTest, HostileTextsAreStoredAsText)
{
    // Pasted into a statement, the quote would end the literal and the rest would drop the table.
    // Reading the same id back and counting one host show that the text was kept whole and that
    // Station still exists.
    std::u16string id = u"X'); drop table Station;--";
    StoreHost(id, u"10.0.0.1", 7);
    JsonValue object;
    ASSERT_EQ(m_db->GetHostInfo(id.c_str(), object), 0u);
    EXPECT_EQ(object["HOSTID"], "X'); drop table Station;--");
    EXPECT_EQ(m_db->CountHosts(), 1u);
}

}  // namespace
