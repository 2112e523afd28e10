// How long a reader of the console cache waits while an answer is kept with the changes that
// came while it was on its way (a login during a reconnect storm: every computer's notice
// comes while the lists are asked for). Two cases, each with its answer held until every
// notice is in, then let go while a reader reads a held record without pause:
//   the default group's list of N computers (with their records), N notices meanwhile;
//   G plain groups' lists (questions of 500 groups), M notices meanwhile.
// Prints, per round, the reader's longest wait and the time from the answer's release until
// it was kept, against the goal (a reader waits < 50 ms).
// Usage: bench_console_cache [--computers N] [--groups G] [--notices M] [--rounds R]
// (defaults 20000, 1000, 10000, 3).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleTestSupport.h"
#include "DataCache.h"
#include "HostListPack.h"
#include "NodeMsg.h"

using namespace consoletest;
using console::CDataCache;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kGoalMs = 50.0;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bench_console_cache: %s\n", what);
    std::exit(1);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

std::string Id(uint32_t i)
{
    char id[40];
    std::snprintf(id, sizeof id, "%030u", 4100000000u - i);  // 30 digits, as the computers' ids
    return id;
}

struct Site {
    std::map<std::string, JsonValue> hosts;
    std::vector<JsonValue> objects;
    std::string defaultList;
    std::map<uint32_t, std::string> plainLists;
};

// N computers and G plain groups, computer i a member of group i % G + 1, the held record
// "held" among them.
Site MakeSite(uint32_t computers, uint32_t groups)
{
    Site site;
    std::map<uint32_t, std::vector<JsonValue>> members;
    for (uint32_t i = 0; i < computers; ++i) {
        const std::string id = i == 0 ? std::string("held") : Id(i);
        site.objects.push_back(HostObject(id, "10." + std::to_string(i / 62500) + "." + std::to_string(i / 250 % 250) +
                                                  "." + std::to_string(i % 250 + 1)));
        site.hosts[id] = site.objects.back();
        if (groups != 0)
            members[i % groups + 1].push_back(site.objects.back());
    }
    site.defaultList = PackHosts(site.objects);
    for (uint32_t g = 1; g <= groups; ++g)
        site.plainLists[g] = PackHosts(members[g], HOSTLIST_SHAPE_IDS);
    return site;
}

void Serve(HoldingCentre& centre, Site& site, uint32_t groups)
{
    std::vector<JsonValue> groupObjects = {GroupObject(0, 1, "default")};
    for (uint32_t g = 1; g <= groups; ++g)
        groupObjects.push_back(GroupObject(g, 2, "Site group " + std::to_string(g)));
    JsonValue list = JsonValue::object();
    list["ErrorCode"] = 0;
    list["Groups"] = groupObjects;
    centre.OnList(NODEMSG_LIST_GROUPS, NODEMSG_FETCH_GROUPS, "groupLen", list);
    ServeHosts(centre, &site.hosts);
    centre.OnBytes(NODEMSG_LIST_GROUP_HOSTS_PACKED, [&site](const JsonValue& request) {
        const uint32_t group = request.value("GroupId", 0u);
        return group == 0 ? site.defaultList : site.plainLists.at(group);
    });
    centre.OnBytes(NODEMSG_LIST_GROUPS_HOSTS_PACKED, [&site](const JsonValue& request) {
        std::string out;
        Put32(out, HOSTLISTS_MAGIC);
        Put32(out, static_cast<uint32_t>(request["GroupIds"].size()));
        for (const JsonValue& id : request["GroupIds"]) {
            const std::string& part = site.plainLists.at(id.get<uint32_t>());
            Put32(out, id.get<uint32_t>());
            Put32(out, static_cast<uint32_t>(part.size()));
            out += part;
        }
        return out;
    });
}

struct Round {
    double longestWait = 0;
    double kept = 0;
    uint64_t reads = 0;
};

