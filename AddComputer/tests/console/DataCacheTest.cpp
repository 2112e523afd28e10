// The console cache over a scripted server: host and hardware records, notices, group
// lists and member lists, local updates, handles.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "ConsoleTestSupport.h"
#include "DataCache.h"
#include "HandleAllocator.h"
#include "hvktest/Waiting.h"

using namespace consoletest;
using console::CDataCache;

namespace {

// What the service answers for a group without members (default group, plain group).
constexpr uint64_t kNoDefaultMembers = 0x17b0075;
// Both codes end in 0x0075, as do the console's own end codes asserted below, such as 0x430075 and
// 0x1610075. The upper half differs for each place that gives one.
constexpr uint64_t kNoPlainMembers = 0x1d10075;

// Each test gets its own server, cache and host map. Tests script the server by request type, call
// the cache, then check what it returned and how many requests reached the server. The request
// count is what tells a cached answer from one asked for again.
class DataCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        centre = new FakeCentre();
        cache = new CDataCache(centre);
        // The map is handed over by pointer, so a test that edits hosts later changes what the
        // next request of type 16 is answered.
        ServeHosts(*centre, &hosts);
    }
    void TearDown() override
    {
        // The cache was built on the raw centre pointer and may still use it until it is released,
        // so it goes first.
        cache->Release();
        centre->Release();
        // The count belongs to the process, not to one cache, so a handle left open here would
        // also disturb later tests that expect exactly 0.
        EXPECT_EQ(console::OpenHandleCount(), 0u) << "a handle was left open";
    }

    // Scripts the two steps of the group list: a request of type 12 is answered with the length
    // and a MsgIndex, and one of type 13 brings the text itself.
    void ServeGroups(const std::vector<JsonValue>& groups)
    {
        JsonValue doc = JsonValue::object();
        doc["ErrorCode"] = 0;
        doc["Groups"] = groups;
        centre->OnList(12, 13, "groupLen", doc);
    }
    // Members of group lists: full objects for the default group, bare ids otherwise. A
    // group without members is answered as the service answers it: no list, a no-more code
    // (the default group's and a plain group's own).
    void ServeMembers(std::map<uint32_t, JsonValue> lists)
    {
        // The handler holds its own copy of the lists, because it runs long after this call has
        // returned.
        centre->On(14, [lists](const JsonValue& request) {
            // A request without GroupId becomes group 999, which no test serves, so it ends as a
            // refusal instead of passing for group 0.
            uint32_t id = request.value("GroupId", 999u);
            auto it = lists.find(id);
            if (it == lists.end()) {
                return Reply{0, u"{\"ErrorCode\":12345}"};
            }
            // An id missing from the map and an id with an empty array are different cases: the
            // first is refused with 12345, the second is a real group that has no members.
            if (it->second.empty()) {
                uint64_t none = id == 0 ? kNoDefaultMembers : kNoPlainMembers;
                return Reply{0, JsonDump(JsonValue{{"ErrorCode", none}})};
            }
            JsonValue doc = JsonValue::object();
            doc["ErrorCode"] = 0;
            doc["Hosts"] = it->second;
            std::u16string text = JsonDump(doc);
            JsonValue first = JsonValue::object();
            first["ErrorCode"] = 0;
            // The length is in bytes, not characters: a text of 100 char16_t is announced as 200.
            first["hostLen"] = text.size() * 2;
            // The index carries the group id so that the second step can check that both belong
            // together. Group 2 gets 502.
            first["MsgIndex"] = 500 + id;
            return Reply{0, JsonDump(first)};
        });
        centre->On(15, [lists](const JsonValue& request) {
            uint32_t index = request.value("MsgIndex", 0u);
            uint32_t id = request.value("GroupId", 999u);
            auto it = lists.find(id);
            // Index 502 is accepted only with GroupId 2. If the cache left the id out, id would be
            // 999 and the expected index 1499, so the fetch would be refused and the test would
            // notice.
            if (index != 500 + id || it == lists.end()) {
                return Reply{0, u"{\"ErrorCode\":19202050}"};
            }
            JsonValue doc = JsonValue::object();
            doc["ErrorCode"] = 0;
            doc["Hosts"] = it->second;
            return Reply{0, JsonDump(doc)};
        });
    }
    // Objects with nothing but HOSTID. They are enough for a listing but cannot fill a host
    // record, so the cache has to ask for each record with a request of type 16.
    static JsonValue Ids(std::initializer_list<const char*> ids)
    {
        JsonValue list = JsonValue::array();
        for (const char* id : ids) {
            JsonValue o = JsonValue::object();
            o["HOSTID"] = id;
            list.push_back(o);
        }
        return list;
    }
    std::vector<std::string> Members(uint32_t group, RESULT64* first = nullptr)
    {
        return MemberIds(cache, group, first);
    }
    RESULT64 Notice(uint32_t type, const std::string& hostId) { return NoticeTo(cache, type, hostId); }

    // A notice of a held computer, and the wait for the cache's refresh to have read it.
    RESULT64 NoticeRead(uint32_t type, const std::string& hostId)
    {
        // Taken before the notice goes out. Read afterwards, it could already include a quick
        // refresh, and the wait below would never see the count rise.
        const uint64_t before = cache->RefreshCountsNow().requests;
        const RESULT64 rc = Notice(type, hostId);
        // Works only for a computer or hardware the cache already holds. A notice about one it
        // does not hold starts no request, and the wait would run to its limit and fail the test.
        EXPECT_TRUE(hvktest::WaitUntil([&] { return cache->RefreshCountsNow().requests > before; }, 20000, 2));
        return rc;
    }

    FakeCentre* centre = nullptr;
    CDataCache* cache = nullptr;
    // What the service knows, by host id. Erasing an entry makes the service refuse that computer
    // from then on.
    std::map<std::string, JsonValue> hosts;
};

