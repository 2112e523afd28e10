// The packed member list in the console cache: it fills the cache as the JSON list does,
// a service without it is asked in JSON from then on, and a reply that is not a whole
// list is refused without touching the cache; readers of a group at once ask once; a wave
// of notices is read again in batches of the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "ConsoleTestSupport.h"
#include "DataCache.h"
#include "HandleAllocator.h"
#include "HostListPack.h"
#include "NodeMsg.h"
#include "hvktest/ProcessLog.h"
#include "hvktest/Waiting.h"

using namespace consoletest;
using console::CDataCache;

namespace {

constexpr uint32_t kPacked = NODEMSG_LIST_GROUP_HOSTS_PACKED;
constexpr size_t kFirstRoom = 4u * 1024 * 1024;
// What the service answers for a plain group without members.
constexpr RESULT64 kNoPlainMembersCode = 0x1d10075;

class PackedListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        centre = new FakeCentre();
        cache = new CDataCache(centre);
        ServeHosts(*centre, &hosts);
        JsonValue groups = JsonValue::object();
        groups["ErrorCode"] = 0;
        groups["Groups"] = JsonValue::array({GroupObject(0, 1, "default"), GroupObject(2, 2, "plain")});
        centre->OnList(12, 13, "groupLen", groups);
        uint32_t handle = 0, id = 0;
        cache->NextGroupId(&handle, &id);  // the group records, read once
        cache->FindClose(handle);
        centre->ClearRequests();
    }
    void TearDown() override
    {
        cache->Release();
        centre->Release();
        EXPECT_EQ(console::OpenHandleCount(), 0u) << "a handle was left open";
    }
    void ServePacked(uint32_t group, const std::string& bytes)
    {
        packed[group] = bytes;
        centre->OnBytes(kPacked, [this](const JsonValue& request) {
            auto it = packed.find(request.value("GroupId", 999u));
            return it == packed.end() ? PackedCode(12345) : it->second;
        });
    }
    // The JSON list of members (both steps), whatever group is asked for.
    static void ServeJson(FakeCentre& to, const JsonValue& objects)
    {
        JsonValue doc = JsonValue::object();
        doc["ErrorCode"] = 0;
        doc["Hosts"] = objects;
        to.OnList(14, 15, "hostLen", doc);
    }
    std::vector<std::string> Members(CDataCache* from, uint32_t group, RESULT64* first = nullptr)
    {
        std::vector<std::string> out;
        uint32_t groups = 0, groupId = 0;
        from->NextGroupId(&groups, &groupId);  // the group records, once
        from->FindClose(groups);
        char16_t id[40] = {};
        uint32_t handle = 0;
        RESULT64 rc = from->FindFirstGroupHost(group, id, &handle);
        if (first != nullptr) {
            *first = rc;
        }
        if (rc == 0) {
            do {
                out.push_back(Text(id));
            } while (from->FindNextGroupHost(handle, id) == 0);
        }
        from->FindClose(handle);
        return out;
    }

    FakeCentre* centre = nullptr;
    CDataCache* cache = nullptr;
    std::map<std::string, JsonValue> hosts;
    std::map<uint32_t, std::string> packed;
};

// The same members, in the same order, with the same records as the JSON list gives them:
// texts cut to their fields, empty texts, a port of 0 read as the default port, a port
// beyond 16 bits read by its low bits; nothing else asked of the service.
TEST_F(PackedListTest, ThePackedListFillsTheCacheAsTheJsonListDoes)
{
    std::vector<JsonValue> objects = {HostObject("b", "10.0.0.2"), HostObject("a", "10.0.0.1", 3, 4, "Büro-电脑")};
    JsonValue empty = HostObject("e", "10.0.0.5");
    for (const char* key : {"ComputerName", "UserName", "UserKey", "NetMac", "KVVersion"}) {
        empty[key] = "";
    }
    empty["inputport"] = 0;
    objects.push_back(empty);
    JsonValue longer = HostObject("l", "10.0.0.6", 1, 0, std::string(300, 'n'));
    longer["KVVersion"] = std::string(40, 'v');
    objects.push_back(longer);
    JsonValue wide = HostObject("w", "10.0.0.7");
    wide["inputport"] = 70000;
    objects.push_back(wide);
    for (const JsonValue& o : objects) {
        hosts[o["HOSTID"]] = o;  // what a single query would answer
    }

    ServePacked(0, PackHosts(objects));
    ServeJson(*centre, objects);
    // A second cache over a service that answers only the JSON list.
    auto* jsonCentre = new FakeCentre();
    auto* jsonCache = new CDataCache(jsonCentre);
    ServeHosts(*jsonCentre, &hosts);
    JsonValue groups = JsonValue::object();
    groups["ErrorCode"] = 0;
    groups["Groups"] = JsonValue::array({GroupObject(0, 1, "default")});
    jsonCentre->OnList(12, 13, "groupLen", groups);
    ServeJson(*jsonCentre, objects);

    const std::vector<std::string> order = {"b", "a", "e", "l", "w"};
    EXPECT_EQ(Members(cache, 0), order);
    EXPECT_EQ(Members(jsonCache, 0), order);
    EXPECT_EQ(centre->CountOf(kPacked), 1u) << "one send: the first room holds a site's group";
    EXPECT_EQ(centre->CountOf(14), 0u) << "a service that serves the packed list is not asked in JSON";
    for (const std::string& id : order) {
        SCOPED_TRACE(id);
        _HOST_INFO_DATA fromPacked{}, fromJson{};
        std::memset(&fromPacked, 0x5a, sizeof(fromPacked));
        std::memset(&fromJson, 0x5a, sizeof(fromJson));
        ASSERT_EQ(cache->GetHostInfo(U16(id), &fromPacked), 0u);
        ASSERT_EQ(jsonCache->GetHostInfo(U16(id), &fromJson), 0u);
        EXPECT_EQ(std::memcmp(&fromPacked, &fromJson, sizeof(fromPacked)), 0);
    }
    EXPECT_EQ(centre->CountOf(16), 0u) << "every record came with the list";
    EXPECT_EQ(jsonCentre->CountOf(16), 0u);
    jsonCache->Release();
    jsonCentre->Release();
}

