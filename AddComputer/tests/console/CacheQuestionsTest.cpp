// The console cache while one of its questions to the service is on its way: a reader of a
// record the cache holds, and a notice's handler on the centre's threads, go on without
// waiting for the answer, whatever the question; the answer, when it comes, is kept as if
// the question had been asked alone, with what the cache was told meanwhile applied again.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "ConsoleTestSupport.h"
#include "DataCache.h"
#include "HandleAllocator.h"
#include "HostListPack.h"
#include "NodeMsg.h"
#include "hvktest/Waiting.h"

using namespace consoletest;
using console::CDataCache;

namespace {

constexpr uint32_t kPacked = NODEMSG_LIST_GROUP_HOSTS_PACKED;
constexpr uint32_t kMany = NODEMSG_LIST_GROUPS_HOSTS_PACKED;
// Bounds of the waits: generous, a loaded machine still ends far within them. A read of a
// held record takes microseconds; it is given seconds.
constexpr int kWaitMs = 30000;
constexpr int kReadMs = 10000;

// Releases the held answers whatever ends a case, so that no thread is left waiting.
struct ReleaseAtEnd {
    HoldingCentre* centre;
    std::vector<std::thread*> threads;
    ~ReleaseAtEnd()
    {
        centre->LetGo();
        for (std::thread* thread : threads) {
            if (thread->joinable()) {
                thread->join();
            }
        }
    }
};

// A packed list of bare ids, as the service answers a plain group.
std::string PackIds(const std::vector<std::string>& ids)
{
    CHostListPacker out;
    out.Begin(0, HOSTLIST_SHAPE_IDS, ids.size());
    for (const std::string& id : ids) {
        out.Text(U16(id));
        out.EndRecord();
    }
    return out.Finish();
}

void Put32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}

class CacheQuestions : public ::testing::Test {
public:
    void SetUp() override { Make(); }
    void TearDown() override
    {
        cache->Release();
        centre->Release();
        EXPECT_EQ(console::OpenHandleCount(), 0u) << "a handle was left open";
    }

    // A service of the default group (10 computers), a plain group 2 of m1 and a rule group
    // 4 (OS 13, which m2 runs); the cache holds the record of "held".
    void Make()
    {
        centre = new HoldingCentre();
        cache = new CDataCache(centre);
        for (int i = 0; i < 10; ++i) {
            const std::string id = i == 0 ? "held" : "m" + std::to_string(i);
            hosts[id] = HostObject(id, "10.0.3." + std::to_string(i + 1), i == 2 ? 13 : 11);
            members[0].push_back(id);
        }
        members[2] = {"m1"};
        centre->On(NODEMSG_QUERY_HOST_INFO, [this](const JsonValue& request) {
            std::lock_guard<std::mutex> guard(hostsLock);
            auto it = hosts.find(request.value("HostId", std::string()));
            if (it == hosts.end()) {
                return Reply{MakeResult(0x1234, 0x56), u""};
            }
            JsonValue reply = it->second;
            reply["ErrorCode"] = 0;
            return Reply{0, JsonDump(reply)};
        });
        JsonValue groups = JsonValue::object();
        groups["ErrorCode"] = 0;
        groups["Groups"] = JsonValue::array({GroupObject(0, 1, "default"), GroupObject(2, 2, "plain"),
                                             GroupObject(4, 4, "by OS", 13)});
        centre->OnList(NODEMSG_LIST_GROUPS, NODEMSG_FETCH_GROUPS, "groupLen", groups);
        centre->OnBytes(kPacked, [this](const JsonValue& request) {
            std::lock_guard<std::mutex> guard(hostsLock);
            return PackIds(members[request.value("GroupId", 999u)]);
        });
        centre->OnBytes(kMany, [this](const JsonValue& request) {
            std::lock_guard<std::mutex> guard(hostsLock);
            std::string out;
            Put32(out, HOSTLISTS_MAGIC);
            Put32(out, static_cast<uint32_t>(request["GroupIds"].size()));
            for (const JsonValue& id : request["GroupIds"]) {
                const std::string list = PackIds(members[id.get<uint32_t>()]);
                Put32(out, id.get<uint32_t>());
                Put32(out, static_cast<uint32_t>(list.size()));
                out += list;
            }
            return out;
        });
        centre->OnJson(NODEMSG_QUERY_HOST_HD,
                       JsonValue{{"ErrorCode", 0}, {"MemorySize", "8G"}, {"CPUs", JsonValue::array()}});
        _HOST_INFO_DATA record{};
        ASSERT_EQ(cache->GetHostInfo(u"held", &record), 0u);
    }
    // An older service: no packed lists; its JSON lists name every computer.
    void WithoutPackedLists()
    {
        centre->On(kPacked, [](const JsonValue&) { return Reply{NODE_E_TYPE_NOT_SERVED, {}}; });
        JsonValue doc = JsonValue::object();
        doc["ErrorCode"] = 0;
        doc["Hosts"] = JsonValue::array();
        for (const std::string& id : members[0]) {
            doc["Hosts"].push_back(JsonValue{{"HOSTID", id}});
        }
        centre->OnList(NODEMSG_LIST_GROUP_HOSTS, NODEMSG_FETCH_GROUP_HOSTS, "hostLen", doc);
    }
    void ReadGroups()
    {
        uint32_t handle = 0, id = 0;
        while (cache->NextGroupId(&handle, &id) == 0) {
        }
        cache->FindClose(handle);
    }
    std::vector<std::string> Members(uint32_t group) { return MemberIds(cache, group); }
    RESULT64 Notice(uint32_t type, const std::string& hostId) { return NoticeTo(cache, type, hostId); }
    RESULT64 Hardware(const std::u16string& hostId)
    {
        IHostHD* hd = nullptr;
        const RESULT64 rc = cache->GetHostHardware(hostId, &hd);
        if (hd != nullptr) {
            hd->Release();
        }
        return rc;
    }

