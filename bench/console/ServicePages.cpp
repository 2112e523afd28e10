#include "ServicePages.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "KstString.h"
#include "LogPage.h"
#include "MsgCenter.h"
#include "interfaces/IHVKLog.h"

namespace consolebench {

namespace {

using Clock = std::chrono::steady_clock;
using logsbench::StatementPage;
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
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, logsbench::kLogPageStatement, -1, &statement, nullptr) != SQLITE_OK) {
        out.failure = std::string("the page statement cannot run: ") + sqlite3_errmsg(db);
        sqlite3_close(db);
        return out;
    }
    sqlite3_busy_timeout(db, 5000);
    std::vector<_tagHVK_LOG_ITEM> items(kPage), direct(kPage);

    // The first page, again and again, each beside the statement at its cursor.
    for (int i = 0; i < rounds && out.failure.empty(); ++i) {
        uint64_t handle = 0;
        uint32_t count = kPage;
        auto t0 = Clock::now();
        const RESULT64 r = log->GetFirstLogs(&handle, items.data(), &count, nullptr);
        out.firstPage.push_back(Ms(Clock::now() - t0));
        log->EndGet(handle);
        t0 = Clock::now();
        StatementPage(statement, 0, direct.data());
        out.firstStatement.push_back(Ms(Clock::now() - t0));
        if (r != 0 || count == 0) {
            out.failure = "the first page failed";
        }
    }
    // One walk to the end; the last pages are timed, each beside the statement.
    std::vector<double> walk, walkStatement;
    uint64_t handle = 0;
    uint32_t count = kPage;
    int64_t after = 0;
    for (bool first = true; out.failure.empty(); first = false) {
        count = kPage;
        auto t0 = Clock::now();
        const RESULT64 r = first ? log->GetFirstLogs(&handle, items.data(), &count, nullptr)
                                 : log->GetNextLogs(handle, items.data(), &count);
        const double page = Ms(Clock::now() - t0);
        if (r != 0) {
            out.failure = "a page of the walk failed";
            break;
        }
        if (count < kPage) {
            break;  // the end: a short or empty page
        }
        t0 = Clock::now();
        StatementPage(statement, after, direct.data());
        walkStatement.push_back(Ms(Clock::now() - t0));
        walk.push_back(page);
        after = static_cast<int64_t>(items[count - 1].u64LogId);
    }
    log->EndGet(handle);
    const size_t keep = std::min(walk.size(), static_cast<size_t>(rounds));
    out.lastPage.assign(walk.end() - keep, walk.end());
    out.lastStatement.assign(walkStatement.end() - keep, walkStatement.end());
    sqlite3_finalize(statement);
    sqlite3_close(db);

    Centres centres;
    if (!centres.Open(floorFolder, floorAddress)) {
        out.failure = "the round trip's message centres did not connect";
        return out;
    }
    for (int i = 0; i < 20; ++i) {
        centres.RoundTrip();  // warm-up
    }
    for (int i = 0; i < std::max(rounds, 25); ++i) {
        const double ms = centres.RoundTrip();
        if (ms < 0) {
            out.failure = "a round trip failed";
            break;
        }
        out.roundTrip.push_back(ms);
    }
    return out;
}

}  // namespace consolebench
