// Hardware saves of several computers committed together: each computer's save is all or
// none inside the shared transaction, and a commit that fails answers every save with the
// failure. The saves go through a second connection to the test's "HVK.DB" whose flush
// thread never writes, so the test decides which saves share a transaction; what reached
// the file is read back through the service's own store.
#include "ServerFixture.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "DbTestSupport.h"
#include "KstString.h"
#include "SQlBase.h"
#include "hvkos/DataFolder.h"

namespace {

class SideDb : public CSQlBase {
public:
    RESULT64 Open() override { return OpenFile("HVK.DB", {0x110006, 0x120029, 0x130029, 0x14000A}); }
    RESULT64 CreateSchema() override
    {
        ExecDirect("PRAGMA foreign_keys = ON;");
        return 0;
    }
    using CSQlBase::SetBusyTimeout;

protected:
    void Run() override
    {
        while (!WaitForStop(50)) {
        }
    }
};

class GroupedHardwareTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        for (const char16_t* id : {u"H1", u"H2", u"H3", u"H4"}) {
            StoreHost(id, u"10.0.0.1", 7);
            ASSERT_EQ(m_db->SaveHardware(id, u"1.00G", J(R"({"Old model":1})")), 0u);
        }
        m_side = new SideDb;
        ASSERT_EQ(m_side->Init(), 0u);
        // This connection refuses one processor model, after the save's delete and first
        // inserts ran.
        ASSERT_EQ(m_side->Exec(u"create temp trigger refuse_model before insert on StationHardWare "
                               u"when new.Describe = 'Refused model' begin select raise(abort, 'refused'); end",
                               false),
                  0u);
        m_side->AddRef();
        m_saver = new CDatabase(m_side);
    }
    void TearDown() override
    {
        if (m_saver)
            m_saver->Release();
        if (m_side)
            m_side->Release();
        ServerTest::TearDown();
    }

    RESULT64 Save(const char16_t* id, const char* processors)
    {
        return m_saver->SaveHardware(id, u"2.00G", J(processors));
    }

    // The first save leads a flush that waits behind a query holding the database; the
    // others queue behind it (queued statements in all: behind) and share the next commit.
    std::vector<RESULT64> SaveTogether(const std::vector<std::function<RESULT64()>>& saves, size_t behind)
    {
        dbtest::HeldQuery query(
            [&](auto callBack, void* context) { return m_side->Query(u"select 1", callBack, context); });
        // Queued before the first save: the queue is empty again once its flush took both.
        EXPECT_EQ(m_side->ExecAsync(u"update Station set netstate = netstate where 0"), 0u);
        std::vector<std::future<RESULT64>> running;
        running.push_back(std::async(std::launch::async, saves[0]));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_side->QueuedCount() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        for (size_t i = 1; i < saves.size(); ++i)
            running.push_back(std::async(std::launch::async, saves[i]));
        while (m_side->QueuedCount() < behind && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(m_side->QueuedCount(), behind) << "the saves did not queue behind the first one";
        m_commitsBefore = m_side->CommitCount();
        query.Go();
        std::vector<RESULT64> results;
        for (auto& r : running)
            results.push_back(r.get());
        return results;
    }

    // "memory|model:count|..." of a computer as the store reads it back.
    std::string Hardware(const char16_t* id)
    {
        JsonValue hw;
        if (m_db->LoadHardware(id, hw) != 0)
            return "<none>";
        std::string text = hw["MemorySize"].get<std::string>();
        for (const JsonValue& cpu : hw["CPUs"])
            text += "|" + cpu["Name"].get<std::string>() + ":" + std::to_string(cpu["Count"].get<int>());
        return text;
    }

    SideDb* m_side = nullptr;
    CDatabase* m_saver = nullptr;
    uint64_t m_commitsBefore = 0;
};