// One round: a fresh cache holding "held"; the question of type held is asked by ask and
// held; notices of the first `notices` computers come; the answer is let go while a reader
// reads "held" without pause.
Round Run(Site& site, uint32_t groups, uint32_t held, uint32_t notices, void (*ask)(CDataCache*, uint32_t))
{
    auto* centre = new HoldingCentre();
    Serve(*centre, site, groups);
    auto* cache = new CDataCache(centre);
    _HOST_INFO_DATA record{};
    if (cache->GetHostInfo(u"held", &record) != 0)
        Fail("the held record could not be read");
    uint32_t handle = 0, id = 0;
    while (cache->NextGroupId(&handle, &id) == 0) {
    }
    cache->FindClose(handle);

    centre->HoldType(held);
    std::atomic<bool> askerDone{false};
    std::thread asker([&] {
        ask(cache, groups);
        askerDone = true;
    });
    if (!centre->WaitHeld(1, 60000))
        Fail("the question was never asked");
    for (uint32_t i = 0; i < notices; ++i)
        NoticeTo(cache, NODEMSG_HOST_CHANGED, site.objects[i]["HOSTID"].get<std::string>());

    Round round;
    std::atomic<bool> stop{false};
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        _HOST_INFO_DATA r{};
        while (!stop.load()) {
            const auto start = Clock::now();
            cache->GetHostInfo(u"held", &r);
            round.longestWait = std::max(round.longestWait, Ms(Clock::now() - start));
            ++round.reads;
            reading = true;
        }
    });
    while (!reading.load())
        std::this_thread::yield();
    const auto released = Clock::now();
    centre->LetGo();
    asker.join();
    round.kept = Ms(Clock::now() - released);
    // The reader goes on a little after the answers are kept (the refresh of the noticed
    // records follows them).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    reader.join();
    cache->Release();
    centre->Release();
    return round;
}

void AskDefaultList(CDataCache* cache, uint32_t)
{
    if (MemberIds(cache, 0).empty())
        Fail("the default group's list was not kept");
}

void AskPlainLists(CDataCache* cache, uint32_t groups)
{
    // A refresh reads every group's members: the first read asks for all plain groups' lists.
    for (uint32_t g = 1; g <= groups; ++g)
        MemberIds(cache, g);
}

void Report(const char* what, const std::vector<Round>& rounds)
{
    double worst = 0;
    std::printf("%s\n", what);
    for (size_t i = 0; i < rounds.size(); ++i) {
        std::printf("  round %zu: a reader of a held record waited at most %.1f ms (%llu reads); the answer kept "
                    "%.1f ms after it came\n",
                    i + 1, rounds[i].longestWait, static_cast<unsigned long long>(rounds[i].reads), rounds[i].kept);
        worst = std::max(worst, rounds[i].longestWait);
    }
    std::printf("  longest wait %.1f ms, goal < %.0f ms: %s (ratio %.2f)\n", worst, kGoalMs,
                worst < kGoalMs ? "met" : "NOT MET", worst / kGoalMs);
}

}  // namespace

int main(int argc, char** argv)
{
    uint32_t computers = 20000, groups = 1000, notices = 10000, rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const uint32_t value = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        if (std::strcmp(argv[i], "--computers") == 0)
            computers = value;
        else if (std::strcmp(argv[i], "--groups") == 0)
            groups = value;
        else if (std::strcmp(argv[i], "--notices") == 0)
            notices = value;
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = value;
        else
            Fail("usage: bench_console_cache [--computers N] [--groups G] [--notices M] [--rounds R]");
    }
    if (computers < 2 || notices > computers || groups == 0 || rounds == 0)
        Fail("need 2 or more computers, notices at most the computers, a group and a round");
    std::printf("bench_console_cache: %u computers; %u plain groups; %u notices while held; %u rounds; %u cores\n",
                computers, groups, notices, rounds, std::thread::hardware_concurrency());

    Site plainless = MakeSite(computers, 0);
    std::vector<Round> results;
    for (uint32_t r = 0; r < rounds; ++r)
        results.push_back(Run(plainless, 0, NODEMSG_LIST_GROUP_HOSTS_PACKED, computers, AskDefaultList));
    char what[200];
    std::snprintf(what, sizeof what, "the default group's list of %u computers, %u notices while it was held:",
                  computers, computers);
    Report(what, results);

    Site site = MakeSite(computers, groups);
    results.clear();
    for (uint32_t r = 0; r < rounds; ++r)
        results.push_back(Run(site, groups, NODEMSG_LIST_GROUPS_HOSTS_PACKED, notices, AskPlainLists));
    std::snprintf(what, sizeof what, "%u plain groups' lists (questions of %zu groups), %u notices while held:", groups,
                  HOSTLISTS_MAX_GROUPS, notices);
    Report(what, results);
    return 0;
}
