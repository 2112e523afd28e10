// Grouped writes (ExecGrouped) over a real file: writers that call at the same moment share
// one commit, each is answered only once its statements are committed, and a transaction
// that fails as a whole answers every writer in it with the failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "DbTestSupport.h"
#include "TestDb.h"

using namespace dbtest;

namespace {

constexpr int kWriters = 24;

// Each writer's unit: its row, then a change of it (two statements, one call).
DbStatements WriterUnit(int id)
{
    return {{u"insert into t(id, v) values(?, 'new')", {id}},
            {u"update t set v = 'grouped' where id = ?", {id}}};
}

class GroupedWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_db = new CTestDb(true);  // the flush thread never writes: the writers do
        ASSERT_EQ(m_db->Init(), 0u);
    }
    void TearDown() override { Release(); }
    void Release()
    {
        if (m_db)
            m_db->Release();
        m_db = nullptr;
    }
    std::string File() const { return m_root.ProductFolder() + "/TEST.DB"; }

    // kWriters threads, each with its own unit; their answers in order.
    std::vector<std::future<RESULT64>> StartWriters(int firstId)
    {
        std::vector<std::future<RESULT64>> writers;
        for (int i = 0; i < kWriters; ++i)
            writers.push_back(std::async(std::launch::async, [this, id = firstId + i] {
                const RESULT64 r = m_db->ExecGrouped(WriterUnit(id));
                // An answer comes only after the commit: another connection reads the unit.
                if (r == 0) {
                    EXPECT_EQ(RawDb(File()).One("select v from t where id = " + std::to_string(id)), "grouped")
                        << "writer " << id << " was answered before its commit";
                }
                return r;
            }));
        return writers;
    }

    DataRoot m_root;
    CTestDb* m_db = nullptr;
};

TEST_F(GroupedWriteTest, WritersThatCallTogetherShareCommitsAndEachAnsweredWriteIsDurable)
{
    ASSERT_EQ(m_db->Exec(u"insert into t(id, v) values(0, 'seed')", false), 0u);
    const uint64_t commitsBefore = m_db->CommitCount();

    // While a query holds the database, the writers come: one flush waits for the database
    // with what it took, the others queue theirs.
    HeldQuery query([&](auto callBack, void* context) { return m_db->Query(u"select id from t", callBack, context); });
    auto writers = StartWriters(1);
    // At least two units queued behind the waiting flush: the next flush takes both at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_db->QueuedCount() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    query.Go();

    for (auto& w : writers)
        EXPECT_EQ(w.get(), 0u);
    const uint64_t commits = m_db->CommitCount() - commitsBefore;
    EXPECT_GE(commits, 1u);
    EXPECT_LT(commits, static_cast<uint64_t>(kWriters)) << "each writer committed on its own";
    EXPECT_EQ(m_db->QueuedCount(), 0u);

    // Answered means written: a new connection after the release reads every unit whole.
    Release();
    RawDb raw(File());
    EXPECT_EQ(raw.One("select count(*) from t where v = 'grouped'"), std::to_string(kWriters));
    EXPECT_EQ(raw.One("select count(*) from t"), std::to_string(kWriters + 1));
}