TEST_F(DataCacheTest, HostObjectFillsTheRecordInOrderAndStopsAtTheFirstMissingMember)
{
    // Left uninitialised on purpose of the check: HostFromJson has to set the whole record itself,
    // whatever the memory held before.
    _HOST_INFO_DATA r;
    JsonValue full = HostObject("h1", "10.0.0.5", 13, 4, "alpha");
    full["inputport"] = 0;
    ASSERT_TRUE(CDataCache::HostFromJson(full, &r));
    EXPECT_EQ(Text(r.HOSTID), "h1");
    EXPECT_EQ(r.OSVersion, 13u);
    EXPECT_EQ(Text(r.IP), "10.0.0.5");
    EXPECT_EQ(Text(r.ComputerName), "alpha");
    EXPECT_EQ(r.inputport, 4698) << "port 0 means the default agent port";
    EXPECT_EQ(r.netstate, 4u);
    EXPECT_EQ(Text(r.UserName), "admin");
    EXPECT_EQ(Text(r.UserKey), "secret");
    EXPECT_EQ(Text(r.NetMac), "00-11-22-33-44-55");
    EXPECT_EQ(r.KVReleaseVersion, 13u);
    EXPECT_EQ(Text(r.KVVersion), "13.0.1");
    EXPECT_EQ(Text(r.KVHDID), "");

    JsonValue noKey = HostObject("h1", "10.0.0.5", 13, 1, "alpha");
    noKey.erase("UserKey");
    // The record still holds the values of the first call, "secret" in UserKey among them. The
    // zero tail checked below therefore shows that HostFromJson clears the record before it fills
    // it, and does not merely stop writing.
    ASSERT_FALSE(CDataCache::HostFromJson(noKey, &r));
    EXPECT_EQ(Text(r.HOSTID), "h1");
    EXPECT_EQ(Text(r.ComputerName), "alpha");
    EXPECT_EQ(r.netstate, 1u);
    EXPECT_EQ(Text(r.UserName), "admin");
    // The check runs over raw bytes from UserKey to the end of the structure, so it also covers
    // fields added there later.
    const uint8_t* tail = reinterpret_cast<const uint8_t*>(&r) + offsetof(_HOST_INFO_DATA, UserKey);
    size_t tailBytes = sizeof(r) - offsetof(_HOST_INFO_DATA, UserKey);
    EXPECT_TRUE(std::all_of(tail, tail + tailBytes, [](uint8_t b) { return b == 0; }))
        << "everything after the missing member stays zero";

    // A member of the wrong kind counts as missing.
    JsonValue wrongKind = HostObject("h1", "10.0.0.5");
    // The value looks like a number but is a JSON string, and HostFromJson does not convert it.
    wrongKind["netstate"] = "0";
    EXPECT_FALSE(CDataCache::HostFromJson(wrongKind, &r));
    // A text longer than its field is cut, terminated.
    JsonValue longName = HostObject("h1", "10.0.0.5", 1, 0, std::string(300, 'n'));
    ASSERT_TRUE(CDataCache::HostFromJson(longName, &r));
    // Of the 300 characters 126 remain, followed by the terminator. The call still succeeds, so a
    // cut text is not reported to the caller.
    EXPECT_EQ(Text(r.ComputerName).size(), 126u);
}

TEST_F(DataCacheTest, HostRecordIsAskedOnceThenServedFromTheCache)
{
    hosts["h1"] = HostObject("h1", "10.0.0.5");
    _HOST_INFO_DATA r{};
    ASSERT_EQ(cache->GetHostInfo(u"h1", &r), 0u);
    // The second call has to be answered from the table; the single request checked below proves
    // it.
    ASSERT_EQ(cache->GetHostInfo(u"h1", &r), 0u);
    auto sent = centre->Requests(16);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body["HostId"], "h1");
    EXPECT_EQ(sent[0].timeout, 60u);
    EXPECT_GE(sent[0].capacity, 1024u);

    // The server's refusal passes through and nothing is cached.
    EXPECT_EQ(cache->GetHostInfo(u"nobody", &r), MakeResult(0x1234, 0x56));
    EXPECT_EQ(cache->GetHostInfo(u"nobody", &r), MakeResult(0x1234, 0x56));
    // One request for h1 and one for each of the two calls for "nobody". If the refusal were
    // remembered, the count would stop at 2.
    EXPECT_EQ(centre->CountOf(16), 3u);

    // An incomplete host object fails with 1.
    hosts["h2"] = HostObject("h2", "10.0.0.6");
    // The service answers without an error here, so the failure comes from HostFromJson. The
    // result 1 keeps it apart from a refusal, which returns the service's own code.
    hosts["h2"].erase("KVVersion");
    EXPECT_EQ(cache->GetHostInfo(u"h2", &r), 1u);
}

TEST_F(DataCacheTest, HostChangedNoticeRereadsOnlyCachedComputersAndKeepsTheOldRecordOnFailure)
{
    hosts["h1"] = HostObject("h1", "10.0.0.5", 11, 0);
    EXPECT_EQ(Notice(27, "h1"), 0u);
    EXPECT_EQ(centre->CountOf(16), 0u) << "a computer not cached is read when first asked for";

    _HOST_INFO_DATA r{};
    ASSERT_EQ(cache->GetHostInfo(u"h1", &r), 0u);
    hosts["h1"]["netstate"] = 1;
    EXPECT_EQ(Notice(27, "h1"), 0u);
    // Read again by the cache's refresh, not on the notice's thread.
    EXPECT_TRUE(hvktest::WaitUntil([&] { return cache->RefreshCountsNow().refreshed == 1; }, 20000, 2));
    EXPECT_EQ(centre->CountOf(16), 2u);
    ASSERT_EQ(cache->GetHostInfo(u"h1", &r), 0u);
    EXPECT_EQ(r.netstate, 1u);

    // From here on the service refuses h1, so the coming refresh fails.
    hosts.erase("h1");
    EXPECT_EQ(Notice(27, "h1"), 0u);
    EXPECT_TRUE(hvktest::WaitUntil([&] { return centre->CountOf(16) == 3u; }, 20000, 2));
    // The request reaching the server does not mean that its answer has been dealt with. Only this
    // counter shows that the refresh is through, and only then does reading the record say
    // anything about the failure.
    EXPECT_TRUE(hvktest::WaitUntil([&] { return cache->RefreshCountsNow().requests == 2; }, 20000, 2));
    ASSERT_EQ(cache->GetHostInfo(u"h1", &r), 0u);
    EXPECT_EQ(r.netstate, 1u) << "a failed re-read keeps the old record";
    // The two counters differ on purpose: requests goes up for every attempt, here to 2, while
    // refreshed goes up only when a new record was stored, so it stays at 1.
    EXPECT_EQ(cache->RefreshCountsNow().refreshed, 1u);
}

TEST_F(DataCacheTest, NoticesRefuseOtherModulesAndMissingBodies)
{
    // The second argument is the module: 5 is accepted, 10 refused. The length is in bytes, so the
    // two characters of u"{}" make 4.
    EXPECT_EQ(cache->OnCall(1, 10, 27, u"{}", 4, nullptr, nullptr), 0xc0002u);
    EXPECT_EQ(cache->OnCall(1, 5, 27, nullptr, 0, nullptr, nullptr), 0x100002u);
    // The two notice types that need a body each have their own code when it is missing, 0x100002
    // for type 27 and 0x140002 for type 31, so the result tells which branch refused.
    EXPECT_EQ(cache->OnCall(1, 5, 31, nullptr, 0, nullptr, nullptr), 0x140002u);
    EXPECT_EQ(cache->OnCall(1, 5, 12, nullptr, 0, nullptr, nullptr), 0u) << "other types are ignored";
    EXPECT_EQ(cache->OnCall(1, 5, 27, u"{}", 4, nullptr, nullptr), 0u) << "no HostId is only logged";
    // None of these calls may cost a request, not even the accepted one whose body names no
    // computer.
    EXPECT_TRUE(centre->Requests().empty());
}

