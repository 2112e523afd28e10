// Every table keyed by a peer's address, one row each, run with as many addresses as it keeps
// and with one more, round robin: the bound a flood meets holds past the table's capacity as
// it does within it (AddressTable.h's rule: an address without a place shares one entry, and
// no back-off, slow-down or count ends because other addresses came). And the other side of
// that rule: every user of AddressTable, filled to capacity by attacking addresses and worked
// past it by more, still serves the innocent peer beside the flood (a right password from a
// new address and from one that logged in before, a new address's connection, a join).
//
// The tables, as the code has them (grep for tables keyed by a source address):
//   the centre's rate and back-off of each address (AddressRate, kAddressesKept),
//   the host server's console logins and the agent's joins (CLoginThrottle, LOGIN_MAX_SOURCES),
//   the refusal and peer-line counts of (address, kind) (RefusalCounts, kRefusalCountsKept),
//   the agent's refused joins, keyed by the connection a candidate chose (CRefusedJoins,
//   kRefusedJoinsKept).
// The centre's other maps keyed by address count live connections (hellos pending, delayed
// answers, held connections, the untrusted ones and the index) and lose an entry only when its
// connections go; they do not forget. A table added later joins with a row in kTables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "AddressRate.h"
#include "RefusalCounts.h"
#include "RefusalLog.h"
#include "ResultCode.h"
#include "client/RefusedJoins.h"
#include "server/LoginThrottle.h"

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A distinct address for each index (10.x.y.z).
std::string Address(size_t i)
{
    return "10." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) + "." +
           std::to_string(i & 255);
}

struct Measured {
    uint64_t value = 0;  // what the flood got
    uint64_t bound = 0;  // what it may get
};

struct TableRow {
    const char* name;
    size_t capacity;
    // A flood over that many addresses round robin against a new table.
    std::function<Measured(size_t addresses)> flood;
};

// The rate: 400 pieces of work from each address over 2 s; each address may have its
// burst and the rate over the time, and those without a place one such share together.
Measured RateFlood(size_t addresses)
{
    hvkmc::AddressRate rate;
    const hvkmc::AddressRateLimits limits = rate.Limits();
    const Clock::time_point t0 = Clock::now();
    constexpr int kRounds = 400;
    constexpr int kMs = 2000;
    std::vector<hvkmc::AddressRate::Ended> ended;
    Measured m;
    for (int round = 0; round < kRounds; ++round) {
        const Clock::time_point now = t0 + milliseconds(kMs * round / kRounds);
        for (size_t a = 0; a < addresses; ++a) {
            m.value += rate.Count(Address(a), now, ended) == hvkmc::AddressRate::Verdict::Allowed ? 1 : 0;
        }
    }
    const uint64_t each = limits.burst + static_cast<uint64_t>(limits.ratePerSecond) * kMs / 1000;
    m.bound = each * std::min(addresses, limits.kept + 1);
    return m;
}

// The back-off: the first address is backed off, then every other one passes part of its
// burst; the first is still backed off (0), however many came.
Measured BackoffFlood(size_t addresses)
{
    hvkmc::AddressRate rate;
    const hvkmc::AddressRateLimits limits = rate.Limits();
    const Clock::time_point t0 = Clock::now();
    std::vector<hvkmc::AddressRate::Ended> ended;
    for (uint32_t i = 0; i <= limits.burst; ++i) {
        rate.Count(Address(0), t0, ended);
    }
    for (size_t a = 1; a < addresses; ++a) {
        rate.Count(Address(a), t0 + milliseconds(1), ended);
    }
    rate.Count(Address(addresses), t0 + milliseconds(2), ended);  // one more, for a place
    Measured m;
    m.value = rate.BackedOff(Address(0), t0 + milliseconds(3)) && ended.empty() ? 0 : 1;
    m.bound = 0;
    return m;
}

