// A stranger that sends requests and never reads their answers, against a real hvk-service:
// what the unsent answers may cost the service, and what its log says of them; and peers of
// every kind (a pinned computer, a logged-in console, a stranger) that send faster than the
// service handles their messages: what they may have read and waiting. Figures come from
// /proc and from the service's own log folder.
//
// Sources 127.0.175.x, 127.0.91.x and 127.0.200.x, announcement ports 49981, 49991 and 20981:
// this program's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "FrameFormat.h"
#include "KstString.h"
#include "NodeMsg.h"
#include "PinnedComputer.h"
#include "ServiceProbe.h"
#include "StrangerClients.h"
#include "TlsTestClient.h"
#include "hvktest/Waiting.h"

using namespace res_e2e;
using hvkmc_test::FrameBytes;

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr int kBlock = 175;  // 127.0.175.x
const char* const kNotReading = "does not read its messages";

std::string ListGroupsWithoutLogin(uint64_t sequence)
{
    const std::u16string empty = u"{}";
    const std::string payload(reinterpret_cast<const char*>(empty.data()), empty.size() * 2);
    return FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_LIST_GROUPS, 4096, payload, sequence);
}

// Sends count requests in batches of a thousand, reading each batch's answers before the
// next goes: the number of answers read.
int SendAndRead(hvkmc_test::TlsTestClient& client, int count)
{
    int answered = 0;
    for (int sent = 0; sent < count;) {
        std::string batch;
        for (int i = 0; i < 1000; ++i) {
            batch += ListGroupsWithoutLogin(static_cast<uint64_t>(++sent));
        }
        if (!client.Send(batch)) {
            return answered;
        }
        for (int i = 0; i < 1000; ++i) {
            hvkmc::FrameHeader h;
            std::string answer;
            if (!ReadAnswer(client, h, answer, 60)) {
                return answered;
            }
            ++answered;
        }
    }
    return answered;
}