    HoldingCentre* centre = nullptr;
    CDataCache* cache = nullptr;
    std::mutex hostsLock;
    std::map<std::string, JsonValue> hosts;
    std::map<uint32_t, std::vector<std::string>> members;
};

// Every question the cache sends, each reached by the reads and updates that send it (the
// service's message types: 12/13 group records, 14/15 a JSON member list, 16 a computer's
// record, 28 its hardware, 32 a packed member list, 33 plain groups' lists at once). While
// its answer is held, a reader of the held record and a notice's handler end; once it
// comes, it is kept: the same read again asks nothing more.
TEST_F(CacheQuestions, AReaderOfAHeldRecordNeverWaitsForTheService)
{
    struct Case {
        const char* name;
        uint32_t held;
        std::function<void(CacheQuestions&)> before;
        std::function<RESULT64(CacheQuestions&)> ask;
        bool askedOnce;  // the same read again sends nothing
    };
    const auto groups = [](CacheQuestions& t) { t.ReadGroups(); };
    const auto plainList = [](CacheQuestions& t) {
        t.ReadGroups();
        t.Members(2);
    };
    const Case cases[] = {
        {"a computer not held", 16, groups, [](CacheQuestions& t) {
             _HOST_INFO_DATA r{};
             return t.cache->GetHostInfo(u"m1", &r);
         }, true},
        {"the readiness of a computer not held", 16, groups,
         [](CacheQuestions& t) { return t.cache->IsHostReady(u"m1") == 1 ? RESULT64{0} : RESULT64{1}; }, true},
        {"a group's records with a member not held", 16, plainList, [](CacheQuestions& t) {
             std::vector<HostRecordPtr> records;
             bool whole = false;
             const RESULT64 rc = t.cache->GetGroupHostRecords(2, records, &whole);
             return rc == 0 && whole && records.size() == 1 ? rc : RESULT64{1};
         }, true},
        {"a group's counts with a member not held", 16, plainList, [](CacheQuestions& t) {
             _Group_Data g{};
             const RESULT64 rc = t.cache->GetGroupInfo(2, &g);
             return rc == 0 && g.hostCount == 1 ? rc : RESULT64{1};
         }, true},
        {"the groups of a computer not held (a rule group)", 16, groups, [](CacheQuestions& t) {
             IGroupInfos* in = nullptr;
             const RESULT64 rc = t.cache->GetHostGroups(u"m2", &in);
             const uint32_t count = in != nullptr ? in->GetCount() : 0;
             if (in != nullptr) {
                 in->Release();
             }
             return rc == 0 && count == 2 ? rc : RESULT64{1};  // the default group and the rule's
         }, true},
        {"an account changed", 16, groups, [](CacheQuestions& t) { return t.cache->OnAccountChanged(u"held"); },
         false},
        {"a changed computer's notice", 16, groups, [](CacheQuestions& t) { return t.Notice(27, "held"); }, false},
        {"hardware not held", 28, groups, [](CacheQuestions& t) { return t.Hardware(u"m1"); }, true},
        {"a changed hardware's notice", 28, [](CacheQuestions& t) { t.Hardware(u"held"); },
         [](CacheQuestions& t) { return t.Notice(31, "held"); }, false},
        {"the group records", 12, nullptr, [](CacheQuestions& t) {
             t.ReadGroups();
             _Group_Data g{};
             return t.cache->GetGroupInfo(4, &g) == 0x520075u ? RESULT64{1} : RESULT64{0};
         }, true},
        {"the group records' second step", 13, nullptr, [](CacheQuestions& t) {
             t.ReadGroups();
             return t.Members(4).empty() ? RESULT64{0} : RESULT64{1};
         }, true},
        {"the default group's list", kPacked, groups,
         [](CacheQuestions& t) { return t.Members(0).size() == 10 ? RESULT64{0} : RESULT64{1}; }, true},
        {"plain groups' lists at once", kMany, groups, [](CacheQuestions& t) {
             _Group_Data g{};
             const RESULT64 rc = t.cache->GetGroupInfo(2, &g);
             return rc == 0 && g.hostCount == 1 ? rc : RESULT64{1};
         }, true},
        {"a plain group's own list", kPacked,
         [](CacheQuestions& t) {
             t.centre->On(kMany, [](const JsonValue&) { return Reply{NODE_E_TYPE_NOT_SERVED, {}}; });
             t.ReadGroups();
         },
         [](CacheQuestions& t) { return t.Members(2) == std::vector<std::string>{"m1"} ? RESULT64{0} : RESULT64{1}; },
         true},
        {"many changed computers' notices (the default group's list)", kPacked,
         [](CacheQuestions& t) {
             t.ReadGroups();
             std::vector<HostRecordPtr> records;
             bool whole = false;
             t.cache->GetGroupHostRecords(0, records, &whole);
         },
         [](CacheQuestions& t) {
             for (const std::string& id : t.members[0]) {
                 t.Notice(27, id);
             }
             return RESULT64{0};
         },
         false},
        {"an older service's list", NODEMSG_LIST_GROUP_HOSTS,
         [](CacheQuestions& t) {
             t.WithoutPackedLists();
             t.ReadGroups();
         },
         [](CacheQuestions& t) { return t.Members(0).size() == 10 ? RESULT64{0} : RESULT64{1}; }, true},
        {"an older service's list, second step", NODEMSG_FETCH_GROUP_HOSTS,
         [](CacheQuestions& t) {
             t.WithoutPackedLists();
             t.ReadGroups();
         },
         [](CacheQuestions& t) { return t.Members(0).size() == 10 ? RESULT64{0} : RESULT64{1}; }, true},
    };
    std::set<uint32_t> heldTypes;
    std::set<uint32_t> sentTypes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heldTypes.insert(c.held);
        cache->Release();
        centre->Release();
        hosts.clear();
        members.clear();
        Make();
        if (c.before) {
            c.before(*this);
        }
        centre->ClearRequests();
        centre->HoldType(c.held);
        std::atomic<RESULT64> asked{1};
        std::atomic<bool> read{false};
        _HOST_INFO_DATA seen{};
        std::thread asker([&] { asked = c.ask(*this); });
        std::thread reader;
        {
            ReleaseAtEnd release{centre, {&asker, &reader}};
            ASSERT_TRUE(centre->WaitHeld()) << "the question was never asked";
            reader = std::thread([&] {
                cache->GetHostInfo(u"held", &seen);
                Notice(27, "nobody held");
                read = true;
            });
            EXPECT_TRUE(hvktest::WaitUntil([&] { return read.load(); }, kReadMs, 2))
                << "a reader of a held record waited for the service's answer";
        }
        EXPECT_EQ(Text(seen.HOSTID), "held");
        EXPECT_EQ(asked.load(), 0u) << "the read's own result";
        for (const SentRequest& sent : centre->Requests()) {
            sentTypes.insert(sent.type);
        }
        if (c.askedOnce) {
            centre->ClearRequests();
            EXPECT_EQ(c.ask(*this), 0u);
            EXPECT_EQ(centre->Requests().size(), 0u) << "the answer was not kept";
        }
    }
    for (uint32_t type : sentTypes) {
        EXPECT_EQ(heldTypes.count(type), 1u) << "type " << type << " is sent and never held here";
    }
}