TEST_F(GroupedHardwareTest, ASaveFailingMidwayKeepsThatComputersOldHardwareAndTheOthersInItsCommitAreSaved)
{
    // H2's save: delete, memory, "A model", then the refused model: it fails midway.
    const auto results = SaveTogether({[&] { return Save(u"H1", R"({"Lead model":1})"); },
                                       [&] { return Save(u"H2", R"({"A model":2,"Refused model":1})"); },
                                       [&] { return Save(u"H3", R"({"New model":4})"); },
                                       [&] { return Save(u"H4", R"({"New model":8})"); }},
                                      4 + 3 + 3);
    EXPECT_EQ(results[0], 0u);
    EXPECT_NE(results[1], 0u);
    EXPECT_EQ(results[2], 0u);
    EXPECT_EQ(results[3], 0u);
    EXPECT_EQ(m_side->CommitCount() - m_commitsBefore, 2u) << "the three saves behind the first did not share one commit";
    EXPECT_EQ(Hardware(u"H1"), "2.00G|Lead model:1");
    EXPECT_EQ(Hardware(u"H2"), "1.00G|Old model:1");
    EXPECT_EQ(Hardware(u"H3"), "2.00G|New model:4");
    EXPECT_EQ(Hardware(u"H4"), "2.00G|New model:8");
}

// A full check-in's changes and hardware wait for one commit, and one failing does not
// undo the other.
TEST_F(GroupedHardwareTest, ACheckInsChangesAndHardwareShareOneCommitAndStandAlone)
{
    struct Case {
        const char* name;
        const char16_t* id;
        const char* processors;
        bool hardwareSaved;
        const char* hardware;
    };
    const Case cases[] = {{"both saved", u"H2", R"({"New model":2})", true, "2.00G|New model:2"},
                          {"the hardware refused", u"H3", R"({"A model":2,"Refused model":1})", false, "1.00G|Old model:1"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostChanges changes;
        changes.ip = true;
        changes.address = u"10.0.9." + Utf8ToUtf16(std::to_string(++n));
        RESULT64 hardwareResult = 1;
        const uint64_t commitsBefore = m_side->CommitCount();
        EXPECT_EQ(m_saver->SaveCheckIn(c.id, changes, u"2.00G", J(c.processors), hardwareResult), 0u);
        EXPECT_EQ(hardwareResult == 0, c.hardwareSaved);
        EXPECT_EQ(m_side->CommitCount() - commitsBefore, 1u);
        JsonValue host;
        ASSERT_EQ(m_db->GetHostInfo(c.id, host), 0u);
        EXPECT_EQ(host["IP"], "10.0.9." + std::to_string(n));
        EXPECT_EQ(Hardware(c.id), c.hardware);
    }
}

TEST_F(GroupedHardwareTest, ACommitThatFailsAnswersEverySaveInItWithFailureAndKeepsAllOldHardware)
{
    ASSERT_TRUE(m_side->SetBusyTimeout(200));
    std::vector<RESULT64> results;
    {
        // Another process reads: the saves' statements run, their COMMIT cannot.
        dbtest::CliLock lock(hvkos::ProductDataFolder() + "/HVK.DB", "BEGIN; SELECT count(*) FROM Station;");
        ASSERT_TRUE(lock.Held());
        results = SaveTogether({[&] { return Save(u"H1", R"({"New model":1})"); },
                                [&] { return Save(u"H2", R"({"A model":2,"Refused model":1})"); },
                                [&] { return Save(u"H3", R"({"New model":4})"); },
                                [&] { return Save(u"H4", R"({"New model":8})"); }},
                               4 + 3 + 3);
    }
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_NE(results[i], 0u) << "save " << i + 1 << " was answered as written";
    for (const char16_t* id : {u"H1", u"H2", u"H3", u"H4"})
        EXPECT_EQ(Hardware(id), "1.00G|Old model:1");
    // Nothing of theirs is left queued to be written behind their backs.
    EXPECT_EQ(m_side->Flush(0), 0u);
    for (const char16_t* id : {u"H1", u"H2", u"H3", u"H4"})
        EXPECT_EQ(Hardware(id), "1.00G|Old model:1");
}

}  // namespace
