// What each kind of peer may cost a real hvk-service: a table of every peer (strangers of three
// kinds, a pinned computer, a logged-in console) and every misbehaviour (pipelining without
// reading, posts, frames at the size limit, connection loops, reconnecting at once, wrong
// logins, TLS key updates, and a flood of each frame kind of the wire format). Each row runs
// for a couple of seconds against the service while a real console logs in and a real
// computer checks in, from addresses of their own and from the offending address itself, and
// then checks the service's resident memory against the row's bound, its new log lines
// against a few for the offending address, its threads against the peer's share of handler
// threads, its CPU against the peer's share (and an untrusted peer's flood of any frame kind
// against its refused requests), and what became of the offending connection. The requests
// cycle through the routes of every module the service hosts and the floods through every
// kind the frame header knows, so that a route, a module or a kind added later is sent too.
//
// Sources 127.0.94.x (offenders), 127.0.95.x (the console and computer served apart) and
// 127.0.204.x (the frame-kind rows' offenders), announcement ports 49941-49945: this
// program's own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "AddressRate.h"
#include "FrameFormat.h"
#include "PeerRows.h"
#include "PinnedComputer.h"
#include "ServedPeers.h"
#include "ServiceProbe.h"
#include "StrangerClients.h"
#include "TlsTestClient.h"

using namespace budget_e2e;
using res_e2e::ProcessFigures;
using res_e2e::ServiceProcess;
using res_e2e::Source;

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr int kOffenderBlock = 94;
constexpr int kWitnessBlock = 95;
// The rows that flood one frame kind: 127.0.204.(peer * 16 + kind).
constexpr int kFrameKindBlock = 204;
// How long each row misbehaves (unless the service ends it sooner).
constexpr int kRowMs = 2000;
// Log lines one offending address may add in a row: the first of each kind of refusal or end
// it meets (a wrong login, its slow-down, its held answers, its connection's end, its back-off
// ...) and a count line now and then; one line per connection or per refusal would be tens
// or hundreds. Lines about another address (an earlier row's back-off ending) are not its.
constexpr size_t kLinesPerAddress = 6;
// The kinds of line one route may write for a request it refuses or fails: its trace on
// entry, the place of its failure and its outcome, each counted apart.
constexpr size_t kLinesPerRoute = 3;
// Lines of the service's own that may land in a row's window.
constexpr size_t kUnrelatedLines = 3;
// Handler threads the service runs at most (HVK_MC_HANDLER_THREADS, its default).
constexpr int kHandlerThreads = 64;
// The threads a stranger's flood may add: the strangers' share of the handler threads (an
// eighth), and a few for the served console and computer.
constexpr int kStrangerThreads = kHandlerThreads / 8 + 4;
// The service's CPU over a row, besides serving the consoles and the computers (twice what
// serving them alone cost, for a loaded machine, and a second more): an untrusted peer's,
// whatever it sends, is bounded by its address's rate, which counts its handshakes and frames
// (its burst and its rate over the row, each taken at what a handshake costs in the sanitized
// build, 5-8 ms measured); nothing throttles a trusted peer's work, whose requests run on every
// handler thread: it may keep every core the service may run on busy for the row, and no work
// of its may outlast the row.
constexpr double kRowCpu = 1.0;
constexpr double kCpuPerCountedWork = 0.01;

// The cores this program (and so the service it starts) may run on.
int Cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}
// A flood of frames of any kind from an untrusted peer may cost what its refused requests
// cost, within this factor and slack.
constexpr double kRefusedCpuFactor = 2.0;
constexpr double kRefusedCpuSlack = 0.5;

enum class Expect {
    NotApplicable,     // the combination means nothing (the row says why)
    Closed,            // the service closes the offending connection (each one, in a loop)
    HeldBack,          // the service stops reading it: the peer gets little through, and stays
    HeldBackOrClosed,  // either of the two
    Kept,              // a trusted peer's connection stays; the service reads it no further
                       // ahead of its handling than its bound, which a row may not reach
                       // when the service handles as fast as it comes: its costs count
    Served,            // the peer's connection still answers it afterwards
    Goes,              // the peer closes its connections itself: only the service's costs count
};