JsonValue Hardware(const char* memory, JsonValue cpus)
{
    JsonValue hd = JsonValue::object();
    hd["ErrorCode"] = 0;
    hd["MemorySize"] = memory;
    hd["CPUs"] = std::move(cpus);
    return hd;
}

JsonValue Cpu(const char* name, int count)
{
    JsonValue c = JsonValue::object();
    c["Name"] = name;
    // A negative count leaves the member out altogether, which is how a test makes an entry
    // without Count.
    if (count >= 0) {
        c["Count"] = count;
    }
    return c;
}

TEST_F(DataCacheTest, HardwareIsReadWithAGrownBufferWhenTheServerAsksForOne)
{
    JsonValue cpus = JsonValue::array();
    for (int i = 0; i < 20; ++i) {
        cpus.push_back(Cpu("Some processor with a rather long model name", 4));
    }
    // The 21st entry. It makes the reply longer but must not appear in the result, which is why 20
    // are expected below.
    cpus.push_back(Cpu("no count", -1));
    std::u16string big = JsonDump(Hardware("15.94G", cpus));
    // Keeps the script honest: the first answer claims that the reply does not fit, and that is
    // true only if it is longer than the 256 bytes of the first buffer.
    ASSERT_GT(big.size() * 2, 256u);
    int calls = 0;
    // The text is copied into the handler, but calls is a reference to the local counter, so the
    // handler may be asked only while this test body runs.
    centre->On(28, [big, &calls](const JsonValue&) {
        if (++calls == 1) {
            // The cache recognises the request for more room by its kind, 0x21, whatever the first
            // part says: here that part is 0x99, and in the table of faulty replies the bare code
            // 33, which is 0x21, is treated alike. NewLen is in bytes.
            return Reply{0, u"{\"ErrorCode\":" + U16(std::to_string(MakeResult(0x99, 0x21))) +
                                u",\"NewLen\":" + U16(std::to_string(big.size() * 2)) + u"}"};
        }
        return Reply{0, big};
    });
    IHostHD* hd = nullptr;
    ASSERT_EQ(cache->GetHostHardware(u"h1", &hd), 0u);
    auto sent = centre->Requests(28);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].capacity, 256u);
    // The second buffer has exactly the announced size, with nothing added, and the request is
    // repeated only once.
    EXPECT_EQ(sent[1].capacity, big.size() * 2);
    EXPECT_EQ(sent[1].body["HostId"], "h1");
    EXPECT_EQ(U8(hd->GetMemorySize()), "15.94G");
    ASSERT_EQ(hd->GetCPUCount(), 20u) << "entries without Count are left out";
    EXPECT_EQ(hd->GetCPUs()[19].Count, 4u);
    // Each successful GetHostHardware hands the caller a reference, so each one is matched by a
    // Release, also when the answer came from the cache.
    hd->Release();

    // Cached now: no further request.
    ASSERT_EQ(cache->GetHostHardware(u"h1", &hd), 0u);
    hd->Release();
    EXPECT_EQ(centre->CountOf(28), 2u);
}

TEST_F(DataCacheTest, HardwareReplyFaults)
{
    // Every place that can fail has its own code, so a row also shows how far the parsing went.
    // Code 33 is the kind 0x21 that asks for a larger buffer: without NewLen the cache cannot know
    // how large, and fails. An error of another kind is returned unchanged.
    struct Case {
        const char* name;
        std::u16string reply;
        RESULT64 expected;
    } cases[] = {
        {"not JSON", u"{oops", 0x1e10002},
        {"no ErrorCode", u"{\"MemorySize\":\"1G\",\"CPUs\":[]}", 0x1e40002},
        {"too small without NewLen", u"{\"ErrorCode\":33}", 0x1ef0002},
        {"another kind", u"{\"ErrorCode\":" + U16(std::to_string(MakeResult(7, 0x56))) + u"}",
         MakeResult(7, 0x56)},
        {"no MemorySize", u"{\"ErrorCode\":0,\"CPUs\":[]}", 0x1fb0002},
        {"no CPUs", u"{\"ErrorCode\":0,\"MemorySize\":\"1G\"}", 0x1fc0002},
    };
    // All rows ask for the same computer. This works only because a failed read is not kept;
    // otherwise the second row would no longer reach its own reply.
    for (const Case& c : cases) {
        std::u16string reply = c.reply;
        centre->On(28, [reply](const JsonValue&) { return Reply{0, reply}; });
        IHostHD* hd = nullptr;
        EXPECT_EQ(cache->GetHostHardware(u"h1", &hd), c.expected) << c.name;
        // On failure the caller's pointer stays null, so there is nothing to release.
        EXPECT_EQ(hd, nullptr) << c.name;
    }
    // An empty CPU list is a count of 0.
    centre->OnJson(28, Hardware("2.00G", JsonValue::array()));
    IHostHD* hd = nullptr;
    ASSERT_EQ(cache->GetHostHardware(u"h1", &hd), 0u);
    EXPECT_EQ(hd->GetCPUCount(), 0u);
    // With no entries there is no array either. A caller has to go by the count before it touches
    // the pointer.
    EXPECT_EQ(hd->GetCPUs(), nullptr);
    hd->Release();
}

TEST_F(DataCacheTest, HardwareChangedNoticeRereadsOnlyHeldHardwareAndReplacesIt)
{
    centre->OnJson(28, Hardware("1.00G", JsonValue::array({Cpu("a", 1)})));
    // Nothing is held for h9 yet, so the notice is accepted without a request. The count of 1
    // after the first read proves it: a read started by the notice would have made it 2.
    EXPECT_EQ(Notice(31, "h9"), 0u);
    IHostHD* hd = nullptr;
    ASSERT_EQ(cache->GetHostHardware(u"h9", &hd), 0u);
    EXPECT_EQ(U8(hd->GetMemorySize()), "1.00G");
    hd->Release();
    EXPECT_EQ(centre->CountOf(28), 1u) << "hardware never held is read when first asked for";

    centre->OnJson(28, Hardware("2.00G", JsonValue::array({Cpu("a", 2)})));
    EXPECT_EQ(Notice(31, "h9"), 0u);
    // The expected value is 1, not 2, because the earlier notice started no refresh. Asking for
    // the hardware before this point could still give the old 1.00G.
    EXPECT_TRUE(hvktest::WaitUntil([&] { return cache->RefreshCountsNow().requests == 1; }, 20000, 2));
    ASSERT_EQ(cache->GetHostHardware(u"h9", &hd), 0u);
    EXPECT_EQ(U8(hd->GetMemorySize()), "2.00G");
    hd->Release();
    EXPECT_EQ(centre->CountOf(28), 2u);
}

