// Rule groups: IP ranges (both ends included), OS types, both, over cached records only.
#include <gtest/gtest.h>

#include "ConsoleTestSupport.h"
#include "DataCache.h"

using namespace consoletest;
using console::CDataCache;

namespace {

// Tests rule matching at two levels: a table of group and host records goes straight into the
// static CDataCache::MatchRuleRecord, then a cache over a fake centre lists and counts the members
// of two rule groups. The builders here zero a whole record before they fill it, so fields a case
// does not name are zero rather than stack garbage. In the second test the listing draws on the
// records GetHostInfo has already brought into the cache.
_Group_Data Rule(uint32_t type, const std::string& start, const std::string& end, uint32_t os)
{
    _Group_Data g{};
    g.id = 9;
    g.type = type;
    SetText(g.StartIP, start);
    SetText(g.EndIP, end);
    g.OSType = os;
    return g;
}

_HOST_INFO_DATA Host(const std::string& ip, uint32_t os)
{
    _HOST_INFO_DATA h{};
    SetText(h.HOSTID, "h");
    SetText(h.IP, ip);
    h.OSVersion = os;
    return h;
}

TEST(RuleMatchTest, IpRangeOsTypeAndBoth)
{
    struct Case {
        // 8 tests the address range, 4 the OS type, and 12 (8 + 4) demands both. Type 0 carries no
        // rule and matches nothing, even where the OS values are equal, as 0 and 0 in the last
        // row.
        uint32_t type;
        const char* start;
        const char* end;
        uint32_t groupOs;
        const char* ip;
        uint32_t hostOs;
        bool match;
    } cases[] = {
        {8, "10.0.0.1", "10.0.0.9", 0, "10.0.0.9", 5, true},
        {8, "10.0.0.1", "10.0.0.9", 0, "10.0.0.1", 5, true},
        {8, "10.0.0.1", "10.0.0.9", 0, "10.0.0.10", 5, false},
        {8, "10.0.0.1", "10.0.0.9", 0, "10.0.0.0", 5, false},
        {8, "10.0.0.250", "10.0.1.5", 0, "10.0.1.2", 5, true},     // compared as numbers
        {8, "9.0.0.1", "10.0.0.1", 0, "9.200.0.0", 5, true},
        {8, "10.0.0.1", "10.0.0.9", 0, "not an address", 5, false},  // counts as 255.255.255.255
        {8, "10.0.0.1", "bad", 0, "255.255.255.255", 5, true},
        {4, "", "", 13, "1.2.3.4", 13, true},
        {4, "", "", 13, "1.2.3.4", 11, false},
        {12, "10.0.0.1", "10.0.0.9", 13, "10.0.0.5", 13, true},
        {12, "10.0.0.1", "10.0.0.9", 13, "10.0.0.5", 11, false},
        {12, "10.0.0.1", "10.0.0.9", 13, "10.0.0.50", 13, false},
        {0, "", "", 0, "10.0.0.5", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CDataCache::MatchRuleRecord(Host(c.ip, c.hostOs), Rule(c.type, c.start, c.end, c.groupOs)),
                  c.match)
            << "type " << c.type << " " << c.start << "-" << c.end << " os " << c.groupOs << " host "
            << c.ip << " os " << c.hostOs;
    }
}

TEST(RuleMatchTest, RuleGroupsListCachedComputersInHostIdOrder)
{
    FakeCentre* centre = new FakeCentre();
    CDataCache* cache = new CDataCache(centre);
    std::map<std::string, JsonValue> hosts;
    // The fake gets the map's address, so the entries added below are served too.
    ServeHosts(*centre, &hosts);
    hosts["c3"] = HostObject("c3", "10.0.0.9", 13);
    hosts["a1"] = HostObject("a1", "10.0.0.1", 11);
    hosts["b2"] = HostObject("b2", "10.0.0.10", 13);
    hosts["d4"] = HostObject("d4", "10.0.0.3", 13);  // known to the server, never read
    _HOST_INFO_DATA r{};
    // Read in neither id nor address order, so the sorted lists below cannot come from the order
    // of loading.
    for (const char* id : {"c3", "a1", "b2"}) {
        ASSERT_EQ(cache->GetHostInfo(U16(id), &r), 0u);
    }
    _Group_Data range = Rule(8, "10.0.0.1", "10.0.0.9", 0);
    range.id = 20;
    _Group_Data both = Rule(12, "10.0.0.1", "10.0.0.9", 13);
    both.id = 21;
    cache->OnGroupCreated(range);
    cache->OnGroupCreated(both);

    auto list = [&](uint32_t group) {
        std::vector<std::string> out;
        char16_t id[40];
        uint32_t handle = 0;
        // The first call yields both the handle and the first id, hence the do-while: asking for
        // the next one first would drop a1.
        if (cache->FindFirstGroupHost(group, id, &handle) == 0) {
            do {
                out.push_back(Text(id));
            } while (cache->FindNextGroupHost(handle, id) == 0);
        }
        cache->FindClose(handle);
        return out;
    };
    // Taken after the three reads, so any increase comes from the listing itself.
    size_t before = centre->Requests().size();
    EXPECT_EQ(list(20), (std::vector<std::string>{"a1", "c3"}));
    EXPECT_EQ(list(21), (std::vector<std::string>{"c3"}));
    EXPECT_EQ(centre->Requests().size(), before) << "rule groups ask the server nothing";

    _Group_Data g{};
    ASSERT_EQ(cache->GetGroupInfo(20, &g), 0u);
    EXPECT_EQ(g.hostCount, 2u);
    cache->Release();
    centre->Release();
}

}  // namespace
