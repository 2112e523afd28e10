// A stranger that sends requests and never reads their answers, against a real hvk-service:
// what the unsent answers may cost the service, and what its log says of them. Figures come
// from /proc and from the service's own log folder.
//
// Sources 127.0.175.x, announcement port 49981: this program's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "FrameFormat.h"
#include "KstString.h"
#include "NodeMsg.h"
#include "ServiceProbe.h"
#include "StrangerClients.h"
#include "TlsTestClient.h"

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