TEST_F(DataCacheTest, GroupIdsComeOnceFromTheServerInAscendingOrderAndHandlesKeepTheirCopy)
{
    // Served out of order, 7, 0, 3, so that the ascending result cannot come from the server's
    // order. The last object has only an id and is dropped.
    ServeGroups({GroupObject(7, 2, "seven"), GroupObject(0, 1, "default"), GroupObject(3, 8, "ips", 0, "10.0.0.1", "10.0.0.9"),
                 JsonValue{{"id", 9}}});
    uint32_t handle = 0;
    uint32_t id = 99;
    std::vector<uint32_t> ids;
    RESULT64 rc;
    // A handle of 0 starts a new iteration and is replaced by a real one. The first call is also
    // the one that fetches the list from the server.
    while ((rc = cache->NextGroupId(&handle, &id)) == 0) {
        ids.push_back(id);
        // Group 5 is created after the first id was handed out and belongs between 3 and 7. An
        // iteration over the live table would meet it; this one goes on with the ids copied at its
        // start and ends with 0, 3, 7.
        if (ids.size() == 1) {
            _Group_Data created{};
            created.id = 5;
            created.type = 2;
            cache->OnGroupCreated(created);
        }
    }
    EXPECT_EQ(rc, 0x430075u);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 3, 7})) << "incomplete group objects are skipped";
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(centre->CountOf(12), 1u);
    auto fetch = centre->Requests(13);
    ASSERT_EQ(fetch.size(), 1u);
    EXPECT_TRUE(fetch[0].body.contains("MsgIndex"));
    EXPECT_EQ(fetch[0].timeout, 60u);
    EXPECT_EQ(centre->Requests(12)[0].timeout, 300u);
    EXPECT_EQ(centre->Requests(12)[0].capacity, 256u);
    // Reaching the end does not close the handle; the caller has to, or TearDown finds it still
    // open.
    cache->FindClose(handle);

    // A new iteration sees the group created meanwhile, without asking the server again.
    handle = 0;
    ids.clear();
    while (cache->NextGroupId(&handle, &id) == 0) {
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 3, 5, 7}));
    cache->FindClose(handle);
    EXPECT_EQ(centre->CountOf(12), 1u);

    // A handle nobody gave out has its own code, 0x3d0075, so a caller can tell it from the
    // regular end, 0x430075.
    uint32_t unknown = 0xfffffff0u;
    EXPECT_EQ(cache->NextGroupId(&unknown, &id), 0x3d0075u);
}

TEST_F(DataCacheTest, GroupListFaultsPassThrough)
{
    struct Case {
        const char* name;
        std::u16string first;
        RESULT64 expected;
    } cases[] = {
        {"first not JSON", u"[[[", 0x46e0002},
        {"refused", u"{\"ErrorCode\":65538}", 65538},
        {"no groupLen", u"{\"ErrorCode\":0,\"MsgIndex\":1}", 0x4710002},
        {"no MsgIndex", u"{\"ErrorCode\":0,\"groupLen\":10}", 0x4750002},
        {"absurd groupLen", u"{\"ErrorCode\":0,\"groupLen\":-5,\"MsgIndex\":1}", 0x4730004},
    };
    // Each row replaces the handler of the first step and starts again with handle 0. As a failed
    // fetch leaves no group list behind, every row really asks the server.
    for (const Case& c : cases) {
        std::u16string first = c.first;
        centre->On(12, [first](const JsonValue&) { return Reply{0, first}; });
        uint32_t handle = 0, id = 0;
        EXPECT_EQ(cache->NextGroupId(&handle, &id), c.expected) << c.name;
        // No handle is given out when the list cannot be read, so there is nothing to close.
        EXPECT_EQ(handle, 0u) << c.name;
    }
    // Now the first step is in order and the second is at fault: first Groups is missing, then it
    // is an object where an array is needed.
    centre->OnJson(12, JsonValue{{"ErrorCode", 0}, {"groupLen", 200}, {"MsgIndex", 1}});
    centre->On(13, [](const JsonValue&) { return Reply{0, u"{\"ErrorCode\":0}"}; });
    uint32_t handle = 0, id = 0;
    EXPECT_EQ(cache->NextGroupId(&handle, &id), 0x4820002u);
    centre->On(13, [](const JsonValue&) { return Reply{0, u"{\"ErrorCode\":0,\"Groups\":{}}"}; });
    // Uses the same variable again. Had the failure above written a handle into it, this call
    // would continue that iteration instead of fetching the list once more.
    EXPECT_EQ(cache->NextGroupId(&handle, &id), 0x4940002u);
}

TEST_F(DataCacheTest, GroupInfoComesOnlyFromTheCacheWithItsCounts)
{
    hosts["a"] = HostObject("a", "10.0.0.1", 11, 0);
    hosts["b"] = HostObject("b", "10.0.0.2", 11, 1);
    hosts["c"] = HostObject("c", "10.0.0.3", 11, 4);
    ServeGroups({GroupObject(0, 1, "default"), GroupObject(2, 2, "plain"), GroupObject(4, 2, "empty")});
    ServeMembers({{2, Ids({"a", "b", "c"})}, {4, JsonValue::array()}});

    _Group_Data g{};
    // GetGroupInfo does not know a group until an iteration has loaded the list. This call costs
    // no request and reports the group as unknown.
    EXPECT_EQ(cache->GetGroupInfo(2, &g), 0x520075u) << "the group list is not fetched here";
    EXPECT_EQ(centre->CountOf(12), 0u);

    uint32_t handle = 0, id = 0;
    // One step is enough: the whole list is read before the first id is returned, so groups 2 and
    // 4 are known as well.
    ASSERT_EQ(cache->NextGroupId(&handle, &id), 0u);
    cache->FindClose(handle);
    ASSERT_EQ(cache->GetGroupInfo(2, &g), 0u);
    EXPECT_EQ(Text(g.Name), "plain");
    EXPECT_EQ(g.hostCount, 3u);
    // Of the states 0, 1 and 4 only the first counts. State 4 counts as ready for IsHostReady but
    // not as normal here, so the two must not be merged.
    EXPECT_EQ(g.normalCount, 1u) << "only net state 0 counts as normal";

    size_t before = console::OpenHandleCount();
    ASSERT_EQ(cache->GetGroupInfo(4, &g), 0u);
    EXPECT_EQ(g.hostCount, 0u);
    EXPECT_EQ(console::OpenHandleCount(), before) << "reading an empty group leaves no handle";
}