// A plain group's packed list is its ids. A list larger than the first reply room is sent
// again with the size the service asks for, and its size is the next send's room.
// Two readers of a group at once, as the main window's read at its start and the navigation's
// own read are: the second waits for the first's answer and takes it from the cache, so the
// service is asked once.
TEST_F(PackedListTest, TwoReadersOfAGroupAtOnceAskTheServiceOnce)
{
    std::vector<JsonValue> objects;
    for (int i = 0; i < 50; ++i) {
        objects.push_back(HostObject("h" + std::to_string(i), "10.0.1." + std::to_string(i + 1)));
        hosts[objects.back()["HOSTID"]] = objects.back();
    }
    const std::string bytes = PackHosts(objects);
    std::promise<void> entered;
    std::future<void> inService = entered.get_future();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> asked{0};
    centre->OnBytes(kPacked, [&, released](const JsonValue&) {
        if (asked++ == 0) {
            entered.set_value();
            released.wait();
        }
        return bytes;
    });
    _Group_Data first{}, second{};
    RESULT64 firstCode = 1, secondCode = 1;
    std::thread ahead([&] { firstCode = cache->GetGroupInfo(0, &first); });
    const bool answering = inService.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    std::promise<void> started;
    std::future<void> ownStarted = started.get_future();
    std::thread own([&] {
        started.set_value();
        secondCode = cache->GetGroupInfo(0, &second);
    });
    ownStarted.wait();
    release.set_value();
    ahead.join();
    own.join();
    ASSERT_TRUE(answering) << "the first reader never asked the service";
    EXPECT_EQ(firstCode, 0u);
    EXPECT_EQ(secondCode, 0u);
    EXPECT_EQ(first.hostCount, 50u);
    EXPECT_EQ(second.hostCount, 50u);
    EXPECT_EQ(centre->CountOf(kPacked), 1u);
}

