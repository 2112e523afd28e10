// The agent's pieces that need no peer: the OS code of a name, the processor list, the
// binding file and the check pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ClientFixture.h"
#include "client/CheckPool.h"
#include "OsVersionCode.h"
#include "client/ServerInfo.h"

using namespace clienttest;

// Several names contain a shorter known one, and the more specific must win: "Windows Server 2008
// R2 Datacenter" has to give 6, not the 4 of "Server 2008", and "Windows 8.1 Enterprise" 15, not
// 14. Letter case does not matter, and a name that fits nothing, the empty one included, gives 0.
TEST(OsVersionCode, NamesMapInTableOrder)
{
    const struct {
        const char16_t* name;
        uint32_t code;
    } cases[] = {
        {u"Microsoft Windows XP Professional", 16},
        {u"Windows Vista Business", 12},
        {u"Windows 7 Ultimate", 13},
        {u"Windows 8 Pro", 14},
        {u"Windows 8.1 Enterprise", 15},
        {u"Windows 10 Pro", 11},
        {u"WINDOWS 10 HOME", 11},
        {u"Windows Server 2003", 1},
        {u"Windows Server 2003 R2 Standard", 2},
        {u"Windows Small Business Server 2003", 1},  // "server 2003" is tried first
        {u"Windows Server 2008 Standard", 4},
        {u"Windows Server 2008 R2 Datacenter", 6},
        {u"Windows Home Server 2011", 7},
        {u"Windows Small Business Server 2011 Standard", 8},
        {u"Small Business Server 2008", 5},
        {u"Small Business Server", 0},
        {u"Windows Server 2012 Standard", 9},
        {u"Windows Server 2012 R2 Standard", 10},
        {u"Windows Server 2016 Datacenter", 17},
        {u"Windows Server 2019 Standard", 18},
        {u"Debian GNU/Linux 12 (bookworm)", 0},
        {u"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(OSVersionCodeFromName(c.name)), c.code) << N(c.name);
    }
}

// The key is the name, two spaces and the speed in GHz with two decimals, so 3400 MHz becomes
// "3.40 GHz"; the value is how many processors share that text. Four equal entries and one other
// therefore give two keys, with 4 and 1.
TEST(CpuList, IdenticalProcessorsAreCountedUnderOneText)
{
    std::vector<LS_CPU_INFO> cpus(4);
    for (auto& cpu : cpus) {
        cpu = LS_CPU_INFO{};
        const std::u16string name = u"Unit CPU";
        std::copy(name.begin(), name.end(), cpu.name);
        cpu.mhz = 3400;
    }
    LS_CPU_INFO other{};
    const std::u16string name = u"Other CPU";
    std::copy(name.begin(), name.end(), other.name);
    other.mhz = 2100;
    cpus.push_back(other);
    JsonValue list;
    CClientNodeMgr::BuildCpuList(cpus, list);
    ASSERT_TRUE(list.is_object());
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.value("Unit CPU  3.40 GHz", 0), 4);
    EXPECT_EQ(list.value("Other CPU  2.10 GHz", 0), 1);
    // The filled list is passed again on purpose: no processors must leave an empty object,
    // neither the earlier entries nor null.
    CClientNodeMgr::BuildCpuList({}, list);
    EXPECT_TRUE(list.is_object());
    EXPECT_TRUE(list.empty());
}