// The pages ask for a group's record many times while nothing changes: its counts are
// counted once (a member whose record the server refuses is asked for once, not at every
// read) and again after any change of the computers, the members or the groups.
TEST_F(DataCacheTest, GroupCountsAreKeptUntilWhatTheyCountChanges)
{
    hosts["a"] = HostObject("a", "10.0.0.1", 11, 0);
    hosts["b"] = HostObject("b", "10.0.0.2", 11, 1);
    hosts["c"] = HostObject("c", "10.0.0.3", 11, 0);
    ServeGroups({GroupObject(0, 1, "default"), GroupObject(2, 2, "plain")});
    // The computer "gone" is listed as a member but unknown to the service, so its record can
    // never be read.
    ServeMembers({{2, Ids({"a", "b", "c", "gone"})}});
    uint32_t handle = 0, id = 0;
    ASSERT_EQ(cache->NextGroupId(&handle, &id), 0u);
    cache->FindClose(handle);

    _Group_Data g{};
    auto counts = [&] {
        EXPECT_EQ(cache->GetGroupInfo(2, &g), 0u);
        return std::make_pair(g.hostCount, g.normalCount);
    };
    // All four members count as hosts, "gone" included, while only a and c have state 0, which
    // gives 4 and 2.
    EXPECT_EQ(counts(), std::make_pair(4u, 2u));
    // Taken after the first counting, so it already contains the refused question about "gone". If
    // that refusal led to a new attempt at each read, the count would rise.
    const size_t asked = centre->CountOf(16);
    EXPECT_EQ(counts(), std::make_pair(4u, 2u));
    EXPECT_EQ(counts(), std::make_pair(4u, 2u));
    EXPECT_EQ(centre->CountOf(16), asked) << "counts kept while nothing changed";

    hosts["a"]["netstate"] = 4;
    ASSERT_EQ(NoticeRead(27, "a"), 0u);
    EXPECT_EQ(counts(), std::make_pair(4u, 1u)) << "a computer's state changed";
    cache->OnMemberRemoved(2, u"gone");
    EXPECT_EQ(counts(), std::make_pair(3u, 1u)) << "a member removed";
    cache->OnHostDeleted(u"c");
    // Left are a with state 4 and b with state 1, so two hosts and none normal.
    EXPECT_EQ(counts(), std::make_pair(2u, 0u)) << "a computer deleted";
    cache->OnMemberAdded(2, u"c");
    hosts["c"] = HostObject("c", "10.0.0.3", 11, 0);
    // Deleting c dropped its record too, so the counting has to ask for it again. It comes back
    // with state 0: a, b and c make 3, one of them normal.
    EXPECT_EQ(counts(), std::make_pair(3u, 1u)) << "a member added";
    cache->Clear();
    EXPECT_EQ(cache->GetGroupInfo(2, &g), 0x520075u) << "nothing kept across a login";
}

