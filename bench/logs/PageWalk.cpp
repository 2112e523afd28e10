/*
 * Times the log proxy against the bare page statement. WalkAndCompare logs in through Console,
 * then reads the log page by page both ways from the same cursor, checks that the two agree, and
 * keeps the times of the pages near three depths. It then times calls that bring back no rows, to
 * separate the transport from the query, and prints the medians with the verdict on the goal.
 * CompareQueries takes over for the page's own queries. With exportsOnly set, only the login and
 * WalkExports run.
 */
#include "PageWalk.h"

#include "LogPage.h"
#include "QueryCases.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "KstString.h"
#include "ModuleBinding.h"
#include "interfaces/IHVKLog.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IUINodeMgr.h"

namespace logsbench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kPage = kLogPage;

// Takes a copy because it sorts. An even number of values gives the mean of the middle two, so 4,
// 1, 3, 2 yields 2.5; no values yield 0.
double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The console: message centre, facade logged in, log proxy.
class Console {
public:
    // Open can stop at any step, so each pointer is tested. The log proxy goes first, as it was
    // made on the message centre; the facade logs out before it is shut down, and the centre stops
    // only after that.
    ~Console()
    {
        if (log) static_cast<IOVObject*>(log)->Release();
        if (mgr) {
            if (loggedIn) mgr->Logout();
            mgr->UnInit();
            mgr->Release();
        }
        if (centre) {
            centre->Stop();
            centre->Release();
        }
        if (builder) builder->Release();
        if (init) init->Release();
    }

    // On failure, whatever was already obtained stays in the members for the destructor to
    // release; the caller only has to drop the object.
    bool Open(const WalkOptions& options, std::string& why)
    {
        init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
        if (init == nullptr || init->Init(u"bench_logs.ini") != 0) {
            why = "the message centre does not start";
            return false;
        }
        builder = init->GetNetBuilder();
        centre = builder ? builder->GetMsgCenter() : nullptr;
        mgr = static_cast<IUINodeMgr*>(LoadImp("NodeMgr.dll", "GetNodeMgrImp"));
        if (centre == nullptr || mgr == nullptr || mgr->Init(centre) != 0) {
            why = "NodeMgr.so's console does not start";
            return false;
        }
        const std::u16string password = Utf8ToUtf16(options.password);
        const RESULT64 r = mgr->Login(Utf8ToUtf16(options.server).c_str(), 0, u"admin", password.c_str());
        if (r != 0) {
            char code[32];
            std::snprintf(code, sizeof code, "0x%llx", static_cast<unsigned long long>(r));
            why = std::string("the login was refused, ") + code;
            return false;
        }
        // Set before the log proxy is loaded, so that a failure there still logs out.
        loggedIn = true;
        log = static_cast<IHVKLog*>(LoadImpWithArg(HVK_LOG_PROXY_MODULE, centre, "GetImp"));
        if (log == nullptr) {
            why = "HVKLogCUI.so gives no log proxy";
            return false;
        }
        return true;
    }

    // Null until Open obtains them; the destructor gives up one reference on each.
    IHVKInitImp* init = nullptr;
    INetBuilder* builder = nullptr;
    IMsgCenterImp* centre = nullptr;
    IUINodeMgr* mgr = nullptr;
    IHVKLog* log = nullptr;
    bool loggedIn = false;
};

// Page indexes count from 0 and lastPage is included. The two vectors gain one time in
// microseconds for each measured page in each round.
struct Depth {
    uint64_t row;            // the first row of the page named
    uint64_t firstPage, lastPage;  // the window of pages measured
    std::vector<double> proxy, statement;
};

}  // namespace

