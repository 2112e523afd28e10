// The parts of NetWire that need no sockets: configuration, adapter records, workgroup
// lists and the table of computers heard answering.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "AdapterRecords.h"
#include "NetConfig.h"
#include "SeenComputers.h"
#include "WorkgroupLists.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

using namespace hvknet;

namespace {

// Reads a field by its byte offset instead of its name, so a moved field makes the test fail.
// memcpy also works where the offset is not aligned for T.
template <class T>
T ReadAt(const NET_ADAPTER_INFO& record, size_t offset)
{
    T value{};
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + offset, sizeof value);
    return value;
}

// Reads up to the first zero byte, so the field at this offset has to be terminated.
std::string TextAt(const NET_ADAPTER_INFO& record, size_t offset)
{
    return std::string(reinterpret_cast<const char*>(&record) + offset);
}

SystemAdapter Adapter(const std::string& name, bool loopback, std::vector<std::string> addresses,
                      uint32_t mask, uint8_t macLast)
{
    SystemAdapter adapter;
    adapter.name = name;
    // The index is just the name's length: 2 for lo, but 4 for both eth0 and eth1, so it cannot
    // tell those two apart.
    adapter.index = static_cast<uint32_t>(name.size());
    adapter.up = true;
    adapter.loopback = loopback;
    adapter.type = loopback ? 24 : 6;
    adapter.addresses = std::move(addresses);
    // Every address gets the same mask, which keeps the two lists equally long.
    adapter.netmasks.assign(adapter.addresses.size(), mask);
    if (!loopback) {
        const uint8_t mac[6] = {0x52, 0x54, 0, 0x12, 0x34, macLast};
        std::memcpy(adapter.mac, mac, 6);
        adapter.macLength = 6;
    }
    return adapter;
}

// The masks differ on purpose for the subnet cases: 8 bits for lo, 24 for eth0 and 16 for eth1.
// eth0 is the one with two addresses.
std::vector<SystemAdapter> ThreeAdapters()
{
    return {Adapter("lo", true, {"127.0.0.1"}, 0xff000000u, 0),
            Adapter("eth0", false, {"10.0.0.5", "10.0.0.6"}, 0xffffff00u, 1),
            Adapter("eth1", false, {"192.168.7.9"}, 0xffff0000u, 2)};
}

}  // namespace

// Choosing eth1, the last adapter, shows that the chosen record moves to the front while lo and
// eth0 follow in their old order.
TEST(AdapterRecords, LayoutOffsetsHoldTheFieldsCallersRead)
{
    NetConfig config;
    config.adapterName = "eth1";
    const std::vector<NET_ADAPTER_INFO> records = BuildAdapterRecords(ThreeAdapters(), config);
    ASSERT_EQ(records.size(), 3u);
    const NET_ADAPTER_INFO& first = records[0];
    // Offset 8 holds the flag, which is 1 for the chosen adapter only.
    EXPECT_EQ(ReadAt<uint32_t>(first, 8), 1u);
    const uint8_t mac[6] = {0x52, 0x54, 0, 0x12, 0x34, 2};
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&first) + 300, mac, 6), 0);
    // Offset 308 holds the number of addresses: 1 for eth1 here, and 2 for eth0 in the last check.
    EXPECT_EQ(ReadAt<uint32_t>(first, 308), 1u);
    EXPECT_EQ(TextAt(first, 312), "192.168.7.9");
    EXPECT_EQ(TextAt(first, 12), "eth1");
    EXPECT_EQ(ReadAt<uint32_t>(first, 4), 6u);
    // A UTF-16 text starts at offset 44; its first unit is the e of eth1.
    EXPECT_EQ(ReadAt<char16_t>(first, 44), u'e');
    // The others keep their own values and flag 0.
    EXPECT_EQ(ReadAt<uint32_t>(records[1], 8), 0u);
    EXPECT_EQ(ReadAt<uint32_t>(records[2], 8), 0u);
    EXPECT_EQ(TextAt(records[1], 312), "127.0.0.1");
    EXPECT_EQ(ReadAt<uint32_t>(records[2], 308), 2u);
}