TEST_F(DataCacheTest, MemberListsAreFetchedOnceWithTheGroupIdInBothSteps)
{
    hosts["a"] = HostObject("a", "10.0.0.1");
    ServeGroups({GroupObject(0, 1, "default"), GroupObject(2, 2, "plain"), GroupObject(4, 2, "empty")});
    JsonValue full = JsonValue::array({HostObject("a", "10.0.0.1"), HostObject("b", "10.0.0.2")});
    // Group 0 gets whole host objects and the plain groups bare ids, as the service does it.
    ServeMembers({{0, full}, {2, Ids({"b", "a"})}, {4, JsonValue::array()}});
    uint32_t handle = 0, id = 0;
    ASSERT_EQ(cache->NextGroupId(&handle, &id), 0u);
    cache->FindClose(handle);

    // The order is the one the server gave, b before a. Member lists are not sorted, unlike group
    // ids.
    EXPECT_EQ(Members(2), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(Members(2), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(centre->CountOf(14), 1u) << "the second listing asks the server nothing";
    auto fetch = centre->Requests(15);
    ASSERT_EQ(fetch.size(), 1u);
    // The fake server refuses the second step without the group id, so a listing that succeeds
    // already depends on it; this names the member directly.
    EXPECT_EQ(fetch[0].body["GroupId"], 2);
    EXPECT_TRUE(fetch[0].body.contains("MsgIndex"));

    // The default group's list carries whole host objects: they enter the host table.
    EXPECT_EQ(Members(0), (std::vector<std::string>{"a", "b"}));
    _HOST_INFO_DATA r{};
    size_t queries = centre->CountOf(16);
    // The service has no entry for b in hosts and would refuse it, so this can succeed only with
    // the record taken from the default group's list.
    EXPECT_EQ(cache->GetHostInfo(u"b", &r), 0u);
    EXPECT_EQ(centre->CountOf(16), queries);

    char16_t out[40];
    // Handle 0 and a handle nobody gave out are refused with different codes.
    EXPECT_EQ(cache->FindNextGroupHost(0, out), 0x1570002u);
    EXPECT_EQ(cache->FindNextGroupHost(0xfffffff1u, out), 0x15b0075u);
    EXPECT_EQ(cache->FindClose(0xfffffff1u), 0u) << "unknown handles are ignored";
}

// The service has no empty member list: a group without members comes back as its no-more
// code. That is the group's list all the same: kept, ended with a handle, not asked again.
// Any other refusal is the result and nothing is kept.
TEST_F(DataCacheTest, GroupsWithoutMembersAreListedOnceAndEndWithAHandle)
{
    ServeGroups({GroupObject(0, 1, "default"), GroupObject(4, 2, "empty"), GroupObject(6, 2, "refused")});
    // Group 6 is left out, so the server refuses it with 12345, while 0 and 4 are answered with
    // their no-more codes.
    ServeMembers({{0, JsonValue::array()}, {4, JsonValue::array()}});
    uint32_t handle = 0, id = 0;
    ASSERT_EQ(cache->NextGroupId(&handle, &id), 0u);
    cache->FindClose(handle);

    struct Case {
        uint32_t group;
        RESULT64 first;
        size_t requests;  // list requests after two reads
    };
    // The service uses one code for the default group and another for a plain one, but the console
    // gives its own 0x820075 for both.
    const Case cases[] = {
        {0, 0x820075u, 1},
        {4, 0x820075u, 1},
        {6, 12345u, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("group " + std::to_string(c.group));
        size_t before = centre->CountOf(14);
        // Two reads separate what is kept from what is not: the empty list is asked for once and
        // then known, the refused one is asked for both times.
        for (int read = 0; read < 2; ++read) {
            char16_t out[40] = {};
            uint32_t members = 0;
            EXPECT_EQ(cache->FindFirstGroupHost(c.group, out, &members), c.first);
            if (c.first == 0x820075u) {
                EXPECT_NE(members, 0u) << "the handle stays open for FindClose";
                EXPECT_EQ(cache->FindNextGroupHost(members, out), 0x1610075u);
            }
            // Also called for the refused group, where members may still be 0. FindClose answers 0
            // there too, so a caller can close without looking at the result first.
            EXPECT_EQ(cache->FindClose(members), 0u);
        }
        EXPECT_EQ(centre->CountOf(14) - before, c.requests);
        EXPECT_EQ(centre->CountOf(15), 0u) << "no list to fetch";
    }

    _Group_Data g{};
    ASSERT_EQ(cache->GetGroupInfo(4, &g), 0u);
    EXPECT_EQ(g.hostCount, 0u);
    // Once listed, the empty group takes members like any cached list.
    cache->OnMemberAdded(4, u"x");
    EXPECT_EQ(Members(4), std::vector<std::string>{"x"});
}

// A list reads a group's records in one call: the same computers in the same order as the
// listing with one record read each, members not held yet read from the service, the cache's
// own records shared (the same address on every call), an unreadable member left out with
// "not whole", an empty group giving none and a refused listing passed through.
TEST_F(DataCacheTest, AGroupsRecordsAreSharedInTheListingsOrder)
{
    hosts["a"] = HostObject("a", "10.0.0.1", 13);
    hosts["c"] = HostObject("c", "10.0.0.3", 13);
    ServeGroups({GroupObject(0, 1, "default"), GroupObject(2, 2, "plain"), GroupObject(4, 4, "win7", 13),
                 GroupObject(6, 2, "empty"), GroupObject(8, 2, "refused")});
    JsonValue full = JsonValue::array({HostObject("a", "10.0.0.1", 13), HostObject("b", "10.0.0.2", 5)});
    ServeMembers({{0, full}, {2, Ids({"c", "z", "a"})}, {6, JsonValue::array()}});
    uint32_t handle = 0, id = 0;
    ASSERT_EQ(cache->NextGroupId(&handle, &id), 0u);
    cache->FindClose(handle);
    // Puts a and b into the host table before the cases run. The service has no record of b to
    // give when asked for it alone, and the rule group looks only at computers already held.
    ASSERT_EQ(Members(0), (std::vector<std::string>{"a", "b"}));

    struct Read {
        std::vector<std::string> ids;
        std::vector<const _HOST_INFO_DATA*> at;
    };
    // Keeps ids and addresses only; the shared records are let go when the lambda returns. The
    // addresses are compared afterwards but not followed.
    const auto read = [this](uint32_t group, Read* out, bool* whole) {
        std::vector<HostRecordPtr> records;
        const RESULT64 rc = cache->GetGroupHostRecords(group, records, whole);
        for (const HostRecordPtr& record : records) {
            out->ids.push_back(Text(record->HOSTID));
            out->at.push_back(record.get());
        }
        return rc;
    };
    struct Case {
        uint32_t group;
        RESULT64 result;
        std::vector<std::string> ids;
        bool whole;
    };
    // The order of the rows matters. Reading group 2 brings c into the table, and only then does
    // the rule group 4 find both a and c. Computer b is held as well but has OS 5.
    const Case cases[] = {
        {0, 0, {"a", "b"}, true},
        {2, 0, {"c", "a"}, false},  // "z" has no record on the service
        {4, 0, {"a", "c"}, true},   // the rule group: the held computers of OS 13
        {6, 0, {}, true},
        {8, 12345u, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("group " + std::to_string(c.group));
        Read first, second;
        // Starts as the opposite of the expected value, so a call that never sets the flag fails
        // the test. This also requires it to be set when the listing is refused.
        bool whole = !c.whole;
        EXPECT_EQ(read(c.group, &first, &whole), c.result);
        EXPECT_EQ(first.ids, c.ids);
        EXPECT_EQ(whole, c.whole);
        if (c.result == 0) {
            // The listing names members without needing their records, so for group 2 it returns
            // c, z and a, one more than the two records that could be read.
            EXPECT_EQ(Members(c.group).size(), c.ids.size() + (c.whole ? 0 : 1)) << "the listing holds the same";
            ASSERT_EQ(read(c.group, &second, &whole), 0u);
            EXPECT_EQ(second.at, first.at) << "the cache's own records, not copies";
        }
    }
    EXPECT_EQ(console::OpenHandleCount(), 0u) << "reading the records leaves no handle";
}

// Records handed out stay as they were while the cache moves on: a changed computer, a
// changed account, the group listed again and a new login each put fresh records in the
// table, and the list that holds the old ones reads them unchanged (freed records would be
// caught by the address checks of the test build). The next read shares the fresh ones.
TEST_F(DataCacheTest, RecordsHandedOutStayAsTheyWereWhileTheCacheMovesOn)
{
    hosts["a"] = HostObject("a", "10.0.0.1", 13, 0);
    hosts["b"] = HostObject("b", "10.0.0.2", 13, 0);
    ServeGroups({GroupObject(0, 1, "default")});
    // These objects are separate from those in hosts. Edits to hosts below reach the cache only
    // through single reads, while a new listing brings these original values back.
    ServeMembers({{0, JsonValue::array({HostObject("a", "10.0.0.1", 13, 0), HostObject("b", "10.0.0.2", 13, 0)})}});
    uint32_t handle = 0, id = 0;
    ASSERT_EQ(cache->NextGroupId(&handle, &id), 0u);
    cache->FindClose(handle);
    const auto read = [this] {
        std::vector<HostRecordPtr> records;
        bool whole = false;
        EXPECT_EQ(cache->GetGroupHostRecords(0, records, &whole), 0u);
        EXPECT_TRUE(whole);
        return records;
    };
    // Holding these to the end keeps their memory in use. A fresh record therefore cannot land at
    // the same address, and the address comparisons below mean what they say.
    const std::vector<HostRecordPtr> held = read();
    ASSERT_EQ(held.size(), 2u);

    hosts["a"]["netstate"] = HOST_STATE_NOT_CONNECTED;
    ASSERT_EQ(NoticeRead(27, "a"), 0u);
    std::vector<HostRecordPtr> now = read();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0]->netstate, HOST_STATE_NOT_CONNECTED);
    EXPECT_NE(now[0].get(), held[0].get()) << "a changed computer gets a record of its own";
    EXPECT_EQ(now[1].get(), held[1].get()) << "an unchanged one is still shared";

    hosts["b"]["IP"] = "10.0.0.9";
    // The next read has to show the new address, while the record held since the start keeps
    // 10.0.0.2.
    cache->OnAccountChanged(u"b");
    now = read();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(Text(now[1]->IP), "10.0.0.9");
    EXPECT_EQ(Text(held[1]->IP), "10.0.0.2");

    cache->Clear();
    ServeGroups({GroupObject(0, 1, "default")});
    // The handle closed above is no longer known to the cache, so a new iteration has to start
    // from 0.
    handle = 0;
    ASSERT_EQ(cache->NextGroupId(&handle, &id), 0u);
    cache->FindClose(handle);
    now = read();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(Text(now[1]->IP), "10.0.0.2") << "the list as the service serves it";
    for (size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(held[i]->netstate, HOST_STATE_NORMAL);
        EXPECT_EQ(Text(held[i]->IP), i == 0 ? "10.0.0.1" : "10.0.0.2");
        EXPECT_NE(now[i].get(), held[i].get()) << "a new login reads every record afresh";
    }
}

TEST_F(DataCacheTest, LocalUpdatesFollowTheConsolesCommands)
{
    ServeGroups({GroupObject(0, 1, "default"), GroupObject(2, 2, "plain")});
    // Group 2 names a twice, so that deleting a can show that more than the first match is
    // removed.
    ServeMembers({{0, Ids({"a", "b"})}, {2, Ids({"a", "b", "a"})}});
    hosts["a"] = HostObject("a", "10.0.0.1");
    hosts["b"] = HostObject("b", "10.0.0.2");
    uint32_t handle = 0, id = 0;
    ASSERT_EQ(cache->NextGroupId(&handle, &id), 0u);
    cache->FindClose(handle);
    // Both lists must be held before the updates below. The server knows nothing of c, so a list
    // fetched only afterwards would lack it.
    Members(0);
    Members(2);

    cache->OnHostAdded(u"c");
    EXPECT_EQ(Members(0), (std::vector<std::string>{"a", "b", "c"}));

    // Added again although listed: its record and hardware are read afresh.
    _HOST_INFO_DATA r{};
    cache->GetHostInfo(u"a", &r);
    centre->OnJson(28, Hardware("1G", JsonValue::array()));
    IHostHD* hd = nullptr;
    ASSERT_EQ(cache->GetHostHardware(u"a", &hd), 0u);
    hd->Release();
    // Counted after the record was read, so that the one additional request below can only come
    // from OnHostAdded having dropped it.
    size_t queries = centre->CountOf(16);
    cache->OnHostAdded(u"a");
    EXPECT_EQ(Members(0), (std::vector<std::string>{"a", "b", "c"}));
    cache->GetHostInfo(u"a", &r);
    EXPECT_EQ(centre->CountOf(16), queries + 1);
    ASSERT_EQ(cache->GetHostHardware(u"a", &hd), 0u);
    hd->Release();
    EXPECT_EQ(centre->CountOf(28), 2u);

    cache->OnHostDeleted(u"a");
    EXPECT_EQ(Members(2), (std::vector<std::string>{"b"})) << "every occurrence goes";
    EXPECT_EQ(Members(0), (std::vector<std::string>{"b", "c"}));

    cache->OnMemberAdded(2, u"c");
    // Adding the same member again changes nothing. From b the list becomes b, c and stays so;
    // removing b then leaves a single c.
    cache->OnMemberAdded(2, u"c");
    cache->OnMemberRemoved(2, u"b");
    EXPECT_EQ(Members(2), (std::vector<std::string>{"c"}));

    // A plain group turned into a rule group drops its member list: the rule decides.
    cache->GetHostInfo(u"b", &r);
    JsonValue modified = GroupObject(2, 8, "plain", 0, "10.0.0.2", "10.0.0.2");
    modified["ErrorCode"] = 0;
    cache->OnGroupModified(modified);
    EXPECT_EQ(Members(2), (std::vector<std::string>{"b"}));
    _Group_Data g{};
    ASSERT_EQ(cache->GetGroupInfo(2, &g), 0u);
    EXPECT_EQ(g.type, 8u);

    cache->OnGroupDeleted(2);
    EXPECT_EQ(cache->GetGroupInfo(2, &g), 0x520075u);

    // Login empties everything: every read goes to the server again.
    size_t lists = centre->CountOf(12);
    queries = centre->CountOf(16);
    cache->Clear();
    handle = 0;
    ASSERT_EQ(cache->NextGroupId(&handle, &id), 0u);
    cache->FindClose(handle);
    cache->GetHostInfo(u"b", &r);
    EXPECT_EQ(centre->CountOf(12), lists + 1);
    EXPECT_EQ(centre->CountOf(16), queries + 1);
}

// A list reads its rows again only when the version moved: every change of groups, members
// or computers moves it; reads served from the cache and hardware do not.
TEST_F(DataCacheTest, TheVersionMovesWithEveryChangeOfWhatTheListsShow)
{
    ServeGroups({GroupObject(0, 1, "default"), GroupObject(2, 2, "plain")});
    JsonValue full = JsonValue::array();
    full.push_back(HostObject("a", "10.0.0.1"));
    ServeMembers({{0, full}, {2, Ids({"a"})}});
    hosts["a"] = HostObject("a", "10.0.0.1");
    hosts["b"] = HostObject("b", "10.0.0.2");
    uint64_t last = cache->Version();
    // Compares and at once remembers the new number, so each call covers only what happened since
    // the previous one. A step left unchecked would be credited to the next check.
    auto moved = [&] {
        const uint64_t now = cache->Version();
        const bool changed = now != last;
        last = now;
        return changed;
    };
    _HOST_INFO_DATA r{};
    _Group_Data g{};
    uint32_t handle = 0, id = 0;
    ASSERT_EQ(cache->NextGroupId(&handle, &id), 0u);
    cache->FindClose(handle);
    EXPECT_TRUE(moved()) << "the groups were read";
    EXPECT_EQ(Members(0), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(moved()) << "the default group's computers were read";
    EXPECT_EQ(Members(0), (std::vector<std::string>{"a"}));
    ASSERT_EQ(cache->GetHostInfo(u"a", &r), 0u);
    ASSERT_EQ(cache->GetGroupInfo(0, &g), 0u);
    // One check for three reads: the list, the record and the group's counts all come from the
    // cache here, and none of them may move the number.
    EXPECT_FALSE(moved()) << "reads served from the cache";
    ASSERT_EQ(cache->GetHostInfo(u"b", &r), 0u);
    EXPECT_TRUE(moved()) << "a computer read from the server";
    centre->OnJson(28, Hardware("1G", JsonValue::array()));
    IHostHD* hd = nullptr;
    ASSERT_EQ(cache->GetHostHardware(u"a", &hd), 0u);
    hd->Release();
    EXPECT_FALSE(moved()) << "hardware";

    hosts["a"]["netstate"] = 4;
    // The refresh runs on its own, so the version may be looked at only once it is through; right
    // after the notice it could still be the old one.
    EXPECT_EQ(NoticeRead(27, "a"), 0u);
    EXPECT_TRUE(moved()) << "a changed computer";
    // The order matters: c is added before it is deleted, group 7 is created before it is deleted,
    // and Clear comes last because it drops the groups the others work on.
    const std::vector<std::function<void()>> changes = {
        [&] { cache->OnHostAdded(u"c"); },
        [&] { cache->OnHostDeleted(u"c"); },
        [&] { cache->OnAccountChanged(u"a"); },
        [&] {
            _Group_Data created{};
            created.id = 7;
            created.type = GROUP_TYPE_STATIC;
            cache->OnGroupCreated(created);
        },
        [&] { cache->OnMemberAdded(2, u"b"); },
        [&] { cache->OnMemberRemoved(2, u"b"); },
        [&] {
            JsonValue modified = GroupObject(2, 2, "renamed");
            modified["ErrorCode"] = 0;
            cache->OnGroupModified(modified);
        },
        [&] { cache->OnGroupDeleted(7); },
        [&] { cache->Clear(); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i]();
        EXPECT_TRUE(moved()) << "change " << i;
    }

    // Another cache never starts at a number this one gave.
    CDataCache* other = new CDataCache(centre);
    // A list that remembers a number from one cache must not take the next cache for unchanged.
    // The distance of more than a million leaves the older cache room to count on without reaching
    // the newer one.
    EXPECT_GT(other->Version(), cache->Version() + 1000000);
    other->Release();
}

TEST_F(DataCacheTest, HostGroupsHoldTheDefaultGroupMembershipsAndMatchingRules)
{
    hosts["a"] = HostObject("a", "10.0.0.5", 13, 0);
    ServeGroups({GroupObject(0, 1, "default"), GroupObject(2, 2, "plain"), GroupObject(3, 2, "other"),
                 GroupObject(4, 4, "win7", 13), GroupObject(5, 8, "range", 0, "10.0.0.1", "10.0.0.4")});
    ServeMembers({{0, Ids({"a"})}, {2, Ids({"a"})}, {3, Ids({"z"})}});
    uint32_t handle = 0, id = 0;
    ASSERT_EQ(cache->NextGroupId(&handle, &id), 0u);
    cache->FindClose(handle);

    IGroupInfos* groups = nullptr;
    ASSERT_EQ(cache->GetHostGroups(u"a", &groups), 0u);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < groups->GetCount(); ++i) {
        ids.push_back(groups->GetGroups()[i].id);
    }
    // Computer a has OS 13 and address 10.0.0.5. It is in 0 by default, in 2 by membership and in
    // 4 by the OS rule. Group 3 lists only z, and the range of group 5 ends at 10.0.0.4.
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 2, 4}));
    EXPECT_EQ(groups->GetGroups()[0].hostCount, 1u);
    groups->Release();

    // A computer the service does not know is no error here.
    ASSERT_EQ(cache->GetHostGroups(u"unknown", &groups), 0u);
    ASSERT_GE(groups->GetCount(), 1u);
    EXPECT_EQ(groups->GetGroups()[0].id, 0u) << "every computer is in the default group";
    groups->Release();
    EXPECT_EQ(cache->GetHostGroups(u"a", nullptr), 0x38e0002u);
}