// What the cache is told while an answer is on its way is not undone by it: two readers of
// a computer not held share one question; a notice of that computer reads it again once the
// answer is in; a computer deleted, or a member added, while a list is on its way is as the
// console left it; an answer asked for before a new login is not kept.
TEST_F(CacheQuestions, AnAnswerOnItsWayDoesNotUndoWhatCameMeanwhile)
{
    ReadGroups();
    // change() on a thread of its own while an answer is held (a notice's thread, a
    // command's): it must end without that answer.
    auto meanwhile = [](const std::function<void()>& change, std::thread& thread) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        thread = std::thread([done, change] {
            change();
            *done = true;
        });
        return hvktest::WaitUntil([&] { return done->load(); }, kReadMs, 2);
    };
    auto questionsFor = [this](const std::string& hostId) {
        size_t n = 0;
        for (const SentRequest& sent : centre->Requests(NODEMSG_QUERY_HOST_INFO)) {
            n += sent.body.value("HostId", std::string()) == hostId ? 1 : 0;
        }
        return n;
    };
    {
        SCOPED_TRACE("two readers of a computer not held");
        centre->HoldType(NODEMSG_QUERY_HOST_INFO);
        _HOST_INFO_DATA first{}, second{};
        std::atomic<RESULT64> firstCode{1}, secondCode{1};
        std::atomic<bool> secondStarted{false};
        std::thread one([&] { firstCode = cache->GetHostInfo(u"m5", &first); });
        std::thread two;
        {
            ReleaseAtEnd release{centre, {&one, &two}};
            ASSERT_TRUE(centre->WaitHeld());
            two = std::thread([&] {
                secondStarted = true;
                secondCode = cache->GetHostInfo(u"m5", &second);
            });
            ASSERT_TRUE(hvktest::WaitUntil([&] { return secondStarted.load(); }, kWaitMs, 2));
        }
        EXPECT_EQ(firstCode.load(), 0u);
        EXPECT_EQ(secondCode.load(), 0u);
        EXPECT_EQ(Text(first.HOSTID), "m5");
        EXPECT_EQ(Text(second.HOSTID), "m5");
        EXPECT_EQ(questionsFor("m5"), 1u);
    }
    {
        SCOPED_TRACE("a notice of a computer whose record is on its way");
        centre->HoldType(NODEMSG_QUERY_HOST_INFO);
        std::thread reader([&] {
            _HOST_INFO_DATA r{};
            cache->GetHostInfo(u"m1", &r);
        });
        std::thread notice;
        {
            ReleaseAtEnd release{centre, {&reader, &notice}};
            ASSERT_TRUE(centre->WaitHeld());
            // The computer changes after the service read it, and says so.
            {
                std::lock_guard<std::mutex> guard(hostsLock);
                hosts["m1"]["ComputerName"] = "renamed";
            }
            EXPECT_TRUE(meanwhile([&] { Notice(27, "m1"); }, notice)) << "the notice waited for the answer";
        }
        EXPECT_TRUE(hvktest::WaitUntil(
            [&] {
                _HOST_INFO_DATA now{};
                return cache->GetHostInfo(u"m1", &now) == 0 && Text(now.ComputerName) == "renamed";
            },
            kWaitMs, 2))
            << "the answer asked before the notice was kept as the computer's record";
    }
    {
        SCOPED_TRACE("a computer deleted and one added while the default group's list is on its way");
        centre->HoldType(kPacked);
        std::vector<std::string> listed;
        std::thread lister([&] { listed = Members(0); });
        std::thread commands;
        {
            ReleaseAtEnd release{centre, {&lister, &commands}};
            ASSERT_TRUE(centre->WaitHeld());
            EXPECT_TRUE(meanwhile(
                [&] {
                    cache->OnHostDeleted(u"m9");
                    cache->OnHostAdded(u"m10");
                },
                commands));
        }
        EXPECT_EQ(listed.size(), 10u) << "the list as the service sent it, m9 out, m10 in";
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "m9"), 0);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "m10"), 1);
        EXPECT_EQ(Members(0), listed);
    }
    {
        SCOPED_TRACE("members added and removed while plain groups' lists are on their way");
        centre->HoldType(kMany);
        std::vector<std::string> plain;
        std::thread lister([&] { plain = Members(2); });
        std::thread commands;
        {
            ReleaseAtEnd release{centre, {&lister, &commands}};
            ASSERT_TRUE(centre->WaitHeld());
            EXPECT_TRUE(meanwhile(
                [&] {
                    cache->OnMemberAdded(2, u"m3");
                    cache->OnMemberRemoved(2, u"m1");
                },
                commands));
        }
        EXPECT_EQ(plain, std::vector<std::string>{"m3"});
    }
    {
        SCOPED_TRACE("a new login while an answer is on its way");
        centre->HoldType(NODEMSG_QUERY_HOST_INFO);
        std::thread reader([&] {
            _HOST_INFO_DATA r{};
            cache->GetHostInfo(u"m4", &r);
        });
        std::thread login;
        {
            ReleaseAtEnd release{centre, {&reader, &login}};
            ASSERT_TRUE(centre->WaitHeld());
            EXPECT_TRUE(meanwhile([&] { cache->Clear(); }, login));
        }
        centre->ClearRequests();
        _HOST_INFO_DATA r{};
        EXPECT_EQ(cache->GetHostInfo(u"m4", &r), 0u);
        EXPECT_EQ(questionsFor("m4"), 1u) << "the answer for the last login was kept";
    }
}