// Each writer's statements are all or none inside the shared transaction: one failing at
// its first, a middle or its last statement is undone whole, and the writers committed
// beside it are not touched.
TEST_F(GroupedWriteTest, AWriterFailingMidwayIsUndoneWholeAndTheOthersInItsCommitAreWritten)
{
    struct Case {
        const char* name;
        int clashAt;  // which of the failing writer's three statements clashes
    };
    const Case cases[] = {{"first", 0}, {"midway", 1}, {"last", 2}};
    int base = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base += 100;
        const int64_t kept = base, taken = base + 1;
        ASSERT_EQ(m_db->Exec(u"insert into t(id, v) values(?, 'old')", false, {kept}), 0u);
        ASSERT_EQ(m_db->Exec(u"insert into t(id, v) values(?, 'taken')", false, {taken}), 0u);
        DbStatements failing = {{u"update t set v = 'changed' where id = ?", {kept}},
                                {u"insert into t(id, v) values(?, 'added')", {base + 2}},
                                {u"insert into t(id, v) values(?, 'added')", {base + 3}}};
        failing[c.clashAt] = {u"insert into t(id, v) values(?, 'clash')", {taken}};

        // The first writer leads a flush that waits for the held database with what was
        // queued then (a write-behind statement and its own); the queue is empty once it
        // took them. The writers that come next queue behind it and share the next commit.
        HeldQuery query([&](auto callBack, void* context) { return m_db->Query(u"select 1", callBack, context); });
        ASSERT_EQ(m_db->ExecAsync(u"insert into t(id, v) values(?, 'async')", {base + 4}), 0u);
        auto leader = std::async(std::launch::async, [&] { return m_db->ExecGrouped(WriterUnit(base + 5)); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_db->QueuedCount() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        auto before = std::async(std::launch::async, [&] { return m_db->ExecGrouped(WriterUnit(base + 6)); });
        while (m_db->QueuedCount() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        auto failed = std::async(std::launch::async, [&] { return m_db->ExecGrouped(failing); });
        while (m_db->QueuedCount() < 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        auto after = std::async(std::launch::async, [&] { return m_db->ExecGrouped(WriterUnit(base + 7)); });
        GoOnExit release(query);
        while (m_db->QueuedCount() < 7 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(m_db->QueuedCount(), 7u) << "the writers did not queue behind the first one";
        const uint64_t commitsBefore = m_db->CommitCount();
        query.Go();

        EXPECT_EQ(leader.get(), 0u);
        EXPECT_EQ(before.get(), 0u);
        EXPECT_EQ(failed.get(), HVKDB_E_GROUPED_FAILED);
        EXPECT_EQ(after.get(), 0u);
        EXPECT_EQ(m_db->CommitCount() - commitsBefore, 2u) << "the failure split the shared commit";

        RawDb raw(File());
        const std::string range = " where id >= " + std::to_string(base) + " and id < " + std::to_string(base + 100);
        const std::string b = std::to_string(base);
        EXPECT_EQ(raw.Rows("select id, v from t" + range + " order by id"),
                  (std::vector<std::string>{b + "|old", std::to_string(base + 1) + "|taken",
                                            std::to_string(base + 4) + "|async", std::to_string(base + 5) + "|grouped",
                                            std::to_string(base + 6) + "|grouped",
                                            std::to_string(base + 7) + "|grouped"}));
    }
}

TEST_F(GroupedWriteTest, AFailedCommitAnswersEveryWriterWithTheFailureAndWritesNoneOfThem)
{
    ASSERT_TRUE(m_db->SetBusyTimeout(200));
    ASSERT_EQ(m_db->ExecAsync(u"insert into t(id, v) values(100, 'queued')"), 0u);
    {
        // Another process reads: our statements run, our COMMIT cannot.
        CliLock lock(File(), "BEGIN; SELECT count(*) FROM t;");
        ASSERT_TRUE(lock.Held());
        auto writers = StartWriters(1);
        for (auto& w : writers) {
            ASSERT_EQ(w.wait_for(std::chrono::seconds(120)), std::future_status::ready);
            EXPECT_EQ(w.get(), SQLBASE_E_FLUSH_COMMIT_FAILED);
        }
        // The write-behind statement stays queued, as a failed flush keeps it; the answered
        // writers' statements do not.
        EXPECT_EQ(m_db->QueuedCount(), 1u);
    }
    EXPECT_EQ(m_db->Flush(0), 0u);
    Release();
    EXPECT_EQ(RawDb(File()).Rows("select id, v from t order by id"), (std::vector<std::string>{"100|queued"}));
}

TEST_F(GroupedWriteTest, BeforeTheFlushThreadRunsAGroupedWriteIsATransactionOfItsOwn)
{
    Release();
    m_db = new CTestDb(true);
    ASSERT_EQ(m_db->Open(), 0u);
    ASSERT_EQ(m_db->CreateSchema(), 0u);
    EXPECT_EQ(m_db->ExecGrouped({}), 0u);
    EXPECT_EQ(m_db->ExecGrouped({{u"", {}}}), HVKDB_E_GROUPED_EMPTY);
    EXPECT_EQ(m_db->ExecGrouped(WriterUnit(3)), 0u);
    EXPECT_EQ(m_db->QueuedCount(), 0u);
    EXPECT_EQ(RawDb(File()).One("select v from t where id = 3"), "grouped");
}

}  // namespace