// A console that has not logged in pipelines 100,000 or more group-list calls (each refused) and
// reads nothing: the answers it leaves unread cost the service a few hundred KiB, not the
// hundreds of MiB they once could, the connection is closed, and the log says so once.
TEST(UnreadAnswers, AStrangerThatReadsNothingIsClosedOnceAndCostsLittleMemory)
{
    // Few handler threads, all of them started by the warm-up below: threads the flood
    // started would count in its figures.
    ServiceProcess service(49981, Quiet({{"HVK_MC_HANDLER_THREADS", "16"}}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    Strangers strangers;
    // The same calls from a stranger that reads its answers first: the handler threads they
    // start (and what each thread costs) are in the figures before the unread ones come.
    auto reading = strangers.Make();
    ASSERT_TRUE(Hello(*reading, service.Port(), "{manager}READING", Source(kBlock, 3).c_str()));
    ASSERT_EQ(SendAndRead(*reading, 20000), 20000);
    reading->Close();

    auto stranger = strangers.Make();
    ASSERT_TRUE(Hello(*stranger, service.Port(), "{manager}NOREAD01", Source(kBlock, 1).c_str()));

    // The peak is counted from here.
    std::ofstream(std::string("/proc/") + std::to_string(service.Pid()) + "/clear_refs") << "5";
    const ProcessFigures before = service.Figures();
    // Past 100,000 if need be: the answers must outgrow what the kernel's socket buffers hold
    // on loopback (several MiB once small answers share TLS records), or the stranger would
    // only ever meet the trust deadline.
    constexpr int kRequests = 400000;
    constexpr int kBatch = 1000;
    int sent = 0;
    while (sent < kRequests) {
        std::string batch;
        for (int i = 0; i < kBatch; ++i) {
            batch += ListGroupsWithoutLogin(static_cast<uint64_t>(++sent));
        }
        // Fails once the service has closed the connection.
        if (!stranger->Send(batch)) {
            break;
        }
    }
    const ProcessFigures during = service.Figures();
    // Reading now only finds the end: the service has closed (or closes) the connection.
    EXPECT_TRUE(stranger->WaitClosedByPeer(120)) << "the connection stayed open";
    const ProcessFigures after = service.Figures();
    std::printf("%d requests sent, nothing read: RSS %zu -> %zu -> %zu MiB (peak %zu MiB), threads %d -> %d, "
                "CPU %.2f s\n",
                sent, before.residentBytes / kMiB, during.residentBytes / kMiB, after.residentBytes / kMiB,
                after.peakBytes / kMiB, before.threads, after.threads, after.cpuSeconds - before.cpuSeconds);
    EXPECT_LT(after.peakBytes, before.residentBytes + 16 * kMiB);
    EXPECT_LT(after.residentBytes, before.residentBytes + 16 * kMiB);
    EXPECT_EQ(LogFileLines(service.Folder(), kNotReading), 1u);

    // The service still answers the next peer.
    auto next = strangers.Make();
    ASSERT_TRUE(Hello(*next, service.Port(), "{manager}NOREAD02", Source(kBlock, 2).c_str()));
    ASSERT_TRUE(next->Send(ListGroupsWithoutLogin(1)));
    hvkmc::FrameHeader h;
    std::string answer;
    ASSERT_TRUE(ReadAnswer(*next, h, answer, 60));
    EXPECT_EQ(h.kind, hvkmc::FRAME_REPLY);
    EXPECT_EQ(h.sequence, 1u);
    EXPECT_EQ(LogFileLines(service.Folder(), kNotReading), 1u);
    EXPECT_TRUE(service.Running());
}

}  // namespace

namespace {

constexpr int kFlowBlock = 91;  // 127.0.91.x

enum class Sender { PinnedComputer, LoggedInConsole, UnknownComputer };

struct FlowRow {
    const char* what;
    Sender sender;
    uint16_t kind;  // FRAME_REQUEST or FRAME_POST
    uint32_t type;
    uint32_t room;
    int most;              // messages sent at most
    size_t growthMiB;      // what the service's memory may grow by
    bool readingStops;     // its writes stall: the service stops reading it
};

// Another computer, stored and checked in from source (its key pinned), to be served while a
// flood goes on; sequence: its next request's.
::testing::AssertionResult CheckedIn(const ServiceProcess& service, const Strangers& keys, const std::string& name,
                                     const std::string& source, std::unique_ptr<hvkmc_test::TlsTestClient>& client,
                                     uint64_t& sequence)
{
    std::string why;
    if (!StoreComputer(service.Folder(), name, why)) {
        return ::testing::AssertionFailure() << why;
    }
    client = keys.Make();
    if (!Hello(*client, service.Port(), name, source.c_str()) || !PinByCheckIn(*client, name, sequence++)) {
        return ::testing::AssertionFailure() << name << " did not check in";
    }
    return ::testing::AssertionSuccess();
}

// The peer's message of the row (small: a check-in or state report of about 160 bytes, an
// empty group list call).
std::string FlowPayload(const FlowRow& row, const std::string& name)
{
    if (row.type == NODEMSG_LIST_GROUPS) {
        const std::u16string empty = u"{}";
        return std::string(reinterpret_cast<const char*>(empty.data()), empty.size() * 2);
    }
    return ReportOfSize(name, 160);
}

}  // namespace

// Peers that send their messages faster than the service handles them, and read nothing: a
// pinned computer pipelining check-ins and a logged-in console pipelining group-list calls
// (trusted peers) have their reading stopped once a bound of them waits (so that their writes
// stall), and a stranger posting state reports as a computer nobody stored is read only as
// fast as its posts are handled. Neither grows the service's memory by much, and another
// computer's check-in is answered meanwhile.
TEST(UnreadAnswers, EveryPeerIsReadOnlyABoundAheadOfWhatIsHandled)
{
    const FlowRow rows[] = {
        {"a pinned computer's check-ins", Sender::PinnedComputer, hvkmc::FRAME_REQUEST, NODEMSG_CHECK_AUTH, 4096,
         1000000, 64, true},
        {"a logged-in console's group-list calls", Sender::LoggedInConsole, hvkmc::FRAME_REQUEST,
         NODEMSG_LIST_GROUPS, 4096, 1000000, 64, true},
        {"a stranger's state posts as a computer nobody stored", Sender::UnknownComputer, hvkmc::FRAME_POST,
         NODEMSG_HOST_STATE, 0, 2000000, 16, false},
    };
    // A flood ends after this long at the latest: long enough for an unbounded reader to
    // grow by hundreds of MiB, short enough for the suite.
    constexpr auto kFloodTime = std::chrono::seconds(10);
    constexpr int kBatch = 1000;
    constexpr int kStallMs = 3000;
    int source = 0;
    for (const FlowRow& row : rows) {
        SCOPED_TRACE(row.what);
        ServiceProcess service(49991, Quiet({{"HVK_MC_HANDLER_THREADS", "16"}}));
        ASSERT_TRUE(service.Started()) << service.Folder();
        Strangers keys;
        std::string why;

        // Another computer, checked in before the flood and again during it.
        const std::string otherName = "FLOWOTHER";
        std::unique_ptr<hvkmc_test::TlsTestClient> other;
        uint64_t otherSequence = 1;
        ASSERT_TRUE(CheckedIn(service, keys, otherName, Source(kFlowBlock, ++source), other, otherSequence));

        std::string name;
        auto peer = keys.Make();
        uint64_t sequence = 1;
        switch (row.sender) {
        case Sender::PinnedComputer:
            name = "FLOWPC";
            ASSERT_TRUE(StoreComputer(service.Folder(), name, why)) << why;
            ASSERT_TRUE(Hello(*peer, service.Port(), name, Source(kFlowBlock, ++source).c_str()));
            ASSERT_TRUE(PinByCheckIn(*peer, name, sequence++));
            break;
        case Sender::LoggedInConsole:
            name = "{manager}FLOWCONSOLE";
            ASSERT_TRUE(Hello(*peer, service.Port(), name, Source(kFlowBlock, ++source).c_str()));
            ASSERT_TRUE(LogIn(*peer, ConsolePassword(), sequence++, &why)) << why;
            break;
        case Sender::UnknownComputer:
            name = "FLOWNOBODY";
            ASSERT_TRUE(Hello(*peer, service.Port(), name, Source(kFlowBlock, ++source).c_str()));
            break;
        }
        const std::string payload = FlowPayload(row, name);

        // Warm-up: the same peer's calls with their answers read (its check-ins, refused, for
        // the stranger), so that the handler threads they start are in the baseline.
        const uint32_t warmType = row.kind == hvkmc::FRAME_REQUEST ? row.type : NODEMSG_CHECK_AUTH;
        for (int round = 0; round < 4; ++round) {
            std::string batch;
            for (int i = 0; i < kBatch; ++i) {
                batch += FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, warmType, 4096, payload, sequence++);
            }
            ASSERT_TRUE(peer->Send(batch));
            for (int i = 0; i < kBatch; ++i) {
                hvkmc::FrameHeader h;
                std::string answer;
                ASSERT_TRUE(ReadAnswer(*peer, h, answer, 60)) << i;
            }
        }

        // The peak is counted from here.
        std::ofstream(std::string("/proc/") + std::to_string(service.Pid()) + "/clear_refs") << "5";
        const ProcessFigures before = service.Figures();
        const auto until = std::chrono::steady_clock::now() + kFloodTime;
        int sent = 0;
        hvkmc_test::TlsTestClient::SendResult result = hvkmc_test::TlsTestClient::SendResult::Sent;
        while (sent < row.most && std::chrono::steady_clock::now() < until &&
               result == hvkmc_test::TlsTestClient::SendResult::Sent) {
            std::string batch;
            for (int i = 0; i < kBatch; ++i) {
                batch += FrameBytes(row.kind, 0, NODE_MODULE_ID, row.type, row.room, payload, sequence++);
            }
            result = peer->SendUnlessStalled(batch, kStallMs);
            sent += result == hvkmc_test::TlsTestClient::SendResult::Sent ? kBatch : 0;
        }
        const bool stalled = result == hvkmc_test::TlsTestClient::SendResult::Stalled;
        const ProcessFigures during = service.Figures();

        // The other computer is served meanwhile.
        EXPECT_TRUE(PinByCheckIn(*other, otherName, otherSequence++));
        const ProcessFigures after = service.Figures();
        std::printf("%s: %d sent (%s), nothing read: RSS %zu -> %zu -> %zu MiB (peak %zu MiB), threads %d -> %d, "
                    "CPU %.2f s\n",
                    row.what, sent,
                    stalled ? "then its writes stalled"
                            : (result == hvkmc_test::TlsTestClient::SendResult::Failed ? "then the connection ended"
                                                                                       : "all of them or until time"),
                    before.residentBytes / kMiB, during.residentBytes / kMiB, after.residentBytes / kMiB,
                    after.peakBytes / kMiB, before.threads, after.threads, after.cpuSeconds - before.cpuSeconds);
        EXPECT_LT(after.peakBytes, before.residentBytes + row.growthMiB * kMiB);
        EXPECT_LT(after.residentBytes, before.residentBytes + row.growthMiB * kMiB);
        if (row.readingStops) {
            EXPECT_TRUE(stalled) << "the service kept reading (or closed the connection)";
        } else {
            EXPECT_NE(result, hvkmc_test::TlsTestClient::SendResult::Failed);
        }
        peer->Reset();
        EXPECT_TRUE(service.Running());
    }
}