TEST_F(PackedListTest, IdsOfAPlainGroupAndAListLargerThanTheFirstRoom)
{
    // Ids of a host id's full width, enough of them to pass the first room.
    const size_t count = kFirstRoom / (4 + 39) + 1;
    CHostListPacker out;
    out.Begin(0, HOSTLIST_SHAPE_IDS, count);
    std::u16string id(39, u'0');
    for (size_t i = 0; i < count; ++i) {
        for (size_t n = i, at = id.size(); n != 0; n /= 10)
            id[--at] = static_cast<char16_t>(u'0' + n % 10);
        out.Text(id);
        out.EndRecord();
    }
    ServePacked(2, out.Finish());
    ASSERT_GT(packed[2].size(), kFirstRoom);
    std::vector<std::string> members = Members(cache, 2);
    ASSERT_EQ(members.size(), count);
    EXPECT_EQ(members.front(), std::string(39, '0'));
    EXPECT_EQ(members.back(), U8(id));
    auto sends = centre->Requests(kPacked);
    ASSERT_EQ(sends.size(), 2u) << "the first room, then the size asked for";
    EXPECT_EQ(sends[0].body["GroupId"], 2);
    EXPECT_EQ(sends[0].capacity, kFirstRoom);
    EXPECT_EQ(sends[1].capacity, packed[2].size());
    EXPECT_EQ(centre->CountOf(16), 0u) << "plain ids are not read as records";

    // Read again after a new login: the last size (and some) is the first room.
    cache->Clear();
    centre->ClearRequests();
    EXPECT_EQ(Members(cache, 2).size(), count);
    sends = centre->Requests(kPacked);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_GE(sends[0].capacity, packed[2].size());
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
long StatusKiB(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

// The first room is megabytes for a site's largest group; a small group's list commits
// only the pages its reply fills (the room is reserved, not written), not the whole room
// for every read of a list.
TEST_F(PackedListTest, ASmallListDoesNotCommitTheWholeRoom)
{
    ServePacked(0, PackHosts({HostObject("a", "10.0.0.1"), HostObject("b", "10.0.0.2")}));
    const long before = StatusKiB("VmRSS");
    {
        // The peak is set back to what the process holds now.
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    if (before < 0 || !std::ifstream("/proc/self/clear_refs") || StatusKiB("VmHWM") > before + 256) {
        GTEST_SKIP() << "the peak of this process cannot be set back here";
    }
    EXPECT_EQ(Members(cache, 0), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(centre->Requests(kPacked).size(), 1u);
    EXPECT_EQ(centre->Requests(kPacked)[0].capacity, kFirstRoom);
    const long grown = StatusKiB("VmHWM") - before;
    EXPECT_LT(grown, 2048) << "KiB committed for a list of two computers in a room of "
                           << kFirstRoom / 1024 << " KiB";
}

// A service that does not serve the packed list (an older one answers the type with its
// no-handler code) is asked in JSON, and not asked the packed list again until the next
// login; the lists it gives are the JSON lists' own.
// The service answers the member list of a plain group without members with its no-more
// code, never with an empty list: the console keeps the empty list and asks once, whatever
// the number of reads (the service's log no longer shows each question: lines about one
// peer are counted).
TEST_F(PackedListTest, AnEmptyPlainGroupIsAskedForOnce)
{
    ServePacked(2, PackedCode(kNoPlainMembersCode));
    for (int read = 0; read < 3; ++read) {
        SCOPED_TRACE(read);
        RESULT64 first = 0;
        EXPECT_TRUE(Members(cache, 2, &first).empty());
        EXPECT_EQ(first, 0x820075u) << "the console's own no-more code";
    }
    EXPECT_EQ(centre->CountOf(kPacked), 1u) << "the empty list was asked for again";
    EXPECT_EQ(centre->CountOf(14), 0u);
}

TEST_F(PackedListTest, AServiceWithoutThePackedListIsAskedInJson)
{
    struct Case {
        const char* name;
        RESULT64 answer;
    };
    const Case cases[] = {
        {"older service", NODE_E_TYPE_NOT_SERVED},
        {"no handler at all", MakeResult(2, KIND_MC_NO_HANDLER)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        centre->ClearRequests();
        centre->On(kPacked, [&c](const JsonValue&) { return Reply{c.answer, {}}; });
        ServeJson(*centre, JsonValue::array({HostObject("a", "10.0.0.1"), HostObject("b", "10.0.0.2")}));
        EXPECT_EQ(Members(cache, 0), (std::vector<std::string>{"a", "b"}));
        cache->Clear();  // a new login
        EXPECT_EQ(Members(cache, 0), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(centre->CountOf(kPacked), 2u) << "asked once a login";
        EXPECT_EQ(centre->CountOf(14), 2u);
        _HOST_INFO_DATA r{};
        EXPECT_EQ(cache->GetHostInfo(u"b", &r), 0u);
        EXPECT_EQ(centre->CountOf(16), 0u) << "the JSON list's records entered the cache";
        cache->Clear();
    }
    // Other failures are the list's result: no JSON call, nothing kept.
    centre->ClearRequests();
    centre->On(kPacked, [](const JsonValue&) { return Reply{MakeResult(9, KIND_FAILED), {}}; });
    RESULT64 first = 0;
    EXPECT_TRUE(Members(cache, 0, &first).empty());
    EXPECT_EQ(first, MakeResult(9, KIND_FAILED));
    EXPECT_EQ(centre->CountOf(14), 0u);
}

// The service's own codes come back as the list's result: a group without members is
// kept as an empty list (asked once), another refusal is returned and nothing kept; a
// refusal of the service's gate (JSON, whatever the type) is returned as its code.
TEST_F(PackedListTest, CodesInThePackedReplyAreTheListsResult)
{
    ServePacked(0, PackedCode(0x17b0075));
    ServePacked(2, PackedCode(0x3e80005));
    RESULT64 first = 0;
    EXPECT_TRUE(Members(cache, 0, &first).empty());
    EXPECT_EQ(first, 0x820075u) << "an empty group ends at once";
    EXPECT_TRUE(Members(cache, 0, &first).empty());
    EXPECT_EQ(centre->CountOf(kPacked), 1u);
    EXPECT_TRUE(Members(cache, 2, &first).empty());
    EXPECT_EQ(first, 0x3e80005u);
    centre->On(kPacked, [](const JsonValue&) { return Reply{0, u"{\"ErrorCode\":65535005}"}; });
    EXPECT_TRUE(Members(cache, 2, &first).empty());
    EXPECT_EQ(first, 65535005u);
    EXPECT_EQ(centre->CountOf(14), 0u);
}

// Every cut of a valid reply and every damaged header is refused: the cache keeps nothing,
// asks nothing else, and the next read asks the service again.
TEST_F(PackedListTest, AReplyThatIsNotAWholeListIsRefused)
{
    const std::string valid = PackHosts({HostObject("a", "10.0.0.1"), HostObject("b", "10.0.0.2", 2, 0, "Zwei")});
    const size_t first = PackHosts({HostObject("a", "10.0.0.1")}).size();  // where the second record starts
    struct Case {
        std::string name;
        std::string bytes;
        RESULT64 code;
    };
    std::vector<Case> cases;
    // Cuts inside the header, at its end, inside the first text's length and the first
    // text, at the first record's end and one byte before the last.
    for (size_t n : {size_t{1}, size_t{4}, size_t{19}, size_t{20}, size_t{22}, size_t{24}, size_t{25}, first,
                     valid.size() - 1}) {
        cases.push_back({"cut at " + std::to_string(n), valid.substr(0, n),
                         n < HOSTLIST_HEADER_BYTES ? HOSTLIST_E_SHORT : 0});  // 0: any refusal
    }
    auto patched = [&valid](size_t at, uint32_t value) {
        std::string b = valid;
        std::memcpy(&b[at], &value, 4);
        return b;
    };
    cases.push_back({"another magic", patched(0, 0x4C4D4749), HOSTLIST_E_MAGIC});
    cases.push_back({"unknown shape", patched(12, 3), HOSTLIST_E_SHAPE});
    cases.push_back({"count beyond the bytes", patched(16, 0x7fffffff), HOSTLIST_E_COUNT});
    cases.push_back({"one record more", patched(16, 3), HOSTLIST_E_TRUNCATED});
    cases.push_back({"one record less", patched(16, 1), HOSTLIST_E_TRAILING});
    cases.push_back({"a text longer than the reply", patched(20, 0xfffffff0), HOSTLIST_E_TRUNCATED});
    cases.push_back({"bytes after the list", valid + "x", HOSTLIST_E_TRAILING});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackedHostList list;
        RESULT64 read = ReadPackedHostList(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), list);
        EXPECT_NE(read, 0u);
        if (c.code != 0) {
            EXPECT_EQ(read, c.code);
        }
        EXPECT_TRUE(list.members.empty());

        centre->ClearRequests();
        ServePacked(0, c.bytes);
        RESULT64 first = 0;
        EXPECT_TRUE(Members(cache, 0, &first).empty());
        EXPECT_EQ(first, read);
        EXPECT_EQ(centre->Requests().size(), 1u) << "nothing else asked";
        _HOST_INFO_DATA r{};
        EXPECT_NE(cache->GetHostInfo(u"a", &r), 0u) << "no record kept";
    }
    ServePacked(0, valid);
    EXPECT_EQ(Members(cache, 0), (std::vector<std::string>{"a", "b"})) << "asked again, and taken";
}

// Texts a computer sent stay data: bytes that are not UTF-8 become replacement characters
// within the field, and separators, quotes or zeros in them change nothing of the reading.
TEST_F(PackedListTest, TextsAreDataWhateverTheyHold)
{
    JsonValue odd = HostObject("a", "10.0.0.1");
    odd["UserName"] = std::string("\",\"HOSTID\":\"x\"}\x01", 16);
    std::string reply = PackHosts({odd, HostObject("b", "10.0.0.2")});
    // The computer name "PC\xff\xfe" as raw bytes: rewrite the packed name text in place.
    const std::string name = "pc-a";
    size_t at = reply.find(name);
    ASSERT_NE(at, std::string::npos);
    reply.replace(at, name.size(), std::string("P\xff\xfe\0", 4));
    ServePacked(0, reply);
    EXPECT_EQ(Members(cache, 0), (std::vector<std::string>{"a", "b"}));
    _HOST_INFO_DATA r{};
    ASSERT_EQ(cache->GetHostInfo(u"a", &r), 0u);
    EXPECT_EQ(std::u16string(r.ComputerName), std::u16string(u"P\xfffd\xfffd"));
    EXPECT_EQ(std::u16string(r.UserName), U16(odd["UserName"].get<std::string>()));
    EXPECT_EQ(std::u16string(r.NetMac), u"00-11-22-33-44-55");
}

// Seeded damage of valid replies (bytes changed, cut, lengths set to edges): each is read
// whole or refused, and nothing is read outside the reply (the suite runs under
// AddressSanitizer).
TEST(PackedListReaderTest, DamagedRepliesAreReadOrRefusedWithinTheirBytes)
{
    std::vector<std::string> seeds = {
        PackHosts({HostObject("a", "10.0.0.1"), HostObject("b", "10.0.0.2", 2, 4, "Zwei")}),
        PackHosts({HostObject("a", "1"), HostObject("c", "2")}, HOSTLIST_SHAPE_IDS),
        PackedCode(0x17b0075),
    };
    std::mt19937 random(20261215);
    const uint32_t edges[] = {0, 1, 3, 4, 0x7fffffff, 0xffffffff};
    int taken = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string bytes = seeds[i % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0:
                bytes[at] = static_cast<char>(random());
                break;
            case 1:
                bytes.resize(at);
                break;
            default:
                if (at + 4 <= bytes.size()) {
                    const uint32_t v = edges[random() % std::size(edges)];
                    std::memcpy(&bytes[at], &v, 4);
                }
            }
        }
        // An exact-size copy, so that a read one byte past the end is caught.
        std::vector<uint8_t> exact(bytes.begin(), bytes.end());
        PackedHostList list;
        RESULT64 rc = ReadPackedHostList(exact.empty() ? nullptr : exact.data(), exact.size(), list);
        if (rc == 0) {
            ++taken;
            EXPECT_LE(list.members.size(), exact.size() / 4);
        } else {
            EXPECT_TRUE(list.members.empty());
        }
    }
    EXPECT_GT(taken, 0) << "some damage leaves a readable list (a changed text byte)";
}

}  // namespace

// A wave of connects after a restart of the service: every computer's check-in brings a
// changed-record and a changed-hardware notice to the console. The console reads the
// records again in a few batched requests, not one a computer; a reader of the cache is
// served the held record while the batch is on its way; a notice that comes during the
// batch reads its computer once more; hardware never looked at is not asked for.
TEST_F(PackedListTest, AWaveOfNoticesIsReadInAFewBatchesWhileReadersGoOn)
{
    constexpr int kComputers = 1000;
    std::mutex objectsLock;
    std::vector<JsonValue> objects;
    for (int i = 0; i < kComputers; ++i) {
        objects.push_back(HostObject("pc-" + std::to_string(i), "10.1." + std::to_string(i / 250) + "." +
                                                                    std::to_string(i % 250 + 1),
                                     11, HOSTSTATE_OFFLINE));
        hosts[objects.back()["HOSTID"]] = objects.back();
    }
    ServePacked(0, PackHosts(objects));
    ASSERT_EQ(Members(cache, 0).size(), static_cast<size_t>(kComputers));
    centre->ClearRequests();

    // The computers are back: the service's list answers them online. The first batched
    // question is held in the service until the test lets it go; the records it answers
    // are those of the moment it was asked.
    for (JsonValue& o : objects) {
        o["netstate"] = HOSTSTATE_READY;
    }
    std::promise<void> entered;
    std::future<void> inService = entered.get_future();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> asked{0};
    auto held = [&, released]() {
        if (asked++ == 0) {
            entered.set_value();
            released.wait();
        }
    };
    centre->OnBytes(kPacked, [&, held](const JsonValue&) {
        std::string bytes;
        {
            std::lock_guard<std::mutex> guard(objectsLock);
            bytes = PackHosts(objects);
        }
        held();
        return bytes;
    });
    centre->On(16, [&, held](const JsonValue& request) {
        JsonValue object;
        {
            std::lock_guard<std::mutex> guard(objectsLock);
            object = hosts[request.value("HostId", std::string())];
        }
        held();
        object["ErrorCode"] = 0;
        return Reply{0, JsonDump(object)};
    });
    centre->OnJson(28, JsonValue{{"ErrorCode", 0}, {"MemorySize", "8G"}, {"CPUs", JsonValue::array()}});
    {
        std::lock_guard<std::mutex> guard(objectsLock);
        for (const JsonValue& o : objects) {
            hosts[o["HOSTID"]] = o;
        }
    }

    auto notice = [this](uint32_t type, const std::string& hostId) {
        std::u16string body = JsonDump(JsonValue{{"HostId", hostId}});
        return cache->OnCall(1, 5, type, body.data(), static_cast<uint32_t>(body.size() * 2), nullptr, nullptr);
    };
    std::atomic<bool> posted{false};
    std::thread service([&] {
        for (int i = 0; i < kComputers; ++i) {
            const std::string id = "pc-" + std::to_string(i);
            notice(NODEMSG_HOST_HD_CHANGED, id);
            notice(NODEMSG_HOST_CHANGED, id);
        }
        posted = true;
    });
    const bool asking = inService.wait_for(std::chrono::seconds(60)) == std::future_status::ready;

    // While the service holds its answer: a reader is served the held records at once, and
    // one computer changes again and says so.
    std::atomic<bool> read{false};
    _HOST_INFO_DATA seen{};
    std::vector<HostRecordPtr> records;
    std::thread reader([&] {
        cache->GetHostInfo(u"pc-7", &seen);
        bool whole = false;
        cache->GetGroupHostRecords(0, records, &whole);
        read = true;
    });
    const bool readerWent = hvktest::WaitUntil([&] { return read.load(); }, 10000, 2);
    EXPECT_TRUE(readerWent) << "a reader waited for the service's answer to a notice";
    const bool allPosted = hvktest::WaitUntil([&] { return posted.load(); }, 10000, 2);
    EXPECT_TRUE(allPosted) << "the notices waited for the service's answer";
    {
        std::lock_guard<std::mutex> guard(objectsLock);
        objects[7]["ComputerName"] = "renamed";
        hosts["pc-7"] = objects[7];
    }
    std::thread again([&] { notice(NODEMSG_HOST_CHANGED, "pc-7"); });
    const bool marked =
        hvktest::WaitUntil([&] { return cache->RefreshCountsNow().notices == kComputers + 1u; }, 10000, 2);
    release.set_value();
    again.join();
    reader.join();
    service.join();
    EXPECT_TRUE(marked);
    ASSERT_TRUE(asking) << "the notices never reached the service";
    EXPECT_EQ(seen.netstate, static_cast<uint32_t>(HOSTSTATE_OFFLINE)) << "the held record is served until the fresh one";
    EXPECT_EQ(records.size(), static_cast<size_t>(kComputers));

    // Every record fresh, the one changed during the batch as it was changed last.
    auto fresh = [&] {
        std::vector<HostRecordPtr> now;
        bool whole = false;
        cache->GetGroupHostRecords(0, now, &whole);
        for (const HostRecordPtr& r : now) {
            if (r->netstate != HOSTSTATE_READY) {
                return false;
            }
        }
        _HOST_INFO_DATA again{};
        return now.size() == static_cast<size_t>(kComputers) && cache->GetHostInfo(u"pc-7", &again) == 0 &&
               Text(again.ComputerName) == "renamed";
    };
    EXPECT_TRUE(hvktest::WaitUntil(fresh, 30000, 5));
    const size_t questions = centre->CountOf(kPacked) + centre->CountOf(16) + centre->CountOf(14);
    EXPECT_LE(questions, 12u) << "one question a computer instead of a few batches";
    EXPECT_EQ(centre->CountOf(28), 0u) << "hardware never looked at was asked for";
    EXPECT_EQ(cache->RefreshCountsNow().notices, static_cast<uint64_t>(kComputers) + 1);
}

namespace {

// As the navigation's refresh reads them: the ids, then each group's record.
void ReadEveryGroupRecord(CDataCache* from, std::map<uint32_t, _Group_Data>& records)
{
    uint32_t handle = 0, id = 0;
    std::vector<uint32_t> ids;
    while (from->NextGroupId(&handle, &id) == 0) {
        ids.push_back(id);
    }
    from->FindClose(handle);
    for (uint32_t group : ids) {
        _Group_Data record{};
        if (from->GetGroupInfo(group, &record) == 0) {
            records[group] = record;
        }
    }
}

void Put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>(v >> (8 * i)));
    }
}