int WalkAndCompare(const WalkOptions& options)
{
    // Declared first, so each return below logs out and releases the proxy.
    Console console;
    std::string why;
    if (!console.Open(options, why)) {
        std::fprintf(stderr, "bench_logs: %s\n", why.c_str());
        return 1;
    }
    if (options.exportsOnly) {
        for (int round = 0; round < options.rounds; ++round) {
            if (WalkExports(console.log, options.database) != 0) {
                return 1;
            }
        }
        return 0;
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* page = nullptr;
    // Opened read-only, since the service is working on the same file.
    if (sqlite3_open_v2(options.database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, kLogPageStatement, -1, &page, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bench_logs: the statement cannot run on %s: %s\n", options.database.c_str(),
                     sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    // Waits up to five seconds for a lock held by the service instead of failing at once.
    sqlite3_busy_timeout(db, 5000);

    // Rounded up, so that a last page with fewer records counts: 1,050 entries make 11 pages.
    const uint64_t pages = (options.rows + kPage - 1) / kPage;
    const uint64_t window = static_cast<uint64_t>(std::max(1, options.window));
    std::vector<Depth> depths;
    for (uint64_t row : {uint64_t(0), options.rows / 2, options.rows >= kPage ? options.rows - kPage : 0}) {
        const uint64_t named = row / kPage;
        // Centres the window on the named page; the test keeps the unsigned subtraction from
        // wrapping below page 0. With 1,000,000 entries and a window of 25, row 500,000 is page
        // 5000 and the window is 4988 to 5012.
        uint64_t first = named >= (window - 1) / 2 ? named - (window - 1) / 2 : 0;
        // Moves a window that runs past the end back inside: page 9999 of 10,000 would start at
        // 9987, and starts at 9975 instead. A log shorter than the window is measured whole.
        if (first + window > pages) first = pages > window ? pages - window : 0;
        depths.push_back(Depth{row, first, std::min(pages, first + window) - 1, {}, {}});
    }

    std::vector<_tagHVK_LOG_ITEM> viaProxy(kPage), direct(kPage);
    double walkSeconds = 0;
    int status = 0;
    for (int round = 0; round < options.rounds && status == 0; ++round) {
        uint64_t handle = 0;
        int64_t after = 0;
        const auto walkStart = Clock::now();
        for (uint64_t index = 0;; ++index) {
            // Carries the room for records into the call and the number of records out, so it is
            // set anew for each page.
            uint32_t count = kPage, directCount = 0;
            RESULT64 r = 0;
            Clock::duration proxyTime{}, statementTime{};
            auto viaTheProxy = [&] {
                const auto t0 = Clock::now();
                // The first call opens the enumeration and yields the handle that the later ones
                // continue; a null filter asks for the whole log.
                r = index == 0 ? console.log->GetFirstLogs(&handle, viaProxy.data(), &count, nullptr)
                               : console.log->GetNextLogs(handle, viaProxy.data(), &count);
                proxyTime = Clock::now() - t0;
            };
            auto byStatement = [&] {
                const auto t0 = Clock::now();
                directCount = StatementPage(page, after, direct.data());
                statementTime = Clock::now() - t0;
            };
            // Each goes first on every other page, so neither always finds the other's cache.
            if ((index + round) % 2 == 0) {
                // Adding the round swaps the order between rounds: page 7 starts with the
                // statement in round 0 and with the proxy in round 1.
                viaTheProxy();
                byStatement();
            } else {
                byStatement();
                viaTheProxy();
            }
            if (r != 0) {
                std::fprintf(stderr, "bench_logs: page %llu through the proxy failed, 0x%llx\n",
                             static_cast<unsigned long long>(index), static_cast<unsigned long long>(r));
                status = 1;
                break;
            }
            // Compares the first id and every byte of the last record, which works only if unused
            // text units are zero on both sides. The test for count > 0 keeps count - 1 from
            // wrapping on an empty page.
            if (count != directCount ||
                (count > 0 && (viaProxy[0].u64LogId != direct[0].u64LogId ||
                               std::memcmp(&viaProxy[count - 1], &direct[count - 1], sizeof direct[0]) != 0))) {
                std::fprintf(stderr, "bench_logs: page %llu differs between the proxy and the statement\n",
                             static_cast<unsigned long long>(index));
                status = 1;
                break;
            }
            // In a small log the windows overlap, and one page then counts for several depths.
            for (Depth& d : depths) {
                if (index >= d.firstPage && index <= d.lastPage) {
                    d.proxy.push_back(Micros(proxyTime));
                    d.statement.push_back(Micros(statementTime));
                }
            }
            // A page that is not full ends the walk. When the entries fill their pages exactly,
            // one more page with no records is read; its index lies past each window, so it is not
            // measured.
            if (count < kPage) break;
            // Ids need not be consecutive: the statement continues after the last id seen, just as
            // the proxy does by its handle.
            after = static_cast<int64_t>(viaProxy[count - 1].u64LogId);
        }
        // Also reached after a failed page, because the breaks above leave only the inner loop.
        console.log->EndGet(handle);
        walkSeconds += std::chrono::duration<double>(Clock::now() - walkStart).count();
    }
    if (status != 0) {
        sqlite3_finalize(page);
        sqlite3_close(db);
        return status;
    }

    // What the transport alone costs: a call that carries no page (the end of an
    // enumeration that does not exist), and a call whose page has no rows: its reply
    // still carries the room of all 100 records, 53 KB, so it is a page's transport
    // and call around a statement that finds nothing at once. Each comes after a run of
    // the statement, as the pages of the walk do, so that neither side finds the other
    // still busy from the call before.
    std::vector<double> bare, empty;
    _tagHVK_LOG_FILTER none;
    std::memset(&none, 0, sizeof none);
    none.u32Flags = HVK_LOG_FILTER_BY_ID;  // id 0: no entry has it
    for (int i = 0; i < 200; ++i) {
        // The rows are dropped and the time is not taken; the cursor moves on by 100 ids a turn,
        // from 0 to 19,900.
        StatementPage(page, static_cast<int64_t>(i) * kPage, direct.data());
        auto t0 = Clock::now();
        console.log->EndGet(~0ull);
        bare.push_back(Micros(Clock::now() - t0));
        uint64_t handle = 0;
        uint32_t count = kPage;
        StatementPage(page, static_cast<int64_t>(i) * kPage, direct.data());
        t0 = Clock::now();
        const RESULT64 r = console.log->GetFirstLogs(&handle, viaProxy.data(), &count, &none);
        empty.push_back(Micros(Clock::now() - t0));
        console.log->EndGet(handle);
        // Any record here would mean that the filter did not exclude everything, and the time
        // would not be that of an empty page.
        if (r != 0 || count != 0) {
            std::fprintf(stderr, "bench_logs: the empty page answered 0x%llx with %u entries\n",
                         static_cast<unsigned long long>(r), count);
            status = 1;
            break;
        }
    }
    sqlite3_finalize(page);
    sqlite3_close(db);
    if (status != 0) {
        return status;
    }
    const double emptyPage = Median(empty);

    std::printf("%llu entries, pages of %u, %d rounds, %llu pages around each depth\n",
                static_cast<unsigned long long>(options.rows), kPage, options.rounds,
                static_cast<unsigned long long>(window));
    std::printf("%10s %14s %16s %8s %14s\n", "depth", "proxy (us)", "statement (us)", "ratio", "empty page/st.");
    bool met = true, reachable = true;
    for (const Depth& d : depths) {
        const double proxy = Median(d.proxy), statement = Median(d.statement);
        const double ratio = statement > 0 ? proxy / statement : 0;
        // The lowest ratio the transport allows: an empty page of 300 us beside a statement of 120
        // us gives 2.5, so the goal is out of reach at that depth. A zero median gives 0 instead
        // of a division by zero.
        const double floor = statement > 0 ? emptyPage / statement : 0;
        met = met && ratio <= 2.0;
        reachable = reachable && floor <= 2.0;
        std::printf("%10llu %14.1f %16.1f %8.2f %14.2f\n", static_cast<unsigned long long>(d.row), proxy, statement,
                    ratio, floor);
    }
    std::printf("a call without a page (EndGet): %.1f us\n", Median(bare));
    std::printf("a call with an empty page (the same 53 KB reply, no rows): %.1f us\n", emptyPage);
    std::printf("one whole walk through the proxy: %.2f s (both sides measured)\n", walkSeconds / options.rounds);
    std::printf("goal, a ratio of at most 2 at every depth: %s\n",
                met ? "met" : reachable ? "missed" : "missed (an empty page alone takes more than twice the statement)");
    // CompareQueries gets the path, not the connection closed above, at least three rounds, and
    // the empty page's median in milliseconds: 300 us is passed as 0.3.
    std::fflush(stdout);
    // The pages and searches of the Logs page itself.
    return CompareQueries(console.log, options.database, std::max(options.rounds, 3), emptyPage / 1000);
}

}  // namespace logsbench