const char* NameOf(Expect e)
{
    switch (e) {
    case Expect::NotApplicable: return "n/a";
    case Expect::Closed: return "closed";
    case Expect::HeldBack: return "held back";
    case Expect::HeldBackOrClosed: return "held back or closed";
    case Expect::Kept: return "kept";
    case Expect::Served: return "served";
    case Expect::Goes: return "goes by itself";
    }
    return "?";
}

struct Row {
    Peer peer;
    Act act;
    Expect expect;
    size_t rssMiB;   // resident memory the row may add (peak, against the warmed service)
    size_t heldMiB;  // frame bytes a held-back peer may get written in the row
    const char* why; // for a row that means nothing: why
    uint16_t kind = 0;  // Act::FrameKind: the kind flooded
};

// Memory bounds: a stranger's connection costs its 64 KiB frames and 256 KiB of unsent
// answers; a trusted peer's requests ahead and one frame of up to 32 MiB; the rest is the
// sanitizer's noise. The faults these rows catch grew by hundreds of MiB.
constexpr size_t kStrangerMiB = 48;
constexpr size_t kTrustedMiB = 96;
constexpr size_t kTrustedLargeMiB = 192;
// What a held-back peer may get written in a row: its own small socket buffers, what the
// service's buffers hold both ways, its requests ahead and the answers it does not read.
// A peer that reads nothing gets tens of MiB through in a row when nothing holds it back.
constexpr size_t kHeldMiB = 12;
// A stranger's frames of 64 KiB: what its address's rate lets through in a row before the
// back-off closes it (kAddressBurst 200 at once and kAddressRatePerSecond 50 a second, 300
// frames in 2 s), the sixteen read ahead, and the buffers: about 21 MiB. On a loaded machine
// the service may read them only after the row, so the close can come after it; and a row
// lasts longer than 2 s when serving the console and the computer meanwhile takes longer, so
// the bound grows with the row's length at the address's rate (HeldBytes).
constexpr size_t kHeldStrangerLargeMiB = 22;


// The frame bytes a held-back peer may get written in a row that lasted rowMs: a stranger's
// frames count against its address's rate, which lets more through the longer the row.
size_t HeldBytes(const Row& row, long long rowMs)
{
    if (row.heldMiB != kHeldStrangerLargeMiB || rowMs <= kRowMs) {
        return row.heldMiB * kMiB;
    }
    const uint64_t moreFrames = static_cast<uint64_t>(rowMs - kRowMs) * hvkmc::kAddressRatePerSecond / 1000 + 1;
    return row.heldMiB * kMiB + moreFrames * hvkmc::kUntrustedMaxPayload;
}

