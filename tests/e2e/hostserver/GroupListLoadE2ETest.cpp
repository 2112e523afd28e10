// hvk-service on loopback with a default group of 10,000 computers that eight consoles list
// in the packed form over and over, as consoles of one site refreshing it do (a question
// with a guessed room, then one with the size it answered): another console's questions
// about groups keep being answered at once meanwhile.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KstString.h"
#include "ServicePeers.h"
#include "common/HostListPack.h"
#include "common/NodeMsg.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

using namespace hse2e;

namespace {

// This program's own loopback block and ports.
constexpr const char* kServiceAddress = "127.0.163.1";
// The test never uses this number as the port to connect to: it is only handed to the service as
// its first choice, and the consoles connect to whatever service.Port() reports.
constexpr uint16_t kFirstServicePort = 16311;
constexpr uint16_t kAnnouncePort = 16301;
// Used both as the number of rows stored and as the member count a packed list must have, so a
// list that comes back short is counted as wrong.
constexpr int kComputers = 10000;
constexpr int kListers = 8;

// Stores the computers straight into the service's database, each a member of the default
// group, as years of additions leave them.
bool StoreComputers(const std::string& database, int count, std::string& why)
{
    sqlite3* db = nullptr;
    // SQLite hands out a handle even when opening fails, so the failure path closes it as well.
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) {
        why = "cannot open " + database;
        sqlite3_close(db);
        return false;
    }
    // The service is already running on this database, so a lock it holds is waited for up to 10
    // seconds instead of failing the insert at once.
    sqlite3_busy_timeout(db, 10000);
    // Taking the write lock at the start puts the wait for it here rather than in the middle of
    // the inserts. One transaction also spares a commit for each of the 20,000 rows and leaves
    // either all computers or none.
    bool ok = sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* station = nullptr;
    sqlite3_stmt* member = nullptr;
    // The chain stops at the first failure. A statement that was not prepared then stays null,
    // which sqlite3_finalize accepts.
    ok = ok &&
         sqlite3_prepare_v2(db,
                            "insert into Station(HOSTID, OSVersion, IP, ComputerName, netstate, UserType, "
                            "UserName, UserKey, NetMac, KVReleaseVersion, KVVersion, KVHDID, inputport) "
                            "values(?, 11, ?, ?, 0, 0, '', '', '00-11-22-33-44-55', 7, '13.0', ?, 0)",
                            -1, &station, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db, "insert into GroupMember(GroupID, StationID) values(0, ?)", -1, &member,
                            nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < count; ++i) {
        char id[40], ip[20], name[32], hd[40];
        // Computer 0 gets 24 zeros and 5A000000, computer 9999 ends in 5A00270F: 32 hex digits
        // each, unique, and within the buffer with its terminator.
        std::snprintf(id, sizeof id, "%032X", 0x5A000000u + static_cast<unsigned>(i));
        std::snprintf(ip, sizeof ip, "%u", (10u << 24) + static_cast<unsigned>(i) + 1);
        std::snprintf(name, sizeof name, "SITE-PC-%05d", i);
        std::snprintf(hd, sizeof hd, "HD-%05d", i);
        sqlite3_bind_text(station, 1, id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(station, 2, ip, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(station, 3, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(station, 4, hd, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(member, 1, id, -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(station) == SQLITE_DONE && sqlite3_step(member) == SQLITE_DONE;
        // A stepped statement must be reset before new values can be bound. The old bindings
        // survive the reset, but the next round overwrites every one of them.
        sqlite3_reset(station);
        sqlite3_reset(member);
    }
    // The message is fetched before the rollback below, which would replace it with its own
    // outcome.
    if (!ok)
        why = sqlite3_errmsg(db);
    sqlite3_finalize(station);
    sqlite3_finalize(member);
    // The trailing "&& ok" keeps an earlier failure: a rollback that succeeds returns SQLITE_OK
    // too, yet nothing was stored.
    ok = sqlite3_exec(db, ok ? "commit" : "rollback", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    sqlite3_close(db);
    return ok;
}

// A logged-in console of its own address.
struct Console {
    std::unique_ptr<Peer> peer;
    uint64_t connection = 0;
};

// An ASSERT leaves only this function, so the caller has to look at HasFatalFailure before it uses
// the console.
void OpenConsole(Console& console, const std::string& address, uint16_t port, const std::string& id)
{
    console.peer = std::make_unique<Peer>(hvkmc::CenterRole::Console, address, false, nullptr);
    ASSERT_TRUE(console.peer->Ready()) << address;
    ASSERT_EQ(console.peer->Connect(port, console.connection, kServiceAddress), 0u) << address;
    JsonValue login = JsonValue::object();
    login["user"] = "admin";
    login["password"] = JsonFromWide(
        hvkos::IniReadString(hvkos::ProgramFolder() + "/HVKDB.ini", u"ConsoleAccount", u"DefaultPassword", u""));
    login["consoleId"] = id;
    JsonValue reply;
    ASSERT_EQ(console.peer->Send(console.connection, NODEMSG_CONSOLE_LOGIN, &login, reply), 0u);
    ASSERT_EQ(Code(reply), 0u) << JsonDumpUtf8(reply);
}

// The default group in the packed form as a console asks for it; the members it held, or -1.
int ListPacked(Console& console)
{
    JsonValue request = JsonValue::object();
    request["GroupId"] = 0;
    std::string reply;
    // The guess is far too small for this group on purpose. The same variable then carries the
    // size from the first answer into the second question.
    uint32_t bytes = 64;
    RESULT64 r = console.peer->SendBytes(console.connection, NODEMSG_LIST_GROUP_HOSTS_PACKED, &request, reply, bytes);
    // Even a success counts as a failure here, because the load is meant to take both steps each
    // time.
    if (ResultKind(r) != KIND_BUFFER_TOO_SMALL)
        return -1;
    r = console.peer->SendBytes(console.connection, NODEMSG_LIST_GROUP_HOSTS_PACKED, &request, reply, bytes);
    if (r != 0)
        return -1;
    PackedHostList list;
    if (ReadPackedHostList(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), list) != 0 || list.code != 0)
        return -1;
    return static_cast<int>(list.members.size());
}

// The group list in its two steps; its groups, or -1.
int ListGroups(Console& console)
{
    JsonValue first;
    // The first answer carries no groups for the caller, only the MsgIndex under which the second
    // message fetches them.
    if (console.peer->Send(console.connection, NODEMSG_LIST_GROUPS, nullptr, first, 256) != 0 || Code(first) != 0)
        return -1;
    JsonValue fetch = JsonValue::object();
    fetch["MsgIndex"] = first.value("MsgIndex", 0);
    JsonValue all;
    if (console.peer->Send(console.connection, NODEMSG_FETCH_GROUPS, &fetch, all) != 0 || Code(all) != 0 ||
        !all["Groups"].is_array())
        return -1;
    return static_cast<int>(all["Groups"].size());
}

}  // namespace

TEST(GroupListLoadE2E, GroupsAreListedAtOnceWhileEightConsolesListALargeGroup)
{
    ServiceOptions options;
    options.announcePort = kAnnouncePort;
    options.firstListenPort = kFirstServicePort;
    options.address = kServiceAddress;
    ServiceProcess service(options);
    ASSERT_TRUE(service.Started()) << "hvk-service did not start; folder " << service.Folder();
    std::string why;
    ASSERT_TRUE(StoreComputers(service.DataFolder() + "/HVK.DB", kComputers, why)) << why;

    Console asking;
    OpenConsole(asking, "127.0.163.10", service.Port(), "ASKING");
    // Created at full size and never grown, since the threads keep references to its elements.
    std::vector<Console> listers(kListers);
    for (int i = 0; i < kListers; ++i)
        OpenConsole(listers[i], "127.0.163." + std::to_string(11 + i), service.Port(), "LISTER" + std::to_string(i));
    // Leaving is still simple here. Once threads run, a return without joining them would end the
    // whole program, which is why only EXPECT checks stand between their start and the joins.
    if (HasFatalFailure())
        return;

    std::atomic<bool> stop{false};
    std::atomic<int> lists{0}, wrong{0};
    std::vector<std::thread> threads;
    for (Console& lister : listers)
        threads.emplace_back([&stop, &lists, &wrong, &lister] {
            while (!stop) {
                if (ListPacked(lister) == kComputers)
                    ++lists;
                else
                    ++wrong;
            }
        });
    // Every lister under way before the group list is asked for.
    const auto started = std::chrono::steady_clock::now();
    // The wait ends at eight whole lists in total, at the first wrong one, or after 120 seconds,
    // so a service that never answers cannot hang the test.
    while (lists < kListers && wrong == 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    std::vector<double> seconds;
    for (int i = 0; i < 5; ++i) {
        const auto before = std::chrono::steady_clock::now();
        const int groups = ListGroups(asking);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
        EXPECT_EQ(groups, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Read before the threads are told to stop, so lists that finish during the joins are not
    // credited to the measured time.
    const int listedMeanwhile = lists;
    stop = true;
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(wrong, 0) << "a packed list was refused or not whole";
    EXPECT_GE(listedMeanwhile, kListers);
    for (double s : seconds)
        EXPECT_LT(s, 1.0) << "the group list waited for the member lists";
    std::printf("group list answered in");
    for (double s : seconds)
        std::printf(" %.3f", s);
    std::printf(" s; %d whole lists of %d members meanwhile\n", listedMeanwhile, kComputers);
}
