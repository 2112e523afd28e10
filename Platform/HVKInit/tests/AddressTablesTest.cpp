// Every table keyed by a peer's address, one row each, run with as many addresses as it keeps
// and with one more, round robin: the bound a flood meets holds past the table's capacity as
// it does within it (AddressTable.h's rule: an address without a place shares one entry, and
// no back-off, slow-down or count ends because other addresses came).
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
#include <functional>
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

// Logins: 20 wrong passwords from each address round robin, at one moment: each address has
// its free tries and one checked in its first slot; those without a place one such share.
Measured LoginFlood(size_t addresses, CLoginThrottle::Schedule schedule)
{
    CLoginThrottle throttle(schedule, "logins");
    const Clock::time_point t0 = Clock::now();
    throttle.SetClock([t0] { return t0; });
    throttle.SetAnswerDelay([](uint32_t) {});
    Measured m;
    for (int round = 0; round < 20; ++round) {
        for (size_t a = 0; a < addresses; ++a) {
            const CLoginThrottle::Ticket ticket = throttle.Admit(Address(a));
            if (ticket.check) {
                ++m.value;
                throttle.Finish(ticket, MakeResult(1, KIND_PASSWORD_MISMATCH));
            }
        }
    }
    m.bound = (LOGIN_FREE_FAILURES + 1) * std::min(addresses, LOGIN_MAX_SOURCES + 1);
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