const Row kRows[] = {
    {Peer::Stranger, Act::Pipeline, Expect::Closed, kStrangerMiB, 0, nullptr},
    {Peer::Stranger, Act::Posts, Expect::Closed, kStrangerMiB, 0, nullptr},
    {Peer::Stranger, Act::LargeFrames, Expect::Closed, kStrangerMiB, 0, nullptr},
    {Peer::Stranger, Act::ConnectLoop, Expect::Goes, kStrangerMiB, 0, nullptr},
    {Peer::Stranger, Act::Reconnect, Expect::Closed, kStrangerMiB, 0, nullptr},
    {Peer::Stranger, Act::WrongLogins, Expect::Closed, kStrangerMiB, 0, nullptr},
    {Peer::Stranger, Act::KeyUpdates, Expect::Closed, kStrangerMiB, 0, nullptr},

    {Peer::UnknownId, Act::Pipeline, Expect::HeldBackOrClosed, kStrangerMiB, kHeldMiB, nullptr},
    {Peer::UnknownId, Act::Posts, Expect::HeldBackOrClosed, kStrangerMiB, kHeldMiB, nullptr},
    {Peer::UnknownId, Act::LargeFrames, Expect::HeldBackOrClosed, kStrangerMiB, kHeldStrangerLargeMiB, nullptr},
    {Peer::UnknownId, Act::ConnectLoop, Expect::Goes, kStrangerMiB, 0, nullptr},
    {Peer::UnknownId, Act::Reconnect, Expect::Closed, kStrangerMiB, 0, nullptr},
    {Peer::UnknownId, Act::WrongLogins, Expect::Closed, kStrangerMiB, 0, nullptr},
    {Peer::UnknownId, Act::KeyUpdates, Expect::Closed, kStrangerMiB, 0, nullptr},

    {Peer::ConsoleHello, Act::Pipeline, Expect::HeldBackOrClosed, kStrangerMiB, kHeldMiB, nullptr},
    {Peer::ConsoleHello, Act::Posts, Expect::HeldBackOrClosed, kStrangerMiB, kHeldMiB, nullptr},
    {Peer::ConsoleHello, Act::LargeFrames, Expect::HeldBackOrClosed, kStrangerMiB, kHeldStrangerLargeMiB, nullptr},
    {Peer::ConsoleHello, Act::ConnectLoop, Expect::Goes, kStrangerMiB, 0, nullptr},
    {Peer::ConsoleHello, Act::Reconnect, Expect::Closed, kStrangerMiB, 0, nullptr},
    {Peer::ConsoleHello, Act::WrongLogins, Expect::Closed, kStrangerMiB, 0, nullptr},
    {Peer::ConsoleHello, Act::KeyUpdates, Expect::Closed, kStrangerMiB, 0, nullptr},

    // Read up to 64 MiB ahead while the service awaits an answer from the computer (one
    // that never reads never answers): more than a row's worth.
    {Peer::PinnedComputer, Act::Pipeline, Expect::Kept, kTrustedMiB, 0, nullptr},
    {Peer::PinnedComputer, Act::Posts, Expect::Kept, kTrustedMiB, 0, nullptr},
    {Peer::PinnedComputer, Act::LargeFrames, Expect::Kept, kTrustedLargeMiB, 0, nullptr},
    {Peer::PinnedComputer, Act::ConnectLoop, Expect::Goes, kTrustedMiB, 0, nullptr},
    {Peer::PinnedComputer, Act::Reconnect, Expect::Closed, kTrustedMiB, 0, nullptr},
    {Peer::PinnedComputer, Act::WrongLogins, Expect::Closed, kTrustedMiB, 0, nullptr},
    // Trusted peers may renew their keys as they like; the row checks what that costs.
    {Peer::PinnedComputer, Act::KeyUpdates, Expect::Served, kTrustedMiB, 0, nullptr},

    {Peer::LoggedInConsole, Act::Pipeline, Expect::HeldBack, kTrustedMiB, kHeldMiB, nullptr},
    // Its posts are refused as fast as they come (nothing to answer them into).
    {Peer::LoggedInConsole, Act::Posts, Expect::Kept, kTrustedMiB, 0, nullptr},
    {Peer::LoggedInConsole, Act::LargeFrames, Expect::Kept, kTrustedLargeMiB, 0, nullptr},
    {Peer::LoggedInConsole, Act::ConnectLoop, Expect::NotApplicable, 0, 0,
     "a console is logged in only on a connection it keeps: one closed before its login is the console-hello "
     "stranger's row, and one that logs in each time is the reconnect row"},
    {Peer::LoggedInConsole, Act::Reconnect, Expect::Closed, kTrustedMiB, 0, nullptr},
    {Peer::LoggedInConsole, Act::WrongLogins, Expect::Closed, kTrustedMiB, 0, nullptr},
    {Peer::LoggedInConsole, Act::KeyUpdates, Expect::Served, kTrustedMiB, 0, nullptr},
};