constexpr uint32_t kMany = NODEMSG_LIST_GROUPS_HOSTS_PACKED;

// The group records: the default group and the plain groups 1 to count ("Site group N").
void ServePlainGroups(FakeCentre& centre, uint32_t count)
{
    std::vector<JsonValue> groupObjects = {GroupObject(0, 1, "default")};
    for (uint32_t g = 1; g <= count; ++g) {
        groupObjects.push_back(GroupObject(g, 2, "Site group " + std::to_string(g)));
    }
    JsonValue groupList = JsonValue::object();
    groupList["ErrorCode"] = 0;
    groupList["Groups"] = groupObjects;
    centre.OnList(12, 13, "groupLen", groupList);
}

// The question of several groups' lists, each group's list as the single form answers it
// (from packed); the group refused (0: none) answers a code of its own.
void ServeGroupLists(FakeCentre& centre, const std::map<uint32_t, std::string>& packed, uint32_t refused = 0)
{
    centre.OnBytes(kMany, [&packed, refused](const JsonValue& request) {
        std::string out;
        Put32(out, HOSTLISTS_MAGIC);
        Put32(out, static_cast<uint32_t>(request["GroupIds"].size()));
        for (const JsonValue& id : request["GroupIds"]) {
            const uint32_t group = id.get<uint32_t>();
            const std::string list = group == refused ? PackedCode(MakeResult(0x77, KIND_FAILED)) : packed.at(group);
            Put32(out, group);
            Put32(out, static_cast<uint32_t>(list.size()));
            out += list;
        }
        return out;
    });
}

}  // namespace