// Logins: 20 wrong passwords from each address round robin, at one moment: each address
// learns its free tries' answers before its first slot, and those without a place one such
// share together (their logins are all checked, their wrong answers wait as one address's).
Measured LoginFlood(size_t addresses, CLoginThrottle::Schedule schedule)
{
    CLoginThrottle throttle(schedule, "logins");
    const Clock::time_point t0 = Clock::now();
    throttle.SetClock([t0] { return t0; });
    throttle.SetAnswerDelay([](uint32_t) {});
    Measured m;
    for (int round = 0; round < 20; ++round) {
        for (size_t a = 0; a < addresses; ++a) {
            CLoginThrottle::Ticket ticket = throttle.Admit(Address(a));
            if (ticket.check) {
                throttle.Finish(ticket, MakeResult(1, KIND_PASSWORD_MISMATCH));
                m.value += ticket.answerAt < t0 + schedule.first ? 1 : 0;
            }
        }
    }
    m.bound = LOGIN_FREE_FAILURES * std::min(addresses, LOGIN_MAX_SOURCES + 1);
    return m;
}

// Refusal and peer-line counts: 20 refusals of one kind from each address round robin over
// 10 s: the lines stay within the all-sources budget (and its notes) as below capacity.
Measured RefusalFlood(size_t addresses)
{
    RefusalCounts counts(RefusalRules{kRefusalCountsKept, kRefusalLogEvery, kRefusalPairGap, kRefusalLinesPerSecond,
                                      kRefusalLinesBurst, kRefusalPairAge});
    const Clock::time_point t0 = Clock::now();
    constexpr int kRounds = 20;
    constexpr int kSeconds = 10;
    Measured m;
    for (int round = 0; round < kRounds; ++round) {
        const Clock::time_point now = t0 + milliseconds(1000 * kSeconds * round / kRounds);
        for (size_t a = 0; a < addresses; ++a) {
            const RefusalCounts::Counted c = counts.Count(Address(a), kPeerEventKinds + 1, now);
            m.value += (c.toWrite != 0 ? 1 : 0) + (c.leftOut != 0 ? 1 : 0);
        }
    }
    m.bound = kRefusalLinesBurst + kRefusalLinesPerSecond * kSeconds + 2 * (kSeconds + 1);
    return m;
}

// Refused joins: that many candidates' connections, all still open, each refused: none may
// join again (one without a place is closed by the caller at once).
Measured RefusedJoinFlood(size_t connections)
{
    CRefusedJoins joins([](uint64_t) { return true; });
    std::vector<bool> closed(connections + 1, false);
    for (uint64_t id = 1; id <= connections; ++id) {
        if (joins.MayRun(id)) {
            closed[id] = !joins.Ended(id, true);
        }
    }
    Measured m;
    for (uint64_t id = 1; id <= connections; ++id) {
        if (!closed[id] && joins.MayRun(id)) {
            ++m.value;
            joins.Ended(id, false);
        }
    }
    m.bound = 0;
    return m;
}

const std::vector<TableRow> kTables = {
    {"rate", hvkmc::kAddressesKept, RateFlood},
    {"backoff", hvkmc::kAddressesKept, BackoffFlood},
    {"console logins", LOGIN_MAX_SOURCES,
     [](size_t n) { return LoginFlood(n, CLoginThrottle::Schedule()); }},
    {"joins", LOGIN_MAX_SOURCES,
     [](size_t n) {
         CLoginThrottle::Schedule joins;
         joins.first = milliseconds(JOIN_FIRST_WAIT_MS);
         return LoginFlood(n, joins);
     }},
    {"refusal and line counts", kRefusalCountsKept, RefusalFlood},
    {"refused joins", kRefusedJoinsKept, RefusedJoinFlood},
};

void PrintTo(const TableRow& row, std::ostream* os) { *os << row.name; }

class AddressTables : public testing::TestWithParam<TableRow> {};

}  // namespace