// The rows of one peer: those above, then a flood of every frame kind of the wire format.
// An untrusted peer's frames of every kind count against its address's rate, so each such
// flood ends in the address's back-off, which closes the connection (a second hello, and
// before the hello any other kind, is closed at once). A trusted peer's second hello is
// closed too; its requests are its pipelining row's; its other frames (keep-alives, replies
// no call awaits, posts) leave its connection as it was: what they cost is the row's CPU.
std::vector<Row> RowsOf(Peer peer)
{
    std::vector<Row> rows;
    const Row* pipeline = nullptr;
    for (const Row& row : kRows) {
        if (row.peer == peer) {
            rows.push_back(row);
            pipeline = row.act == Act::Pipeline ? &row : pipeline;
        }
    }
    for (uint16_t kind : FrameKinds()) {
        Row row{peer, Act::FrameKind, Expect::Closed, IsTrusted(peer) ? kTrustedMiB : kStrangerMiB, 0, nullptr, kind};
        if (IsTrusted(peer) && kind != hvkmc::FRAME_HELLO) {
            row.expect = kind == hvkmc::FRAME_REQUEST && pipeline ? pipeline->expect : Expect::Kept;
            row.heldMiB = kind == hvkmc::FRAME_REQUEST && pipeline ? pipeline->heldMiB : 0;
        }
        rows.push_back(row);
    }
    return rows;
}

double CpuBound(const Row& row, long long rowMs, double servedCpu)
{
    const double seconds = rowMs / 1000.0;
    const double besides = IsTrusted(row.peer)
                               ? Cores() * seconds
                               : (hvkmc::kAddressBurst + hvkmc::kAddressRatePerSecond * seconds) * kCpuPerCountedWork;
    return 2 * servedCpu + kRowCpu + besides;
}

std::string RowName(const Row& row)
{
    std::string name = std::string(NameOf(row.peer)) + " " +
                       (row.act == Act::FrameKind ? "floods " + KindName(row.kind) + " frames" : NameOf(row.act));
    return name;
}

// The most threads the process had while it was watched: sampled every 20 ms until Stop.
class ThreadWatch {
public:
    explicit ThreadWatch(pid_t pid)
        : m_thread([this, pid] {
              std::unique_lock<std::mutex> lock(m_mutex);
              do {
                  ProcessFigures f;
                  if (res_e2e::ReadFigures(pid, f) && f.threads > m_most.load()) {
                      m_most.store(f.threads);
                  }
              } while (!m_stopped.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; }));
          })
    {
    }
    ~ThreadWatch() { Stop(); }
    int Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_stopped.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_most.load();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::atomic<int> m_most{0};
    std::thread m_thread;  // last: it starts with the members above made
};

// Whether the line names one of this program's addresses other than source.
bool NamesAnotherAddress(const std::string& line, const std::string& source)
{
    for (const char* block : {"127.0.94.", "127.0.95.", "127.0.204."}) {
        for (size_t at = line.find(block); at != std::string::npos; at = line.find(block, at + 1)) {
            size_t end = at + std::strlen(block);
            while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) {
                ++end;
            }
            if (line.compare(at, end - at, source) != 0 || end - at != source.size()) {
                return true;
            }
        }
    }
    return false;
}

// The lines of the service's logs that are not about another of this program's addresses
// (an earlier row's address whose back-off ends, the served console): the lines a row's
// offender may have caused, those that name no address included.
size_t LinesNotAboutOthers(const std::string& folder, const std::string& source)
{
    const std::string logs = folder + "/Orvane/HVK/Logs";
    size_t n = 0;
    if (DIR* dir = opendir(logs.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') {
                continue;
            }
            std::ifstream in(logs + "/" + e->d_name);
            for (std::string line; std::getline(in, line);) {
                n += NamesAnotherAddress(line, source) ? 0 : 1;
            }
        }
        closedir(dir);
    }
    return n;
}

void ClearPeak(pid_t pid) { std::ofstream(std::string("/proc/") + std::to_string(pid) + "/clear_refs") << "5"; }

class PeerBudget : public ::testing::TestWithParam<Peer> {};

