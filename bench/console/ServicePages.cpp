#include "ServicePages.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "KstString.h"
#include "LogPage.h"
#include "QueryCases.h"
#include "MsgCenter.h"
#include "interfaces/IHVKLog.h"

namespace consolebench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kPage = logsbench::kLogPage;
constexpr uint32_t kEchoModule = 7;
// A page request: the call packet with its filter; the reply: a page's room of records.
constexpr uint32_t kRequestBytes = 64 + sizeof(_tagHVK_LOG_FILTER);
constexpr uint32_t kReplyBytes = kPage * sizeof(_tagHVK_LOG_ITEM);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Answers every call with a page's room of bytes.
class PageEcho : public IFuncLocalImp {
public:
    PageEcho() : IFuncLocalImp(kEchoModule) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t*, uint32_t, char16_t* reply,
                    uint32_t* replyBytes) override
    {
        const uint32_t n = std::min(kReplyBytes, *replyBytes);
        std::memset(reply, 0x5a, n);
        *replyBytes = n;
        return 0;
    }
};

struct Centres {
    std::unique_ptr<hvkmc::MsgCenter> server, client;
    PageEcho echo;
    uint64_t connection = 0;

    ~Centres()
    {
        if (client) client->Stop();
        if (server) server->Stop();
    }

    bool Open(const std::string& folder, const std::string& address)
    {
        server = std::make_unique<hvkmc::MsgCenter>();
        client = std::make_unique<hvkmc::MsgCenter>();
        hvkmc::CenterSettings s;
        s.role = hvkmc::CenterRole::Server;
        s.listen = true;
        s.listenAddress = address;
        s.listenPort = 0;
        s.dataFolder = folder + "/floor-server";
        // The client never logs in, so the server counts its calls against its address's
        // rate: lifted, as this measures the round trips' own costs.
        s.addressRatePerSecond = 1000000;
        s.addressBurst = 1000000;
        hvkmc::CenterSettings c;
        c.role = hvkmc::CenterRole::Console;
        c.sourceAddress = address;
        c.dataFolder = folder + "/floor-client";
        if (server->InitWithSettings(s) != 0 || client->InitWithSettings(c) != 0) {
            return false;
        }
        server->RegisterFuncLocal(&echo);
        NETHOSTID peer;
        return client->Connect(Utf8ToUtf16(address).c_str(), server->ListeningPort(), &peer, &connection) == 0;
    }

    double RoundTrip()
    {
        static std::vector<char> out(kRequestBytes, 'r'), in(kReplyBytes);
        uint32_t replyBytes = kReplyBytes;
        const auto t0 = Clock::now();
        const RESULT64 r = client->SendSyncMsgTo(kEchoModule, 1, connection, out.data(), kRequestBytes, in.data(),
                                                 &replyBytes, 30);
        const double ms = Ms(Clock::now() - t0);
        return r == 0 && replyBytes == kReplyBytes ? ms : -1;
    }
};

}  // namespace

PageFigures MeasureServicePages(IHVKLog* log, const std::string& database, int rounds, const std::string& floorFolder,
                                const std::string& floorAddress)
{
    PageFigures out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        out.failure = std::string("the database cannot be opened: ") + sqlite3_errmsg(db);
        sqlite3_close(db);
        return out;
    }
    sqlite3_busy_timeout(db, 5000);
    Centres centres;
    if (!centres.Open(floorFolder, floorAddress)) {
        sqlite3_close(db);
        out.failure = "the round trip's message centres did not connect";
        return out;
    }
    for (int i = 0; i < 20; ++i) {
        centres.RoundTrip();  // warm-up
    }
    // Each round takes one sample of everything: the first page and the far end as the Logs
    // page reads them (QueryLogs), the service's statement for each, and the round trip, in an
    // order that turns each round. A burst of noise then lands on the figure and its floor
    // alike instead of on one of them, and the medians of many rounds are what is compared.
    for (int round = 0; round < rounds && out.failure.empty(); ++round) {
        const bool tripFirst = round % 2 == 1;
        double trip = tripFirst ? centres.RoundTrip() : 0;
        for (bool farEnd : {false, true}) {
            const logsbench::QueryTimes times = logsbench::TimeQuery(log, db, QStringList(), farEnd, 1);
            if (!times.failure.empty()) {
                out.failure = (farEnd ? "the far end: " : "the first page: ") + times.failure;
                break;
            }
            (farEnd ? out.lastPage : out.firstPage).push_back(times.proxy.at(0));
            (farEnd ? out.lastStatement : out.firstStatement).push_back(times.statement.at(0));
        }
        if (!tripFirst) {
            trip = centres.RoundTrip();
        }
        if (trip < 0) {
            out.failure = "a round trip failed";
            break;
        }
        out.roundTrip.push_back(trip);
    }
    sqlite3_close(db);
    return out;
}

}  // namespace consolebench