TEST_P(AddressTables, AFloodOverOneAddressMoreThanTheTableKeepsMeetsTheSameBound)
{
    const TableRow& row = GetParam();
    for (size_t addresses : {row.capacity, row.capacity + 1}) {
        const Measured m = row.flood(addresses);
        EXPECT_LE(m.value, m.bound) << row.name << ", " << addresses << " addresses round robin (it keeps "
                                    << row.capacity << ")";
        std::printf("%s: %zu addresses: %llu (bound %llu)\n", row.name, addresses,
                    static_cast<unsigned long long>(m.value), static_cast<unsigned long long>(m.bound));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTableKeyedByAddress, AddressTables, testing::ValuesIn(kTables),
                         [](const testing::TestParamInfo<TableRow>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });


// ---- The innocent beside a flood past each table's capacity ----

namespace {

constexpr size_t kAttackersPastCapacity = 50;

struct InnocentRow {
    const char* name;
    const char* file;  // the user of AddressTable it stands for (below the source folder)
    // Runs the flood and the innocent peers beside it: empty when every one was served, else
    // what was not.
    std::function<std::string()> run;
};

// Logins (or joins) with a clock of the test: capacity addresses hold every place with
// failuresEach wrong passwords each, kAttackersPastCapacity more send a wrong one every
// 100 ms round robin for 2 minutes; every 5 s the administrator sends the right password from
// a new address and from the one it logged in from before the flood. Each must be checked and
// answered within 1 s.
std::string LoginInnocents(CLoginThrottle::Schedule schedule, uint32_t failuresEach)
{
    CLoginThrottle throttle(schedule, "logins");
    Clock::time_point now = Clock::now();
    throttle.SetClock([&now] { return now; });
    throttle.SetAnswerDelay([](uint32_t) {});
    const RESULT64 wrong = MakeResult(1, KIND_PASSWORD_MISMATCH);
    auto attempt = [&](const std::string& source, RESULT64 result) {
        CLoginThrottle::Ticket ticket = throttle.Admit(source);
        if (ticket.check) {
            throttle.Finish(ticket, result);
        }
        return ticket;
    };
    const std::string known = "192.168.1.10";
    attempt(known, 0);
    for (size_t a = 0; a < LOGIN_MAX_SOURCES; ++a) {
        for (uint32_t i = 0; i < failuresEach; ++i) {
            attempt(Address(a), wrong);
        }
        now += milliseconds(1);
    }
    int newServed = 0;
    int knownServed = 0;
    int tries = 0;
    size_t attacker = 0;
    const Clock::time_point start = now;
    for (int step = 0; now - start < std::chrono::minutes(2); ++step) {
        attempt(Address(LOGIN_MAX_SOURCES + attacker++ % kAttackersPastCapacity), wrong);
        if (step % 50 == 25) {
            ++tries;
            for (const std::string& source : {"192.168.2." + std::to_string(tries), known}) {
                CLoginThrottle::Ticket ticket = throttle.Admit(source);
                const bool served = ticket.check && ticket.answerAt - now <= std::chrono::seconds(1);
                if (ticket.check) {
                    throttle.Finish(ticket, 0);
                }
                (source == known ? knownServed : newServed) += served ? 1 : 0;
            }
        }
        now += milliseconds(100);
    }
    if (newServed == tries && knownServed == tries) {
        return std::string();
    }
    return std::to_string(LOGIN_MAX_SOURCES) + " addresses with " + std::to_string(failuresEach) +
           " wrong logins each and " + std::to_string(kAttackersPastCapacity) +
           " more guessing: the right password checked and answered within 1 s from a new address " +
           std::to_string(newServed) + " of " + std::to_string(tries) + ", from the address it logged in from " +
           std::to_string(knownServed) + " of " + std::to_string(tries);
}

std::string LoginRow(CLoginThrottle::Schedule schedule)
{
    std::string why;
    for (uint32_t failuresEach : {1u, LOGIN_FREE_FAILURES + 1}) {
        const std::string one = LoginInnocents(schedule, failuresEach);
        why += one.empty() || why.empty() ? one : "; " + one;
    }
    return why;
}

// The rate: every place held by a backed-off address, 100 more flooding the shared entry into
// its back-off; for 10 s while it goes on, a new address every second is not backed off and
// its connection is free to start its handshake.
std::string RateInnocents()
{
    hvkmc::AddressRate rate;
    const hvkmc::AddressRateLimits limits = rate.Limits();
    std::vector<hvkmc::AddressRate::Ended> ended;
    const Clock::time_point t0 = Clock::now();
    for (size_t a = 0; a < limits.kept; ++a) {
        for (uint32_t i = 0; i <= limits.burst; ++i) {
            rate.Count(Address(a), t0, ended);
        }
    }
    int backedOff = 0;
    int denied = 0;
    int tries = 0;
    for (int ms = 0; ms <= 10000; ms += 10) {
        const Clock::time_point now = t0 + milliseconds(ms);
        for (size_t a = 0; a < 100; ++a) {
            rate.Count(Address(limits.kept + a), now, ended);
        }
        if (ms % 1000 == 0) {
            const std::string fresh = "192.168.3." + std::to_string(++tries);
            backedOff += rate.BackedOff(fresh, now) ? 1 : 0;
            denied += rate.Admit(fresh, now) != hvkmc::AddressRate::Admission::Free ? 1 : 0;
        }
    }
    if (backedOff == 0 && denied == 0) {
        return std::string();
    }
    return std::to_string(limits.kept) + " backed-off addresses and 100 more flooding: of " + std::to_string(tries) +
           " new addresses " + std::to_string(backedOff) + " backed off, " + std::to_string(denied) +
           " not free to start a handshake";
}

// Refused joins: every place held by a refused candidate's open connection, 50 more refused;
// the service's own join on a new connection runs and stays.
std::string RefusedJoinInnocents()
{
    CRefusedJoins joins([](uint64_t) { return true; });
    for (uint64_t id = 1; id <= kRefusedJoinsKept + kAttackersPastCapacity; ++id) {
        if (joins.MayRun(id)) {
            joins.Ended(id, true);
        }
    }
    const uint64_t service = kRefusedJoinsKept + kAttackersPastCapacity + 1;
    if (!joins.MayRun(service)) {
        return "the service's join on a new connection may not run";
    }
    if (!joins.Ended(service, false)) {
        return "the service's join, accepted, is told to close";
    }
    return std::string();
}

const std::vector<InnocentRow> kInnocentRows = {
    {"rate", "Platform/HVKInit/src/AddressRate.h", RateInnocents},
    {"console logins", "AddComputer/server/LoginThrottle.h", [] { return LoginRow(CLoginThrottle::Schedule()); }},
    {"joins", "AddComputer/server/LoginThrottle.h",
     [] {
         CLoginThrottle::Schedule joins;
         joins.first = milliseconds(JOIN_FIRST_WAIT_MS);
         return LoginRow(joins);
     }},
    {"refused joins", "AddComputer/client/RefusedJoins.h", RefusedJoinInnocents},
};

void PrintTo(const InnocentRow& row, std::ostream* os) { *os << row.name; }

class InnocentBesideAFlood : public testing::TestWithParam<InnocentRow> {};

}  // namespace

TEST_P(InnocentBesideAFlood, IsServedPastTheTablesCapacity)
{
    const InnocentRow& row = GetParam();
    const std::string why = row.run();
    EXPECT_TRUE(why.empty()) << row.name << ": " << why;
}

INSTANTIATE_TEST_SUITE_P(EveryUserOfAddressTable, InnocentBesideAFlood, testing::ValuesIn(kInnocentRows),
                         [](const testing::TestParamInfo<InnocentRow>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// A table added later is one more row: every source file that keeps an AddressTable has one.
TEST(InnocentBesideAFlood, EveryUserOfAddressTableHasARow)
{
    namespace fs = std::filesystem;
    std::set<std::string> rows;
    for (const InnocentRow& row : kInnocentRows) {
        rows.insert(row.file);
    }
    const fs::path root(HVK_SOURCE_DIR);
    std::set<std::string> users;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (it->is_directory(ec)) {
            // Tests, benchmarks and build folders keep no table of a running program.
            if (name.empty() || name[0] == '.' || name == "tests" || name == "bench" ||
                name.rfind("build", 0) == 0) {
                it.disable_recursion_pending();
            }
            continue;
        }
        const std::string ext = path.extension().string();
        if ((ext != ".h" && ext != ".cpp") || name == "AddressTable.h") {
            continue;
        }
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("AddressTable<") != std::string::npos) {
            users.insert(fs::relative(path, root).generic_string());
        }
    }
    EXPECT_FALSE(users.empty()) << "no user of AddressTable found below " << root;
    for (const std::string& user : users) {
        EXPECT_EQ(rows.count(user), 1u) << user << " keeps an AddressTable and has no row in kInnocentRows";
    }
}