// The reads of a refresh of the navigation at a site of 300 plain groups: every group's
// record with its counts. The plain groups' member lists come in one question, not one a
// group; a group whose own list the service refuses in that reply is asked alone; a
// service without that question is asked for each group, and once a login for the form.
TEST_F(PackedListTest, ARefreshOfManyPlainGroupsAsksTheServiceAFewQuestions)
{
    constexpr uint32_t kGroups = 300;
    constexpr uint32_t kRefused = 150;
    ServePlainGroups(*centre, kGroups);
    std::vector<JsonValue> objects;
    std::map<uint32_t, std::vector<JsonValue>> members;
    for (uint32_t i = 0; i < 900; ++i) {
        objects.push_back(HostObject("pc-" + std::to_string(i), "10.2." + std::to_string(i / 250) + "." +
                                                                    std::to_string(i % 250 + 1),
                                     11, i % 2 == 0 ? HOSTSTATE_READY : HOSTSTATE_OFFLINE));
        hosts[objects.back()["HOSTID"]] = objects.back();
        // Groups 1 to 299 hold three computers each, group 300 none.
        members[i % (kGroups - 1) + 1].push_back(objects.back());
    }
    ServePacked(0, PackHosts(objects));
    for (const auto& group : members) {
        packed[group.first] = PackHosts(group.second, HOSTLIST_SHAPE_IDS);
    }
    packed[kGroups] = PackedCode(kNoPlainMembersCode);
    ServeGroupLists(*centre, packed, kRefused);

    CDataCache* fresh = new CDataCache(centre);
    std::map<uint32_t, _Group_Data> records;
    ReadEveryGroupRecord(fresh, records);
    ASSERT_EQ(records.size(), kGroups + 1);
    EXPECT_EQ(records[0].hostCount, 900u);
    EXPECT_EQ(records[0].normalCount, 450u);
    EXPECT_EQ(records[1].hostCount, 4u);  // pc-0, pc-299, pc-598, pc-897
    EXPECT_EQ(records[1].normalCount, 2u);
    EXPECT_EQ(records[kRefused].hostCount, 3u) << "the refused group's own list";
    EXPECT_EQ(records[kGroups].hostCount, 0u);
    EXPECT_EQ(centre->CountOf(kMany), 1u);
    EXPECT_EQ(centre->CountOf(kPacked), 2u) << "the default group's list and the refused group's own";
    EXPECT_EQ(centre->CountOf(14) + centre->CountOf(16), 0u);
    ASSERT_EQ(centre->Requests(kMany).size(), 1u);
    EXPECT_EQ(centre->Requests(kMany)[0].body["GroupIds"].size(), kGroups);

    // Read again: nothing more is asked.
    records.clear();
    ReadEveryGroupRecord(fresh, records);
    EXPECT_EQ(centre->CountOf(kMany) + centre->CountOf(kPacked), 3u);
    fresh->Release();

    // A service without the question: each group alone, the form asked once.
    centre->On(kMany, [](const JsonValue&) { return Reply{NODE_E_TYPE_NOT_SERVED, {}}; });
    centre->ClearRequests();
    CDataCache* older = new CDataCache(centre);
    records.clear();
    ReadEveryGroupRecord(older, records);
    EXPECT_EQ(records[kRefused].hostCount, 3u);
    EXPECT_EQ(records[1].hostCount, 4u);
    EXPECT_EQ(centre->CountOf(kMany), 1u);
    EXPECT_EQ(centre->CountOf(kPacked), kGroups + 1);
    older->Release();
}

