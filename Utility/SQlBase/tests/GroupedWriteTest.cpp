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

// A query's row call-back that holds the database until told to go: the writers that
// call meanwhile queue behind the one flush waiting for the database.
struct Holder {
    std::promise<void> held;
    std::shared_future<void> go;
};

int HoldTheDatabase(void* context, int, char**, char**)
{
    auto* h = static_cast<Holder*>(context);
    h->held.set_value();
    h->go.wait();
    return 0;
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
            writers.push_back(std::async(std::launch::async,
                                         [this, id = firstId + i] { return m_db->ExecGrouped(WriterUnit(id)); }));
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
    std::promise<void> go;
    Holder holder{std::promise<void>(), go.get_future().share()};
    auto query = std::async(std::launch::async, [&] {
        return m_db->Query(u"select id from t", HoldTheDatabase, &holder);
    });
    holder.held.get_future().wait();
    auto writers = StartWriters(1);
    // At least two units queued behind the waiting flush: the next flush takes both at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_db->QueuedCount() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    go.set_value();
    query.get();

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

TEST_F(GroupedWriteTest, AStatementFailingByItselfIsLeftOutAndOnlyItsWriterHearsOfIt)
{
    ASSERT_EQ(m_db->Exec(u"insert into t(id, v) values(5, 'taken')", false), 0u);
    auto clash = std::async(std::launch::async, [this] {
        return m_db->ExecGrouped({{u"insert into t(id, v) values(6, 'first')", {}},
                                  {u"insert into t(id, v) values(5, 'clash')", {}},
                                  {u"insert into t(id, v) values(7, 'after')", {}}});
    });
    auto fine = std::async(std::launch::async, [this] { return m_db->ExecGrouped(WriterUnit(8)); });
    EXPECT_EQ(clash.get(), HVKDB_E_GROUPED_FAILED);
    EXPECT_EQ(fine.get(), 0u);
    Release();
    EXPECT_EQ(RawDb(File()).Rows("select id, v from t order by id"),
              (std::vector<std::string>{"5|taken", "6|first", "7|after", "8|grouped"}));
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