// The file is completed one key at a time, and each missing part has its own error code. A status
// of -1 is treated like no status at all, with the same code.
TEST_F(ClientTest, ServerInfoNeedsEveryPartAndNeverKeepsAPassword)
{
    nodeclient::ServerBinding binding;
    EXPECT_EQ(nodeclient::LoadServerInfo(binding), 0x29e0002u) << "no file";
    WriteIni(u"Server", u"ip", u"127.0.0.5");
    EXPECT_EQ(nodeclient::LoadServerInfo(binding), 0x2a10002u) << "no port";
    WriteIni(u"Server", u"serverPort", u"4700");
    EXPECT_EQ(nodeclient::LoadServerInfo(binding), 0x2a40027u) << "no status";
    WriteIni(u"Server", u"status", u"-1");
    EXPECT_EQ(nodeclient::LoadServerInfo(binding), 0x2a40027u) << "status -1 is no binding";
    WriteIni(u"Server", u"status", u"2");
    // Written just before the first read that can succeed, so the check below shows that this read
    // removed it.
    WriteIni(u"Client", u"password", u"left-over");
    ASSERT_EQ(nodeclient::LoadServerInfo(binding), 0u);
    EXPECT_EQ(N(binding.ip), "127.0.0.5");
    EXPECT_EQ(binding.port, 4700u);
    EXPECT_EQ(binding.status, 2);
    EXPECT_EQ(Ini(u"Client", u"password"), "<none>") << "a complete read deletes the password";

    // The saved port 45700 differs from the 4700 written by hand, so the check after
    // ClearServerInfo shows that the saved value survived. Clearing removes the ip and the status
    // but leaves the port and the user.
    ASSERT_TRUE(nodeclient::SaveServerInfo(u"127.0.0.6", 45700, 0, u"someone"));
    EXPECT_EQ(Ini(u"Server", u"ip"), "127.0.0.6");
    EXPECT_EQ(Ini(u"Client", u"user"), "someone");
    EXPECT_EQ(nodeclient::ClearServerInfo(), 0u);
    EXPECT_EQ(Ini(u"Server", u"ip"), "<none>");
    EXPECT_EQ(Ini(u"Server", u"status"), "<none>");
    EXPECT_EQ(Ini(u"Server", u"serverPort"), "45700") << "forgetting keeps the port";
    EXPECT_EQ(Ini(u"Client", u"user"), "someone");
}

// The pool runs one call at a time, so the second call stays queued while the first spins. Cancel
// has to drop what is queued, wait for what is running and leave no trace for calls scheduled
// later.
TEST(CheckPool, CancelReachesOnlyTheRunningCall)
{
    CCheckPool pool;
    // Goes from 0 (not started) to 1 (running) to 2 (may finish). The first call sets 1 and the
    // release thread sets 2.
    std::atomic<int> phase{0};
    // A running call that never waits for the cancel (it is busy elsewhere).
    pool.Schedule([&] {
        phase = 1;
        while (phase == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::atomic<bool> queuedRan{false};
    pool.Schedule([&] { queuedRan = true; });
    ASSERT_TRUE(WaitFor([&] { return phase == 1; }));
    // Cancel blocks this thread until the running call ends, and that call ignores the cancel.
    // Another thread must let it go, or the test would hang.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        phase = 2;
    });
    pool.Cancel();  // drops the queued call and waits for the running one
    release.join();
    // A reconnection scheduled after the cancel is not cancelled by it.
    std::atomic<int> waited{-1};
    // WaitCancelled gives false when its 50 ms pass without a cancel, stored as 0; a cancel left
    // over from before would give 1. The -1 means the call has not run yet.
    pool.Schedule([&] { waited = pool.WaitCancelled(50) ? 1 : 0; });
    ASSERT_TRUE(WaitFor([&] { return waited != -1; }));
    EXPECT_EQ(waited, 0);
    // Checked only after a later call has run, when a queued call that had been kept would have
    // had its turn.
    EXPECT_FALSE(queuedRan) << "queued calls are dropped by a cancel";

    // A waiting call ends at once on a cancel.
    std::atomic<int> cancelled{-1};
    std::atomic<bool> started{false};
    pool.Schedule([&] {
        started = true;
        cancelled = pool.WaitCancelled(60000) ? 1 : 0;
    });
    // Without this wait the cancel could drop the call while it is still queued, and cancelled
    // would stay -1.
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    pool.Cancel();
    // Needs no wait of its own, since Cancel returns only once the running call has ended, here
    // long before its 60 seconds are over.
    EXPECT_EQ(cancelled, 1);
}