TEST(AdapterRecords, TheConfigurationChoosesAndAdjustsTheAgentAdapter)
{
    struct Case {
        const char* what;
        std::string name;
        std::string address;
        const char* expectedAdapter;
        const char* expectedAddress;
    };
    const Case cases[] = {
        {"by name", "lo", "", "lo", "127.0.0.1"},
        {"by the subnet of a loopback address", "", "127.0.0.12", "lo", "127.0.0.12"},
        {"by the subnet of a LAN address", "", "192.168.200.1", "eth1", "192.168.200.1"},
        {"default: first non-loopback", "", "", "eth0", "10.0.0.5"},
        {"unknown name falls back to the address", "wlan9", "10.0.0.77", "eth0", "10.0.0.77"},
    };
    for (const Case& c : cases) {
        NetConfig config;
        config.adapterName = c.name;
        config.adapterAddress = c.address;
        const std::vector<NET_ADAPTER_INFO> records = BuildAdapterRecords(ThreeAdapters(), config);
        // An assertion that ends the test, because the checks below read records[0].
        ASSERT_FALSE(records.empty()) << c.what;
        EXPECT_EQ(records[0].flag, 1u) << c.what;
        EXPECT_STREQ(records[0].name, c.expectedAdapter) << c.what;
        EXPECT_STREQ(records[0].address, c.expectedAddress) << c.what;
        // Counts the flags over all records, since a check of the first alone would miss a second
        // flagged one.
        int flagged = 0;
        for (const NET_ADAPTER_INFO& record : records) {
            flagged += record.flag == 1 ? 1 : 0;
        }
        EXPECT_EQ(flagged, 1) << c.what;
    }
}

// down0 would be the first non-loopback adapter, but it is down, so lo has to serve. lo has no
// hardware address of its own, which shows that the configured one is filled in together with its
// length.
TEST(AdapterRecords, MacOverrideAndLoopbackOnlyComputer)
{
    NetConfig config;
    config.adapterAddress = "127.0.0.11";
    ASSERT_TRUE(ParseMacText("02-00-00-00-00-0B", config.mac));
    config.hasMac = true;
    std::vector<SystemAdapter> adapters = {Adapter("lo", true, {"127.0.0.1"}, 0xff000000u, 0),
                                           Adapter("down0", false, {"10.1.1.1"}, 0xffffff00u, 9)};
    adapters[1].up = false;
    const std::vector<NET_ADAPTER_INFO> records = BuildAdapterRecords(adapters, config);
    ASSERT_EQ(records.size(), 1u) << "an adapter that is down is not listed";
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 0x0b};
    EXPECT_EQ(std::memcmp(records[0].hardwareAddress, mac, 6), 0);
    EXPECT_EQ(records[0].hardwareLength, 6);
    EXPECT_STREQ(records[0].address, "127.0.0.11");
    EXPECT_EQ(records[0].type, 24u);
}

// The default configuration must not produce a record when there is no adapter to choose from.
TEST(AdapterRecords, NoAdapterGivesNoRecord)
{
    EXPECT_TRUE(BuildAdapterRecords({}, NetConfig()).empty());
}

// Depends on the machine that runs it: its loopback adapter must carry 127.0.0.1. Other adapters
// are not checked, as they differ between machines.
TEST(AdapterRecords, TheSystemListsLoopback)
{
    bool found = false;
    for (const SystemAdapter& adapter : ReadSystemAdapters()) {
        if (adapter.loopback) {
            found = true;
            EXPECT_NE(std::find(adapter.addresses.begin(), adapter.addresses.end(), "127.0.0.1"),
                      adapter.addresses.end());
            EXPECT_EQ(adapter.type, 24u);
        }
    }
    EXPECT_TRUE(found);
}

TEST(NetConfig, ParsesMacTexts)
{
    struct Case {
        const char* text;
        bool ok;
    };
    // Both hyphens and colons separate the bytes. The refused texts have five bytes instead of
    // six, a G that is no hex digit, dots as separators, and nothing at all.
    const Case cases[] = {{"02-00-00-00-00-0B", true}, {"aa:bb:cc:dd:ee:ff", true},
                          {"02-00-00-00-00", false},    {"02-00-00-00-00-0G", false},
                          {"02.00.00.00.00.0B", false}, {"", false}};
    for (const Case& c : cases) {
        std::array<uint8_t, 6> mac{};
        EXPECT_EQ(ParseMacText(c.text, mac), c.ok) << c.text;
    }
    // The loop checks only the return value, so the parsed bytes are checked here, at both ends to
    // catch a wrong order.
    std::array<uint8_t, 6> mac{};
    ASSERT_TRUE(ParseMacText("aa:bb:cc:dd:ee:ff", mac));
    EXPECT_EQ(mac[0], 0xaa);
    EXPECT_EQ(mac[5], 0xff);
}

TEST(NetConfig, SplitsListsAndFoldsCase)
{
    // Blanks around an item go and the empty item between two commas is dropped, while order and
    // letter case stay.
    EXPECT_EQ(SplitList(u" PC1, pc2 ,,PC3 "), (std::vector<std::u16string>{u"PC1", u"pc2", u"PC3"}));
    EXPECT_TRUE(SplitList(u"").empty());
    EXPECT_TRUE(EqualNoCase(u"Office", u"OFFICE"));
    EXPECT_FALSE(EqualNoCase(u"Office", u"Offices"));
}