namespace {

constexpr int kLargeBlock = 200;  // 127.0.200.x
constexpr int kLargeGroupComputers = 20000;

// Stores count computers straight into the database of the service in folder, each a member of
// the default group.
bool StoreGroupMembers(const std::string& folder, int count, std::string& why)
{
    const std::string numbers = "with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < " +
                                std::to_string(count) + ") ";
    return ExecInDatabase(folder,
                          "begin; " + numbers +
                              "insert into Station(HOSTID, OSVersion, IP, ComputerName, netstate, UserType, UserName, "
                              "UserKey, NetMac, KVReleaseVersion, KVVersion, KVHDID, inputport) "
                              "select printf('%032X', 1509949440 + i), 11, 167772161 + i, printf('LARGE-PC-%05d', i), 0, "
                              "0, '', '', '00-11-22-33-44-55', 7, '13.0', printf('HD-%05d', i), 0 from n; "
                              "insert into GroupMember(GroupID, StationID) select 0, HOSTID from Station where "
                              "ComputerName like 'LARGE-PC-%'; commit;",
                          why);
}

}  // namespace

// A logged-in console asks for the members of a group of 20,000 computers (an answer of about
// 2.5 MB) many times over, pipelined, and reads none of the answers: the reply rooms of its
// requests handed on and its answers not written count against its backlog's bytes, so the
// service stops starting its handlers and reading it once they reach the bound, and its memory
// grows by less than 128 MiB (it once grew by the answers of every request read, up to the send
// queue's bound and more). Another computer is answered meanwhile.
TEST(UnreadAnswers, AConsoleThatReadsNoneOfItsLargeAnswersCostsABoundOfMemory)
{
    ServiceProcess service(20981, Quiet({{"HVK_MC_HANDLER_THREADS", "16"}}));
    ASSERT_TRUE(service.Started()) << service.Folder();
    std::string why;
    ASSERT_TRUE(StoreGroupMembers(service.Folder(), kLargeGroupComputers, why)) << why;
    Strangers keys;
    int source = 0;
    const std::string otherName = "LARGEOTHER";
    std::unique_ptr<hvkmc_test::TlsTestClient> other;
    uint64_t otherSequence = 1;
    ASSERT_TRUE(CheckedIn(service, keys, otherName, Source(kLargeBlock, ++source), other, otherSequence));

    auto console = keys.Make();
    ASSERT_TRUE(Hello(*console, service.Port(), "{manager}LARGEANSWERS", Source(kLargeBlock, ++source).c_str()));
    uint64_t sequence = 1;
    ASSERT_TRUE(LogIn(*console, ConsolePassword(), sequence++, &why)) << why;
    const std::u16string groupZero = u"{\"GroupId\":0}";
    const std::string request(reinterpret_cast<const char*>(groupZero.data()), groupZero.size() * 2);
    constexpr uint32_t kRoom = 4 * kMiB;
    // One answer read: its size, and the service's packed list of the group made once.
    ASSERT_TRUE(console->Send(FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_LIST_GROUP_HOSTS_PACKED,
                                         kRoom, request, sequence++)));
    hvkmc::FrameHeader h;
    std::string answer;
    ASSERT_TRUE(ReadAnswer(*console, h, answer, 60));
    ASSERT_EQ(h.result, 0u);
    ASSERT_GT(answer.size(), kMiB) << "the group's answer is not large";

    std::ofstream(std::string("/proc/") + std::to_string(service.Pid()) + "/clear_refs") << "5";
    const ProcessFigures before = service.Figures();
    // Answers of three times the trusted send queue's bound (which closes the connection).
    const int requests = static_cast<int>(3 * 128 * kMiB / answer.size());
    std::string batch;
    for (int i = 0; i < requests; ++i) {
        batch += FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_LIST_GROUP_HOSTS_PACKED, kRoom, request,
                            sequence++);
    }
    ASSERT_TRUE(console->Send(batch));
    // The service has done what it will for them once its CPU time stands still for a second.
    ProcessFigures sample = service.Figures();
    auto sampled = std::chrono::steady_clock::now();
    EXPECT_TRUE(hvktest::WaitUntil(
        [&] {
            if (std::chrono::steady_clock::now() - sampled < std::chrono::seconds(1)) {
                return false;
            }
            const ProcessFigures next = service.Figures();
            const bool still = next.cpuSeconds - sample.cpuSeconds < 0.05;
            sample = next;
            sampled = std::chrono::steady_clock::now();
            return still;
        },
        120000, 50));
    EXPECT_TRUE(PinByCheckIn(*other, otherName, otherSequence++));
    const ProcessFigures after = service.Figures();
    std::printf("%d requests for %zu-byte answers, nothing read: RSS %zu -> %zu MiB (peak %zu MiB), CPU %.2f s\n",
                requests, answer.size(), before.residentBytes / kMiB, after.residentBytes / kMiB,
                after.peakBytes / kMiB, after.cpuSeconds - before.cpuSeconds);
    EXPECT_LT(after.peakBytes, before.residentBytes + 128 * kMiB);
    console->Reset();
    EXPECT_TRUE(service.Running());
}