// A question of several groups' lists that fails is never turned into one question per group.
// Only a service that does not serve it (an older one: its dispatcher does not know the type,
// or nothing handles the module) is asked for each group alone, the form once a login. Any
// other failure (the centre's own: the connection gone or lost, no answer in time, the centre
// stopped; the call failed; the service refused the question whole, at its gate or by its
// code; an answer that is not a list of lists) writes one line, and a refresh of every
// group's record asks nothing more; the next reader asks the question again and gets every
// list in it. The groups take two questions (500 and 1).
TEST_F(PackedListTest, AFailedQuestionOfSeveralGroupsIsNotAskedOncePerGroup)
{
    constexpr uint32_t kGroups = HOSTLISTS_MAX_GROUPS + 1;
    struct Case {
        const char* name;
        std::function<void(FakeCentre&)> fail;
        bool perGroup;
    };
    auto code = [](RESULT64 rc) {
        return [rc](FakeCentre& c) { c.On(kMany, [rc](const JsonValue&) { return Reply{rc, {}}; }); };
    };
    const Case cases[] = {
        {"the service does not know the type", code(NODE_E_TYPE_NOT_SERVED), true},
        {"no handler of the module at the service", code(MakeResult(0x901, KIND_MC_NO_HANDLER)), true},
        {"the connection is gone", code(MakeResult(0x902, KIND_MC_NO_PEER)), false},
        {"no answer in time", code(MakeResult(0x903, KIND_MC_TIMEOUT)), false},
        {"the connection dropped while waiting", code(MakeResult(0x904, KIND_MC_CONNECTION_LOST)), false},
        {"the centre is stopped", code(MakeResult(0x905, KIND_MC_NOT_STARTED)), false},
        {"the call failed otherwise", code(MakeResult(0x906, KIND_FAILED)), false},
        {"refused whole by the service's code", [](FakeCentre& c) {
             c.OnBytes(kMany, [](const JsonValue&) { return PackedCode(0x37b0002); });
         }, false},
        {"refused at the service's gate", [](FakeCentre& c) {
             c.OnJson(kMany, JsonValue{{"ErrorCode", NODE_E_NOT_LOGGED_IN}});
         }, false},
        {"an answer that is not a list of lists", [](FakeCentre& c) {
             c.OnBytes(kMany, [](const JsonValue&) { return std::string("HGMS\x05\x00\x00\x00", 8); });
         }, false},
    };
    std::vector<JsonValue> objects;
    for (uint32_t i = 0; i < 2 * kGroups; ++i) {
        objects.push_back(HostObject("pc-" + std::to_string(i), "10.3." + std::to_string(i / 250) + "." +
                                                                    std::to_string(i % 250 + 1)));
        hosts[objects.back()["HOSTID"]] = objects.back();
    }
    packed[0] = PackHosts(objects);
    for (uint32_t g = 1; g <= kGroups; ++g) {
        // Group g holds pc-(g-1) and pc-(g-1+kGroups).
        packed[g] = PackHosts({objects[g - 1], objects[g - 1 + kGroups]}, HOSTLIST_SHAPE_IDS);
    }
    // Each case has a service of its own, which serves the site but fails that way.
    struct Run {
        FakeCentre* centre = nullptr;
        CDataCache* cache = nullptr;
    };
    std::vector<Run> runs;
    auto plainGroupsAlone = [](FakeCentre* centre) {
        size_t n = 0;
        for (const SentRequest& sent : centre->Requests()) {
            n += (sent.type == kPacked || sent.type == 14) && sent.body.value("GroupId", 0u) != 0 ? 1 : 0;
        }
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run run{new FakeCentre(), nullptr};
        runs.push_back(run);
        ServePlainGroups(*run.centre, kGroups);
        ServeHosts(*run.centre, &hosts);
        run.centre->OnBytes(kPacked, [this](const JsonValue& request) { return packed.at(request.value("GroupId", 0u)); });
        c.fail(*run.centre);
        runs.back().cache = run.cache = new CDataCache(run.centre);
        const size_t logFrom = hvktest::ProcessLog().size();
        std::map<uint32_t, _Group_Data> records;
        ReadEveryGroupRecord(run.cache, records);
        const std::string written = hvktest::ProcessLog().substr(logFrom);
        const size_t lines = static_cast<size_t>(std::count(written.begin(), written.end(), '\n'));
        EXPECT_EQ(run.centre->CountOf(kMany), 1u) << "the question of several groups";
        EXPECT_EQ(hvktest::CountInLog("lists of several groups", logFrom), 1u) << "one line for it:\n"
                                                                                << written.substr(0, 2000);
        if (c.perGroup) {
            EXPECT_EQ(plainGroupsAlone(run.centre), kGroups) << "an older service's own lists";
            EXPECT_EQ(records.size(), kGroups + 1);
            EXPECT_EQ(records[kGroups].hostCount, 2u);
        } else {
            EXPECT_EQ(plainGroupsAlone(run.centre), 0u) << "asked once per group after a failure of the question";
            EXPECT_LE(lines, 4u) << "lines written by the refresh:\n" << written.substr(0, 2000);
            EXPECT_EQ(records.size(), 1u) << "only the default group's record reads";
        }
    }
    // The services answer again: the next reader (once the failure no longer answers for the
    // question) asks it again, for every group's list, none alone.
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Run& run = runs[i];
        if (!cases[i].perGroup) {
            ServeGroupLists(*run.centre, packed);
            _Group_Data last{};
            EXPECT_TRUE(hvktest::WaitUntil([&] { return run.cache->GetGroupInfo(kGroups, &last) == 0; }, 30000, 20))
                << "the question was never asked again";
            EXPECT_EQ(last.hostCount, 2u);
            std::map<uint32_t, _Group_Data> records;
            ReadEveryGroupRecord(run.cache, records);
            EXPECT_EQ(records.size(), kGroups + 1);
            EXPECT_EQ(records[1].hostCount, 2u);
            EXPECT_EQ(run.centre->CountOf(kMany), 3u) << "the failed question, then one of 500 groups and one of 1";
            EXPECT_EQ(plainGroupsAlone(run.centre), 0u);
        }
        run.cache->Release();
        run.centre->Release();
    }
}