TEST(NetConfig, ReadsEveryKeyAndKeepsDefaultsForMissingOrBadOnes)
{
    hvktest::TempFolder folder;
    const std::string path = folder.File("netwire.ini");
    // A file with valid values throughout, so that problems has to stay empty at the end.
    ASSERT_TRUE(hvktest::WriteTextFile(path,
                                       "[Adapter]\nName=lo\nAddress=127.0.0.12\nMac=02:00:00:00:00:0c\n"
                                       "[Computer]\nName=AGENT2\nWorkgroup=Lab\nOSName=Windows 10 Pro\n"
                                       "[Broadcast]\nAddress=127.255.255.255\nPort=48123\n"
                                       "[WorkGroups]\nList=Office, lab ,Office\n"
                                       "[WorkGroupHosts]\nOffice=PC1,PC2\nLab=PC3\n"
                                       "[Logon]\nBackend=FILE\nAccountFile=/x/accounts\nPamService=login\n"
                                       "[Share]\nSmbPort=1445\n"
                                       "[PushInstall]\nRoot=/x/targets\nRunLimitMs=2500\n"));
    const NetConfig config = LoadNetConfig(path);
    EXPECT_EQ(config.adapterName, "lo");
    EXPECT_EQ(config.adapterAddress, "127.0.0.12");
    EXPECT_TRUE(config.hasMac);
    EXPECT_EQ(config.mac[5], 0x0c);
    EXPECT_EQ(config.computerName, u"AGENT2");
    EXPECT_EQ(config.workgroup, u"Lab");
    EXPECT_EQ(config.osName, u"Windows 10 Pro");
    EXPECT_EQ(config.broadcastPort, 48123);
    // The second Office is dropped and the blanks around lab are trimmed, so three items give two.
    EXPECT_EQ(config.workgroups, (std::vector<std::u16string>{u"Office", u"lab"}));
    ASSERT_EQ(config.workgroupHosts.count(u"Office"), 1u);
    EXPECT_EQ(config.workgroupHosts.at(u"Office"), (std::vector<std::u16string>{u"PC1", u"PC2"}));
    // The host section writes Lab, yet the hosts must be found under lab, the spelling used in
    // List.
    EXPECT_EQ(config.workgroupHosts.at(u"lab"), (std::vector<std::u16string>{u"PC3"}));
    // The file says FILE; the value is expected in lower case.
    EXPECT_EQ(config.logonBackend, "file");
    EXPECT_EQ(config.accountFile, "/x/accounts");
    EXPECT_EQ(config.pamService, "login");
    EXPECT_EQ(config.smbPort, 1445);
    EXPECT_EQ(config.pushInstallRoot, "/x/targets");
    EXPECT_EQ(config.pushRunLimitMs, 2500u);
    EXPECT_TRUE(config.problems.empty());

    // Five values that cannot be used: 300 is above 255, zz is no hardware address, 70000 is above
    // 65535, abc is no number and -5 is negative. Each has to fall back to its default or stay
    // empty.
    ASSERT_TRUE(hvktest::WriteTextFile(path, "[Adapter]\nAddress=127.0.0.300\nMac=zz\n"
                                             "[Broadcast]\nPort=70000\n[Share]\nSmbPort=abc\n"
                                             "[PushInstall]\nRunLimitMs=-5\n"));
    const NetConfig bad = LoadNetConfig(path);
    EXPECT_TRUE(bad.adapterAddress.empty());
    EXPECT_FALSE(bad.hasMac);
    EXPECT_EQ(bad.broadcastPort, kDefaultBroadcastPort);
    EXPECT_EQ(bad.smbPort, kDefaultSmbPort);
    EXPECT_EQ(bad.pushRunLimitMs, kDefaultPushRunLimitMs);
    EXPECT_TRUE(bad.pushInstallRoot.empty());
    // One problem for each bad value. Keys that are merely missing, such as the workgroup, take
    // their defaults and are not counted.
    EXPECT_EQ(bad.problems.size(), 5u);
    EXPECT_EQ(bad.workgroup, u"WORKGROUP");
    EXPECT_EQ(bad.broadcastAddress, "127.255.255.255");
    EXPECT_EQ(bad.logonBackend, "pam");
}

TEST(NetConfig, PathComesFromTheEnvironment)
{
    setenv("HVK_NETWIRE_CONFIG", "/tmp/some/netwire-a.ini", 1);
    EXPECT_EQ(NetConfigPath(), "/tmp/some/netwire-a.ini");
    // The variable belongs to the whole process, so it is removed again; this also brings the
    // default path into play for the next check.
    unsetenv("HVK_NETWIRE_CONFIG");
    // Only a part of the path is compared, because what comes before it may differ between
    // machines.
    EXPECT_NE(NetConfigPath().find("/Orvane/HVK/netwire.ini"), std::string::npos);
}