// The changes noted while an answer was on its way are applied to it by computer, each
// change once: the work is in proportion to the changes and to what the answer lists, not to
// their product, for the default group's list and for the lists of hundreds of plain groups
// in one answer (before, each change walked the whole list, and again for each group). The
// lists then hold what the changes made of them, in the order they were made.
TEST_F(CacheQuestions, ChangesMeanwhileAreAppliedToAnAnswerOnceEach)
{
    struct Case {
        const char* name;
        uint32_t computers;
        uint32_t plainGroups;  // 0: the default group's list is held
    };
    const Case cases[] = {
        {"the default group's list", 3000, 0},
        {"400 plain groups' lists at once", 2000, 400},
    };
    constexpr uint32_t kFirstPlain = 10;
    constexpr uint32_t kPerGroup = 5;
    constexpr int kDeleted = 10;
    constexpr int kAdded = 10;
    const auto pc = [](uint32_t i) { return "pc-" + std::to_string(i); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache->Release();
        centre->Release();
        hosts.clear();
        members.clear();
        Make();
        std::vector<JsonValue> groupObjects = {GroupObject(0, 1, "default"), GroupObject(2, 2, "plain")};
        for (uint32_t i = 0; i < c.computers; ++i) {
            hosts[pc(i)] = HostObject(pc(i), "10.4." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
            members[0].push_back(pc(i));
        }
        // Plain group g holds kPerGroup computers in turn, from pc-(g-kFirstPlain)*kPerGroup on.
        for (uint32_t g = kFirstPlain; g < kFirstPlain + c.plainGroups; ++g) {
            groupObjects.push_back(GroupObject(g, 2, "Site group " + std::to_string(g)));
            for (uint32_t k = 0; k < kPerGroup; ++k) {
                members[g].push_back(pc(((g - kFirstPlain) * kPerGroup + k) % c.computers));
            }
        }
        JsonValue groups = JsonValue::object();
        groups["ErrorCode"] = 0;
        groups["Groups"] = groupObjects;
        centre->OnList(NODEMSG_LIST_GROUPS, NODEMSG_FETCH_GROUPS, "groupLen", groups);
        ReadGroups();
        std::map<uint32_t, std::vector<std::string>> expected = members;

        const bool plain = c.plainGroups != 0;
        centre->HoldType(plain ? kMany : kPacked);
        const CDataCache::ReapplyCounts before = cache->ReapplyCountsNow();
        std::atomic<RESULT64> asked{1};
        std::thread asker([&] {
            _Group_Data g{};
            asked = plain ? cache->GetGroupInfo(kFirstPlain, &g) : RESULT64{Members(0).empty() ? 1u : 0u};
        });
        size_t changes = 0;
        {
            ReleaseAtEnd release{centre, {&asker}};
            ASSERT_TRUE(centre->WaitHeld());
            // Every computer changes and says so; ten are deleted, ten added.
            for (uint32_t i = 0; i < c.computers; ++i, ++changes) {
                Notice(27, pc(i));
            }
            for (int i = 0; i < kDeleted; ++i, ++changes) {
                cache->OnHostDeleted(U16(pc(static_cast<uint32_t>(i))));
                for (auto& list : expected) {
                    list.second.erase(std::remove(list.second.begin(), list.second.end(), pc(i)), list.second.end());
                }
            }
            for (int i = 0; i < kAdded; ++i, ++changes) {
                cache->OnHostAdded(U16("new-" + std::to_string(i)));
                expected[0].push_back("new-" + std::to_string(i));
            }
            // Each plain group loses its last member and gains a member of another group; one
            // group's second member leaves and comes back (it goes to the end).
            for (uint32_t g = kFirstPlain; g < kFirstPlain + c.plainGroups; ++g) {
                const std::string last = members[g].back();
                const std::string next = pc(((g + 1 - kFirstPlain) * kPerGroup + kPerGroup) % c.computers);
                cache->OnMemberRemoved(g, U16(last));
                cache->OnMemberAdded(g, U16(next));
                changes += 2;
                auto& list = expected[g];
                list.erase(std::remove(list.begin(), list.end(), last), list.end());
                list.push_back(next);
            }
            if (plain) {
                const uint32_t moved = kFirstPlain + 3;
                const std::string second = members[moved][1];
                cache->OnMemberRemoved(moved, U16(second));
                cache->OnMemberAdded(moved, U16(second));
                changes += 2;
                auto& list = expected[moved];
                list.erase(std::remove(list.begin(), list.end(), second), list.end());
                list.push_back(second);
            }
        }
        EXPECT_EQ(asked.load(), 0u);
        size_t listed = 0;
        for (uint32_t g = plain ? kFirstPlain : 0; g < (plain ? kFirstPlain + c.plainGroups : 1); ++g) {
            listed += members[g].size();
            ASSERT_EQ(Members(g), expected[g]) << "group " << g;
        }
        if (plain) {
            EXPECT_EQ(Members(2), std::vector<std::string>{"m1"}) << "a list the changes do not touch";
        }
        const CDataCache::ReapplyCounts after = cache->ReapplyCountsNow();
        EXPECT_EQ(after.answers - before.answers, 1u);
        EXPECT_EQ(after.changes - before.changes, changes);
        EXPECT_LE(after.looked - before.looked, 4 * (changes + listed))
            << changes << " changes applied to an answer listing " << listed << " computers looked at "
            << after.looked - before.looked << " entries";
    }
}

}  // namespace