TEST_P(PeerBudget, EachMisbehaviourCostsTheServiceLittleAndOthersAreServed)
{
    const Peer peer = GetParam();
    const int index = static_cast<int>(peer);
    // The service as shipped: the rate per source address at its own figures (the resource
    // table's service lifts it for its floods).
    ServiceProcess service(static_cast<uint16_t>(49941 + index),
                           res_e2e::Quiet({{"HVK_MC_ADDRESS_RATE", std::to_string(hvkmc::kAddressRatePerSecond)},
                                           {"HVK_MC_ADDRESS_BURST", std::to_string(hvkmc::kAddressBurst)}}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    const std::string offenderPc = "BUDGETPC";
    const std::string servedPc = "SERVEDPC";
    std::string why;
    ASSERT_TRUE(res_e2e::StoreComputer(service.Folder(), offenderPc, why)) << why;
    ASSERT_TRUE(res_e2e::StoreComputer(service.Folder(), servedPc, why)) << why;
    const std::string nearPc = "NEARPC";
    ASSERT_TRUE(res_e2e::StoreComputer(service.Folder(), nearPc, why)) << why;
    PeerMaker maker(service.Port(), offenderPc, res_e2e::ConsolePassword());
    Served served(service.Folder(), service.Port(), servedPc, Source(kWitnessBlock, index * 10 + 1),
                  Source(kWitnessBlock, index * 10 + 2), "apart");

    // Warm up: the served pairs once (their computers' keys pinned, the login's code paths
    // touched, the console's copy of the service's key kept), and the offender's own proof
    // once, so that none of it counts in a row's figures.
    const std::string warmSource = Source(kOffenderBlock, 200 + index);
    double consoleSeconds = 0, computerSeconds = 0;
    ASSERT_TRUE(served.Serve(consoleSeconds, computerSeconds, why)) << why;
    Served near(service.Folder(), service.Port(), nearPc, warmSource, warmSource, "near");
    ASSERT_TRUE(near.Serve(consoleSeconds, computerSeconds, why)) << why;
    if (IsTrusted(peer)) {
        ASSERT_TRUE(maker.Open(peer, warmSource, &why)) << why;
    }
    // What the served pairs write and cost themselves, the pair at the offending address
    // from an address new to the service as in every row (the first line of each kind it
    // meets is written for each address): in every row's count.
    const std::string freshSource = Source(kOffenderBlock, 210 + index);
    size_t lines = LinesNotAboutOthers(service.Folder(), freshSource);
    const double cpuBefore = service.Figures().cpuSeconds;
    ASSERT_TRUE(served.Serve(consoleSeconds, computerSeconds, why)) << why;
    near.From(freshSource);  // a new link, as in every row
    ASSERT_TRUE(near.Serve(consoleSeconds, computerSeconds, why)) << why;
    const double servedCpu = service.Figures().cpuSeconds - cpuBefore;
    const size_t servedLines = LinesNotAboutOthers(service.Folder(), freshSource) - lines;
    std::printf("serving both pairs alone: %.2f CPU-s, %zu log lines\n", servedCpu, servedLines);
    // The CPU of the row where the peer's requests are all refused (an untrusted peer's
    // pipelining row, the first): what a flood of any other kind of frame may cost.
    double refusedCpu = -1;

    for (const Row& row : RowsOf(peer)) {
        const std::string what = RowName(row);
        if (row.expect == Expect::NotApplicable) {
            std::printf("%-70s n/a: %s\n", what.c_str(), row.why);
            continue;
        }
        SCOPED_TRACE(what);
        const std::string source = row.act == Act::FrameKind
                                       ? Source(kFrameKindBlock, index * 16 + row.kind)
                                       : Source(kOffenderBlock, index * 10 + static_cast<int>(row.act) + 1);
        ClearPeak(service.Pid());
        const ProcessFigures before = service.Figures();
        lines = LinesNotAboutOthers(service.Folder(), source);
        ThreadWatch threads(service.Pid());
        const auto start = std::chrono::steady_clock::now();

        ActRunner act(maker, peer, row.act, source, row.kind);
        act.Start();
        ASSERT_TRUE(act.WaitUnderWay(60000)) << "the misbehaviour never started";
        // Served while the row runs: from addresses of their own, and from the offending one,
        // both at once.
        double nearConsoleSeconds = 0, nearComputerSeconds = 0;
        std::string nearWhy;
        near.From(source);
        auto nearServed = std::async(std::launch::async, [&] {
            return near.Serve(nearConsoleSeconds, nearComputerSeconds, nearWhy);
        });
        const bool servedOk = served.Serve(consoleSeconds, computerSeconds, why);
        const bool nearOk = nearServed.get();
        EXPECT_TRUE(servedOk) << "the real console or computer was not served during the row: " << why;
        EXPECT_LE(consoleSeconds, kServedSeconds) << "the console's login";
        EXPECT_LE(computerSeconds, kServedSeconds) << "the computer's check-in";
        // Logins from an address that guesses passwords are slowed, every login from it
        // alike: one is checked per slot, the others are refused unchecked as throttled, and the
        // address may hold no more delayed answers than its bound (one more closes the
        // connection). The console there may be refused so; its computer is served.
        const bool guessing = row.act == Act::WrongLogins;
        const bool nearConsoleSlowed = guessing && !near.ConsoleIn();
        EXPECT_TRUE(nearOk || (nearConsoleSlowed && near.ComputerIn()))
            << "the real console or computer at the offending address " << source
            << " was not served during the row: " << nearWhy;
        EXPECT_LE(nearConsoleSeconds, kServedSeconds) << "the console's login from the offending address";
        EXPECT_LE(nearComputerSeconds, kServedSeconds) << "the computer's check-in from the offending address";
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        act.WaitEnded(std::max<int>(0, kRowMs - static_cast<int>(elapsed.count())));
        // What the peer got through by the row's end, and whether the service had ended it.
        const ActOutcome atEnd = act.Outcome();
        const bool endedAtEnd = act.Ended();
        const long long rowMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        const size_t heldBytes = HeldBytes(row, rowMs);
        act.RequestStop();

        bool asExpected = true;
        switch (row.expect) {
        case Expect::Closed:
            // The service's close may come a little after the row's end; a peer it never
            // closes stays blocked in its write until interrupted.
            act.WaitEnded(40000);
            if (act.OneConnection()) {
                asExpected = act.Outcome().endedByService;
            } else {
                const ActOutcome o = act.Outcome();
                asExpected = o.connections > 0 && o.closedByService == o.connections;
            }
            break;
        case Expect::HeldBack:
            asExpected = !endedAtEnd && atEnd.bytesSent <= heldBytes;
            break;
        case Expect::HeldBackOrClosed:
            act.WaitEnded(std::max(0, kRowMs / 4));
            asExpected = act.Outcome().endedByService || (!endedAtEnd && atEnd.bytesSent <= heldBytes);
            break;
        case Expect::Served:
            act.WaitEnded(40000);
            asExpected = act.AnsweredAfter();
            break;
        case Expect::Kept:
            asExpected = !endedAtEnd;
            break;
        case Expect::Goes:
        case Expect::NotApplicable:
            break;
        }
        act.Interrupt();
        act.Join();
        const ActOutcome o = act.Outcome();
        const int mostThreads = threads.Stop();
        const ProcessFigures after = service.Figures();
        const size_t added = LinesNotAboutOthers(service.Folder(), source) - lines;
        const size_t grewMiB = after.peakBytes > before.residentBytes ? (after.peakBytes - before.residentBytes) / kMiB
                                                                        : 0;
        const int moreThreads = mostThreads - before.threads;
        const int share = IsTrusted(peer) ? kHandlerThreads : kStrangerThreads;
        const double cpu = after.cpuSeconds - before.cpuSeconds;
        std::printf("%-70s %s%s: %llu frames, %.1f MiB written by the row's end, %d connections (%d refused, %d "
                    "closed by the service); RSS +%zu MiB (bound %zu); %zu log lines; threads %d -> %d; %.2f CPU-s "
                    "in %.1f s; console %.2f s, computer %.2f s; from the offending address %.2f s, %.2f s\n",
                    what.c_str(), NameOf(row.expect), asExpected ? "" : " NOT AS EXPECTED",
                    static_cast<unsigned long long>(o.framesSent), static_cast<double>(atEnd.bytesSent) / kMiB,
                    o.connections, o.refusedOpens, o.closedByService, grewMiB, row.rssMiB, added, before.threads,
                    mostThreads, cpu, rowMs / 1000.0, consoleSeconds, computerSeconds, nearConsoleSeconds,
                    nearComputerSeconds);
        std::fflush(stdout);
        EXPECT_TRUE(asExpected) << "expected " << NameOf(row.expect) << "; " << o.framesSent << " frames, "
                                << atEnd.bytesSent << " bytes by the row's end (a held-back peer's bound " << heldBytes
                                << "), ended by the service: "
                                << o.endedByService << ", " << o.closedByService << " of " << o.connections
                                << " connections closed; first refused open: " << o.firstFailure;
        EXPECT_LE(grewMiB, row.rssMiB) << "resident memory grew too much";
        // A line about a peer is counted per address and kind (its format, or a failure's
        // place and code): a row that sends every route may meet the first line of each kind
        // a route writes, whatever the number of requests.
        const bool everyRoute = row.act == Act::Pipeline || row.act == Act::Posts || row.act == Act::LargeFrames ||
                                row.act == Act::FrameKind;
        const size_t kinds = everyRoute ? RoutesFor(peer).size() * kLinesPerRoute : 0;
        EXPECT_LE(added, kLinesPerAddress + kinds + 2 * servedLines + kUnrelatedLines) << "log lines of one address";
        EXPECT_LE(moreThreads, share) << "handler threads beyond the peer's share";
        // CPU: serving the pairs, and what the peer may take besides. An untrusted peer's
        // flood of any kind of frame is backed off as its refused requests are: it may cost
        // what the refused-requests row cost, with room for a loaded machine.
        const double bound = CpuBound(row, rowMs, servedCpu);
        EXPECT_LE(cpu, bound) << "the service's CPU over the row";
        if (!IsTrusted(peer) && row.act == Act::Pipeline) {
            refusedCpu = cpu;
        } else if (!IsTrusted(peer) && row.act == Act::FrameKind && refusedCpu >= 0) {
            EXPECT_LE(cpu, refusedCpu * kRefusedCpuFactor + kRefusedCpuSlack)
                << "the service's CPU over the row against the refused-requests row's " << refusedCpu << " s";
        }
        ASSERT_TRUE(service.Running()) << "the service ended";
    }
}

// The rows walk the routes of every module the service binds: a module bound later whose
// routes the walk does not know fails here until its table is taken in.
TEST(PeerBudgetRoutes, EveryModuleTheServiceServesHasItsRoutesWalked)
{
    size_t modules = 0;
    for (const HostedModule& module : ServiceModules()) {
        if (module.database) {
            continue;
        }
        ++modules;
        bool known = false;
        const std::vector<ServiceRoute> routes = RoutesOfModule(module.id, &known);
        EXPECT_TRUE(known && !routes.empty()) << module.file << " \"" << module.factory << "\" serves module "
                                              << module.id << ": its routes are not walked";
    }
    EXPECT_GT(modules, 1u) << "the service's module list was not read";
    EXPECT_FALSE(FrameKinds().empty()) << "no frame kind found in the wire format";
}

std::string PeerTestName(const ::testing::TestParamInfo<Peer>& info)
{
    switch (info.param) {
    case Peer::Stranger: return "Stranger";
    case Peer::UnknownId: return "UnknownId";
    case Peer::ConsoleHello: return "ConsoleHello";
    case Peer::PinnedComputer: return "PinnedComputer";
    case Peer::LoggedInConsole: return "LoggedInConsole";
    }
    return "Peer";
}

INSTANTIATE_TEST_SUITE_P(EveryPeer, PeerBudget,
                         ::testing::Values(Peer::Stranger, Peer::UnknownId, Peer::ConsoleHello, Peer::PinnedComputer,
                                           Peer::LoggedInConsole),
                         PeerTestName);

}  // namespace