TEST(WorkgroupLists, MergeTheTableTheOwnComputerAndAnswers)
{
    // Every source repeats a name in another letter case: office and OFFICE, pc3 and PC3, pc1 and
    // PC1.
    BrowseSources sources;
    sources.config.workgroup = u"OFFICE";
    sources.config.workgroups = {u"LAB", u"office"};
    sources.config.workgroupHosts[u"LAB"] = {u"PC3", u"pc3"};
    sources.config.workgroupHosts[u"office"] = {u"PC2", u"PC1"};
    sources.ownName = u"SERVER";
    sources.seen = {{u"AGENT1", u"Remote", "127.0.0.11"}, {u"pc1", u"Office", "127.0.0.12"},
                    {u"AGENT3", u"lab", "127.0.0.13"}};

    EXPECT_EQ(ListWorkgroups(sources), (std::vector<std::u16string>{u"LAB", u"OFFICE", u"Remote"}));
    // The query Office matches OFFICE and office alike. PC1 comes from the table, so the later pc1
    // from an answer adds nothing, and SERVER is there because the own workgroup is OFFICE.
    EXPECT_EQ(ListHosts(sources, u"Office"), (std::vector<std::u16string>{u"PC1", u"PC2", u"SERVER"}));
    EXPECT_EQ(ListHosts(sources, u"LAB"), (std::vector<std::u16string>{u"AGENT3", u"PC3"}));
    EXPECT_EQ(ListHosts(sources, u"REMOTE"), (std::vector<std::u16string>{u"AGENT1"}));
    EXPECT_TRUE(ListHosts(sources, u"Nowhere").empty());
    // Eight names go in: four from the table, the own one and three heard. pc3 and pc1 are
    // repeats, which leaves six.
    EXPECT_EQ(ListAllHosts(sources),
              (std::vector<std::u16string>{u"AGENT1", u"AGENT3", u"PC1", u"PC2", u"PC3", u"SERVER"}));
}

TEST(SeenComputers, AnswersReplaceByNameAndTheTableIsBounded)
{
    // The table is shared by the whole process, so entries left by other tests are cleared first.
    ForgetSeenComputers();
    RecordSeenComputer({u"AGENT1", u"A", "127.0.0.11"});
    RecordSeenComputer({u"agent1", u"B", "127.0.0.12"});
    std::vector<SeenComputer> seen = SeenComputers();
    ASSERT_EQ(seen.size(), 1u);
    // The second answer differs in letter case only, so it replaces the workgroup and the address
    // and adds no entry.
    EXPECT_EQ(seen[0].workgroup, u"B");
    EXPECT_EQ(seen[0].address, "127.0.0.12");

    for (size_t i = 0; i < kMaxSeenComputers + 10; ++i) {
        // The last character, 0x100 + i, makes each name different and is not ASCII, so case
        // folding cannot merge two of them. AGENT1 already takes one place, so 4095 of the 4106
        // names fit and 11 are dropped.
        RecordSeenComputer({u"PC" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                std::u16string(1, static_cast<char16_t>(0x100 + i)),
                            u"G", "127.0.0.1"});
    }
    EXPECT_EQ(SeenComputers().size(), kMaxSeenComputers);
    ForgetSeenComputers();
    EXPECT_TRUE(SeenComputers().empty());
}

TEST(SeenComputers, AnswerNamesAreTakenOnlyFromCompleteAnswers)
{
    struct Case {
        std::u16string text;
        bool ok;
    };
    // Further members such as IP do no harm. A missing name, a number in place of a text and an
    // empty name are each refused, and so is an array that merely contains the two words.
    const Case cases[] = {
        {uR"({"Name":"PC1","GroupName":"G","IP":"1.2.3.4"})", true},
        {uR"({"Name":"PC1"})", false},
        {uR"({"Name":1,"GroupName":"G"})", false},
        {uR"({"Name":"","GroupName":"G"})", false},
        {uR"({"pid":42})", false},
        {u"not json", false},
        {uR"(["Name","GroupName"])", false},
    };
    for (const Case& c : cases) {
        std::u16string name;
        std::u16string group;
        // The length is given in bytes, hence twice the number of UTF-16 units.
        EXPECT_EQ(ParseAnswerNames(c.text.data(), c.text.size() * 2, name, group), c.ok);
        if (c.ok) {
            EXPECT_EQ(name, u"PC1");
            EXPECT_EQ(group, u"G");
        }
    }
    std::u16string name;
    std::u16string group;
    // The length of 10 shows that a null text is refused whatever length comes with it.
    EXPECT_FALSE(ParseAnswerNames(nullptr, 10, name, group));
}