TEST_F(DataCacheTest, ReadinessFollowsTheNetState)
{
    struct Case {
        uint32_t netstate;
        // Only the states 0 and 4 make a computer ready.
        int32_t ready;
    } cases[] = {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 0}};
    for (const Case& c : cases) {
        std::string id = "s" + std::to_string(c.netstate);
        hosts[id] = HostObject(id, "10.0.0.1", 11, c.netstate);
        EXPECT_EQ(cache->IsHostReady(U16(id)), c.ready) << "net state " << c.netstate;
    }
    // The service refuses this record, and a computer whose state cannot be read counts as not
    // ready.
    EXPECT_EQ(cache->IsHostReady(u"unknown"), 0);
    size_t queries = centre->CountOf(16);
    EXPECT_EQ(cache->IsHostReady(u"s0"), 1);
    EXPECT_EQ(centre->CountOf(16), queries) << "the record was cached by the first call";
}

TEST_F(DataCacheTest, ConcurrentReadsNoticesAndClearsKeepTheTablesSound)
{
    for (int i = 0; i < 6; ++i) {
        std::string id = "c" + std::to_string(i);
        hosts[id] = HostObject(id, "10.0.0." + std::to_string(i + 1), 11, i % 3);
    }
    ServeGroups({GroupObject(0, 1, "default"), GroupObject(2, 2, "plain"),
                 GroupObject(3, 8, "range", 0, "10.0.0.1", "10.0.0.3")});
    ServeMembers({{0, Ids({"c0", "c1", "c2", "c3", "c4", "c5"})}, {2, Ids({"c1", "c4"})}});
    centre->OnJson(28, Hardware("4.00G", JsonValue::array({Cpu("x", 4)})));
    std::vector<std::thread> threads;
    // The threads only count what went wrong; the number is checked once, after all of them have
    // ended.
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([this, t, &failures] {
            for (int i = 0; i < 60; ++i) {
                std::string id = "c" + std::to_string((t + i) % 6);
                _HOST_INFO_DATA host{};
                _Group_Data group{};
                IHostHD* hd = nullptr;
                IGroupInfos* groups = nullptr;
                uint32_t handle = 0, gid = 0;
                // The same sum picks the computer and the action, so each action keeps to one
                // computer: c0 for records, c1 for hardware, c3 for its groups, c4 for notices, c5
                // for readiness. With the threads in step, all six actions run at once.
                switch ((t + i) % 6) {
                case 0:
                    if (cache->GetHostInfo(U16(id), &host) != 0 || Text(host.HOSTID) != id) {
                        ++failures;
                    }
                    break;
                case 1:
                    // The result is not counted as a failure; the point is that an object handed
                    // out stays usable until its Release while notices replace the held one.
                    if (cache->GetHostHardware(U16(id), &hd) == 0) {
                        hd->Release();
                    }
                    break;
                case 2:
                    // Another thread may clear the cache in the middle of this. The loop ends on
                    // any result but 0, and FindClose accepts a handle that is no longer known.
                    while (cache->NextGroupId(&handle, &gid) == 0) {
                    }
                    cache->FindClose(handle);
                    cache->GetGroupInfo(2, &group);
                    {
                        // Shared records read while other threads replace them.
                        std::vector<HostRecordPtr> records;
                        bool whole = false;
                        cache->GetGroupHostRecords(0, records, &whole);
                        for (const HostRecordPtr& record : records) {
                            // Every id served here begins with c, so anything else would mean a
                            // record changed or freed while it was being read.
                            if (Text(record->HOSTID).rfind('c', 0) != 0) {
                                ++failures;
                            }
                        }
                    }
                    break;
                case 3:
                    if (cache->GetHostGroups(U16(id), &groups) == 0) {
                        groups->Release();
                    }
                    break;
                case 4:
                    Notice(27, id);
                    Notice(31, id);
                    break;
                default:
                    // Comes true three times in all, each in another thread: at i 0 in thread 5,
                    // at i 20 in thread 3 and at i 40 in thread 1.
                    if (i % 20 == 0) {
                        cache->Clear();
                    }
                    cache->IsHostReady(U16(id));
                    break;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

TEST(HandleAllocatorTest, HandlesAreNonZeroUniqueAndReturned)
{
    // Other code in the process may hold handles too, so the test compares with this count and not
    // with 0.
    size_t before = console::OpenHandleCount();
    std::set<uint32_t> seen;
    std::vector<uint32_t> handles;
    // All 1000 stay open together, since only handles open at the same time have to differ. One
    // that was freed may be given out again.
    for (int i = 0; i < 1000; ++i) {
        uint32_t h = console::AllocateHandle();
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(seen.insert(h).second);
        handles.push_back(h);
    }
    EXPECT_EQ(console::OpenHandleCount(), before + 1000);
    for (uint32_t h : handles) {
        console::FreeHandle(h);
    }
    // Freeing 0 must not lower the count, or the comparison below would be off by one.
    console::FreeHandle(0);
    EXPECT_EQ(console::OpenHandleCount(), before);
}

}  // namespace
