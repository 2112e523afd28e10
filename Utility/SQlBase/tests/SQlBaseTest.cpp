// The engine over a real file: immediate statements, transactions, bound values, the
// write-behind queue and its flush, COMMIT under another process's lock, release.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdlib.h>
#include <string>
#include <thread>

#include "DbTestSupport.h"
#include "KstString.h"
#include "OvThread.h"
#include "TestDb.h"
#include "hvktest/TempFolder.h"

using namespace dbtest;

namespace {

// Joins a row's texts with "|" and writes NULL for a null pointer, the same form RawDb::Rows
// gives, so both can be compared with the same expected strings. Returning 0 asks for the next
// row.
int CollectRows(void* context, int count, char** texts, char**)
{
    auto* rows = static_cast<std::vector<std::string>*>(context);
    std::string row;
    for (int i = 0; i < count; ++i)
        row += (i ? "|" : "") + std::string(texts[i] ? texts[i] : "NULL");
    rows->push_back(row);
    return 0;
}

// A result other than 0 ends the query, and Query then reports HVKDB_E_QUERY_FAILED even though
// the SQL is sound.
int StopAtFirstRow(void*, int, char**, char**)
{
    return 1;
}

class SQlBaseTest : public ::testing::Test {
protected:
    void SetUp() override { Start(false); }
    void TearDown() override { Stop(); }

    // With paused true the flush thread leaves the queue alone, so a test decides itself when
    // queued statements are written. Tests that need this Stop the engine SetUp made and Start a
    // paused one over the same file.
    void Start(bool paused)
    {
        m_db = new CTestDb(paused);
        ASSERT_EQ(m_db->Init(), 0u);
    }
    // Clearing the pointer lets a test stop the engine itself and TearDown call this again without
    // a second Release.
    void Stop()
    {
        if (m_db)
            m_db->Release();
        m_db = nullptr;
    }
    std::string File() const { return m_root.ProductFolder() + "/TEST.DB"; }
    // Each call opens a connection of its own, so it sees what is committed in the file and
    // nothing of a transaction still open in the engine.
    std::vector<std::string> Rows(const std::string& sql) { return RawDb(File()).Rows(sql); }
    std::string Count() { return RawDb(File()).One("select count(*) from t"); }

    DataRoot m_root;
    CTestDb* m_db = nullptr;
};

TEST_F(SQlBaseTest, EmptyOrMissingArgumentsAreRefusedWithTheirCodes)
{
    std::vector<std::string> rows;
    EXPECT_EQ(m_db->ExecAsync(nullptr), HVKDB_E_EXECASYNC_EMPTY);
    EXPECT_EQ(m_db->ExecAsync(u""), HVKDB_E_EXECASYNC_EMPTY);
    EXPECT_EQ(m_db->QueuedCount(), 0u);
    EXPECT_EQ(m_db->Exec(nullptr, false), HVKDB_E_EXEC_EMPTY);
    EXPECT_EQ(m_db->Exec(u"", true), HVKDB_E_EXEC_EMPTY);
    EXPECT_EQ(m_db->Query(u"select 1", CollectRows, nullptr), HVKDB_E_QUERY_ARGUMENT);
    EXPECT_EQ(m_db->Query(u"select 1", nullptr, &rows), HVKDB_E_QUERY_ARGUMENT);
    EXPECT_EQ(m_db->Query(u"", CollectRows, &rows), HVKDB_E_QUERY_ARGUMENT);
    EXPECT_TRUE(rows.empty());
}

TEST_F(SQlBaseTest, BoundValuesAreStoredAsDataNeverAsSql)
{
    const std::u16string hostile[] = {u"O'Brien", u"x'); drop table t;--", u"a;--b", u"'", u""};
    int64_t id = 1;
    for (const std::u16string& text : hostile)
        ASSERT_EQ(m_db->Exec(u"insert into t(id, v) values(?, ?)", false, {id++, text}), 0u);

    std::vector<std::string> rows;
    // Row 3 matches by its text and row 2 by its id, so one query binds both kinds. The count of 5
    // below also shows that the table outlived the text with drop table in it.
    ASSERT_EQ(m_db->Query(u"select v from t where v = ? or id = ? order by id", CollectRows, &rows,
                          {u"a;--b", 2}), 0u);
    EXPECT_EQ(rows, (std::vector<std::string>{"x'); drop table t;--", "a;--b"}));
    EXPECT_EQ(Count(), "5");
    EXPECT_EQ(RawDb(File()).One("select v from t where id = 1"), "O'Brien");
}

TEST_F(SQlBaseTest, ValuesBindAcrossTheStatementsOfOneText)
{
    // The values are dealt out in order over the marks of all three statements: 1 and a, then 2
    // and NULL, then ! and 1. The update therefore appends to row 1 only, giving a!.
    ASSERT_EQ(m_db->Exec(u"insert into t(id, v) values(?, ?); insert into t(id, v) values(?, ?);"
                         u" update t set v = v || ? where id = ?",
                         true, {1, u"a", 2, DbValue::Null(), u"!", 1}), 0u);
    EXPECT_EQ(Rows("select id, v from t order by id"), (std::vector<std::string>{"1|a!", "2|NULL"}));

    // The first text has four marks for three values, the second two marks for three: too few and
    // too many are both errors.
    struct Case {
        const char16_t* sql;
        DbValues values;
    } mismatched[] = {
        {u"insert into t(id, v) values(?, ?); insert into t(id, v) values(?, ?)", {10, u"x", 11}},
        {u"insert into t(id, v) values(?, ?)", {12, u"x", 13}},
    };
    for (const Case& c : mismatched) {
        // In a transaction nothing of the text stays.
        EXPECT_EQ(m_db->Exec(c.sql, true, c.values), HVKDB_E_EXEC_TRANSACTION);
    }
    EXPECT_EQ(Count(), "2");
}

TEST_F(SQlBaseTest, FailuresInAndOutsideATransaction)
{
    ASSERT_EQ(m_db->Exec(u"insert into t(id, v) values(1, 'one')", false), 0u);
    // The second statement fails: the first is rolled back with it.
    EXPECT_EQ(m_db->Exec(u"insert into t(id, v) values(2, 'two'); insert into t(id, v) values(1, 'dup')", true),
              HVKDB_E_EXEC_TRANSACTION);
    EXPECT_EQ(Count(), "1");
    EXPECT_EQ(m_db->Exec(u"insert into nowhere values(1)", false), HVKDB_E_EXEC_FAILED);
    // Inside a transaction a text that does not even parse gives the transaction's code, not
    // HVKDB_E_EXEC_FAILED as in the line before.
    EXPECT_EQ(m_db->Exec(u"this is not sql", true), HVKDB_E_EXEC_TRANSACTION);

    std::vector<std::string> rows;
    EXPECT_EQ(m_db->Query(u"select * from nowhere", CollectRows, &rows), HVKDB_E_QUERY_FAILED);
    EXPECT_EQ(m_db->Query(u"select id from t", StopAtFirstRow, &rows), HVKDB_E_QUERY_FAILED);
    // A later transaction still works: nothing was left open.
    EXPECT_EQ(m_db->Exec(u"insert into t(id, v) values(3, 'three')", true), 0u);
    EXPECT_EQ(Count(), "2");
}

TEST_F(SQlBaseTest, StatementsLongerThanSixtyFourKilobytesRun)
{
    const std::u16string big(200000, u'x');
    const std::u16string sql = u"insert into t(id, v) values(1, '" + big + u"')";
    ASSERT_EQ(m_db->Exec(sql.c_str(), true), 0u);
    // A long text that is not a whole statement fails with the statement's code.
    EXPECT_EQ(m_db->Exec(sql.substr(0, sql.size() - 2).c_str(), false), HVKDB_E_EXEC_FAILED);
    EXPECT_EQ(RawDb(File()).One("select length(v) from t where id = 1"), "200000");
}

TEST_F(SQlBaseTest, ABatchWritesEveryRowOrNone)
{
    const char16_t* insert = u"insert into t(id, v) values(?, ?)";
    DbStatements rows = {{u"delete from t", {}}};
    for (int i = 1; i <= 500; ++i)
        rows.push_back({insert, {i, u"row"}});
    ASSERT_EQ(m_db->ExecBatch(rows), 0u);
    EXPECT_EQ(Count(), "500");

    // One failing row (a taken id) at the end: the delete and every row before it are
    // rolled back with it.
    DbStatements failing = {{u"delete from t", {}}, {insert, {1000, u"new"}}, {insert, {1000, u"dup"}}};
    EXPECT_EQ(m_db->ExecBatch(failing), HVKDB_E_BATCH_FAILED);
    EXPECT_EQ(Count(), "500");
    // A missing statement text has a code of its own, and the valid insert of 1001 before it is
    // not kept either.
    EXPECT_EQ(m_db->ExecBatch({{insert, {1001, u"x"}}, {nullptr, {}}}), HVKDB_E_BATCH_EMPTY);
    EXPECT_EQ(m_db->ExecBatch({{insert, {1002}}}), HVKDB_E_BATCH_FAILED);  // a mark without value
    EXPECT_EQ(m_db->ExecBatch({}), 0u);
    // Nothing was left open.
    EXPECT_EQ(m_db->ExecBatch({{insert, {2000, u"after"}}}), 0u);
    // The 500 rows of the first batch and id 2000: 1000, 1001 and 1002 left nothing behind.
    EXPECT_EQ(Count(), "501");
}

TEST_F(SQlBaseTest, AnInterruptEndsTheRunningStatementAndLaterOnesRun)
{
    // Without an interrupt this query never ends.
    auto endless = std::async(std::launch::async, [this] {
        std::vector<std::string> rows;
        return m_db->Query(u"with recursive c(x) as (select 1 union all select x + 1 from c) "
                           u"select count(*) from c",
                           CollectRows, &rows);
    });
    // Repeated because an interrupt that comes before the query has started may find nothing to
    // end, and the query would then run on for ever.
    while (endless.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        m_db->InterruptRunning();
    EXPECT_EQ(endless.get(), HVKDB_E_QUERY_FAILED);
    EXPECT_EQ(m_db->Exec(u"insert into t(id, v) values(1, 'after')", true), 0u);
    EXPECT_EQ(Count(), "1");
}

// A queued statement that runs for about a second (a count over 3,000,000 generated rows).
const char16_t kLongQueuedWrite[] =
    u"insert into t(id, v) select 1, count(*) from (with recursive c(x) as (select 1 union all "
    u"select x + 1 from c where x < 3000000) select x from c)";

TEST_F(SQlBaseTest, AStopsInterruptDuringAFlushLosesNoQueuedWrite)
{
    // A paused engine keeps the flush thread from taking the two statements first, so the Flush
    // below is the one that meets the interrupts.
    Stop();
    Start(true);
    ASSERT_EQ(m_db->ExecAsync(kLongQueuedWrite), 0u);
    ASSERT_EQ(m_db->ExecAsync(u"insert into t(id, v) values(2, 'after')"), 0u);
    auto flushed = std::async(std::launch::async, [this] { return m_db->Flush(0); });
    // The stop interrupts once; here again and again, so that one surely falls on the
    // queued statement while it runs.
    while (flushed.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        m_db->InterruptRunning();
    // The flush is not ended: it wrote both, in order.
    EXPECT_EQ(flushed.get(), 0u);
    EXPECT_EQ(m_db->QueuedCount(), 0u);
    Stop();
    // 3000000 is the full count, so the long insert ran to its end despite the interrupts and was
    // neither left out nor cut short.
    EXPECT_EQ(Rows("select id, v from t order by id"), (std::vector<std::string>{"1|3000000", "2|after"}));
}

// A row call-back of a query that a stop interrupts queues statements and flushes them: the
// interrupt stays in force while the query runs, so that flush cannot write; it keeps them
// (and says so) instead of dropping them or waiting for ever.
struct InterruptedContext {
    CTestDb* db;
    // Starts as a code other than 0, so that a call-back that did not run cannot pass for a
    // successful flush.
    RESULT64 flushed = 1;
    size_t queuedAfterFlush = 0;
    int rows = 0;
};

int InterruptThenQueueAndFlush(void* context, int, char**, char**)
{
    auto* c = static_cast<InterruptedContext*>(context);
    // The burst is queued at the first row only; rows that might still come would add the same ids
    // again.
    if (c->rows++ == 0) {
        c->db->InterruptRunning();
        for (int i = 100; i < 103; ++i)
            c->db->ExecAsync(u"insert into t(id, v) values(?, 'inner')", {i});
        c->flushed = c->db->Flush(0);
        c->queuedAfterFlush = c->db->QueuedCount();
    }
    return 0;
}

TEST_F(SQlBaseTest, AFlushInsideAnInterruptedQueryKeepsTheQueue)
{
    Stop();
    Start(true);
    ASSERT_EQ(m_db->Exec(u"insert into t(id, v) values(1, 'a'); insert into t(id, v) values(2, 'b')", true), 0u);
    InterruptedContext context{m_db};
    auto pending = std::async(std::launch::async, [&] {
        return m_db->Query(u"select id from t where id < 100", InterruptThenQueueAndFlush, &context);
    });
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(pending.get(), HVKDB_E_QUERY_FAILED);  // the query itself is what was ended
    EXPECT_EQ(context.flushed, SQLBASE_E_FLUSH_INTERRUPTED);
    EXPECT_EQ(context.queuedAfterFlush, 3u);
    // The query is over, and its interrupt with it, so the same three statements can now be
    // written.
    EXPECT_EQ(m_db->Flush(0), 0u);
    EXPECT_EQ(Rows("select id from t order by id"), (std::vector<std::string>{"1", "2", "100", "101", "102"}));
}

TEST_F(SQlBaseTest, QueuedStatementsAreWrittenByTheFlushThreadInTime)
{
    ASSERT_EQ(m_db->ExecAsync(u"insert into t(id, v) values(?, ?)", {1, u"later"}), 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Count() != "1" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Count(), "1");
    EXPECT_EQ(m_db->QueuedCount(), 0u);
}

TEST_F(SQlBaseTest, TheStatementThatMakesTheQueueGrowPast127WritesItAll)
{
    Stop();
    Start(true);
    for (int i = 1; i <= 127; ++i)
        ASSERT_EQ(m_db->ExecAsync(u"insert into t(id, v) values(?, 'q')", {i}), 0u);
    EXPECT_EQ(m_db->QueuedCount(), 127u);
    EXPECT_EQ(Count(), "0");
    // The 128th statement is over the limit, and with the flush thread paused it is this ExecAsync
    // call that writes all 128 before it returns.
    ASSERT_EQ(m_db->ExecAsync(u"insert into t(id, v) values(?, 'q')", {128}), 0u);
    EXPECT_EQ(m_db->QueuedCount(), 0u);
    EXPECT_EQ(Count(), "128");
}

TEST_F(SQlBaseTest, FlushThresholdAndAFailedStatementInTheBatch)
{
    Stop();
    Start(true);
    ASSERT_EQ(m_db->ExecAsync(u"insert into t(id, v) values(1, 'A')"), 0u);
    ASSERT_EQ(m_db->ExecAsync(u"insert into nowhere values(2)"), 0u);  // B fails
    ASSERT_EQ(m_db->ExecAsync(u"insert into t(id, v) values(3, 'C')"), 0u);
    // The threshold must be exceeded, not met: with three waiting, Flush(3) is a success that
    // writes nothing, while Flush(0) takes whatever there is.
    EXPECT_EQ(m_db->Flush(3), 0u);  // not more than 3 waiting: nothing written
    EXPECT_EQ(m_db->QueuedCount(), 3u);
    // B cannot ever be written: dropped, and the flush says so.
    EXPECT_EQ(m_db->Flush(0), SQLBASE_E_FLUSH_DROPPED);
    EXPECT_EQ(m_db->QueuedCount(), 0u);
    EXPECT_EQ(Rows("select v from t order by id"), (std::vector<std::string>{"A", "C"}));
}

TEST_F(SQlBaseTest, StatementsBeforeOneThatRolledTheTransactionBackAreWrittenAgain)
{
    Stop();
    Start(true);
    ASSERT_EQ(m_db->Exec(u"insert into t(id, v) values(1, 'old')", false), 0u);
    ASSERT_EQ(m_db->ExecAsync(u"insert into t(id, v) values(2, 'A')"), 0u);
    // A conflict under OR ROLLBACK makes SQLite end the whole transaction by itself.
    ASSERT_EQ(m_db->ExecAsync(u"insert or rollback into t(id, v) values(1, 'B')"), 0u);
    ASSERT_EQ(m_db->ExecAsync(u"insert into t(id, v) values(3, 'C')"), 0u);
    // The rollback that B causes also undoes A, which had already run. The flush has to notice
    // this, write A anew and drop only B; merely going on with C would lose A without a word.
    EXPECT_EQ(m_db->Flush(0), SQLBASE_E_FLUSH_DROPPED);
    EXPECT_EQ(Rows("select id, v from t order by id"),
              (std::vector<std::string>{"1|old", "2|A", "3|C"}));
}

TEST_F(SQlBaseTest, OrderlyReleaseWritesWhatIsQueued)
{
    Stop();
    Start(true);
    for (int i = 1; i <= 10; ++i)
        ASSERT_EQ(m_db->ExecAsync(u"insert into t(id, v) values(?, ?)", {i, u"kept"}), 0u);
    // Nothing is in the file yet, so the 10 rows counted after Stop were written by the release.
    EXPECT_EQ(Count(), "0");
    Stop();
    EXPECT_EQ(Count(), "10");
}

TEST_F(SQlBaseTest, ExecAsyncRunsAtOnceBeforeTheFlushThreadStarts)
{
    class CSchemaDb : public CTestDb {
    public:
        // Init calls this before the flush thread runs, so ExecAsync cannot leave the work to the
        // queue: it runs the statement at once and returns its result. Returning 0 keeps the
        // intended failure from failing Init.
        RESULT64 CreateSchema() override
        {
            CTestDb::CreateSchema();
            immediate = ExecAsync(u"insert into t(id, v) values(?, 'schema')", {1});
            failed = ExecAsync(u"insert into nowhere values(1)");
            return 0;
        }
        // Each starts at the opposite of what is expected, so a field left unset fails the test.
        RESULT64 immediate = 1, failed = 0;
    };
    Stop();
    auto* db = new CSchemaDb();
    ASSERT_EQ(db->Init(), 0u);
    EXPECT_EQ(db->immediate, 0u);
    EXPECT_EQ(db->failed, HVKDB_E_EXECASYNC_FAILED);
    EXPECT_EQ(db->QueuedCount(), 0u);
    EXPECT_EQ(Count(), "1");
    db->Release();
}

// A row call-back that queues a burst and flushes must neither deadlock with the flush
// thread nor lose what it queued.
struct ReentrantContext {
    CTestDb* db;
    RESULT64 flushed = 1;
    int rows = 0;
};

int QueueAndFlushInsideQuery(void* context, int, char** texts, char**)
{
    auto* c = static_cast<ReentrantContext*>(context);
    if (c->rows++ == 0) {
        // 200 statements are more than the 127 the queue holds, so ExecAsync itself also comes to
        // flush while the query is still running on this thread.
        for (int i = 100; i < 300; ++i)
            c->db->ExecAsync(u"insert into t(id, v) values(?, 'inner')", {i});
        c->flushed = c->db->Flush(0);
    }
    return 0;
}

TEST_F(SQlBaseTest, ARowCallBackMayQueueAndFlush)
{
    ASSERT_EQ(m_db->Exec(u"insert into t(id, v) values(1, 'a'); insert into t(id, v) values(2, 'b')", true), 0u);
    ReentrantContext context{m_db};
    auto pending = std::async(std::launch::async, [&] {
        // The condition id < 100 keeps the rows queued by the call-back out of the running query,
        // so it sees two rows however soon they are written.
        return m_db->Query(u"select id from t where id < 100", QueueAndFlushInsideQuery, &context);
    });
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(pending.get(), 0u);
    EXPECT_EQ(context.rows, 2);
    // Both answers are allowed because the flush thread is live here and may be at work at that
    // moment; the Flush after it writes what is left, and 2 + 200 rows make 202.
    EXPECT_TRUE(context.flushed == 0 || context.flushed == SQLBASE_E_FLUSH_BUSY);
    EXPECT_EQ(m_db->Flush(0), 0u);
    EXPECT_EQ(Count(), "202");
}

// Another process (the sqlite3 program) holds a lock on the file: a shared lock lets our
// statements run but makes COMMIT fail; a reserved lock makes the first write fail.
struct LockCase {
    const char* name;
    const char* lockSql;
    RESULT64 execResult;
    RESULT64 flushResult;
};

class SQlBaseLockTest : public SQlBaseTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(SQlBaseLockTest, ATransactionThatCannotFinishIsRolledBackAndReported)
{
    Stop();
    Start(true);
    // Keeps each locked attempt short, so that the 30 seconds allowed below run out only if the
    // engine is truly stuck.
    ASSERT_TRUE(m_db->SetBusyTimeout(200));
    ASSERT_EQ(m_db->ExecAsync(u"insert into t(id, v) values(10, 'queued')"), 0u);
    ASSERT_EQ(m_db->ExecAsync(u"insert into t(id, v) values(11, 'queued')"), 0u);
    {
        CliLock lock(File(), GetParam().lockSql);
        ASSERT_TRUE(lock.Held());
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Must come back (no endless "begin" behind a transaction left open).
            auto pending = std::async(std::launch::async, [this] {
                return m_db->Exec(u"insert into t(id, v) values(1, 'locked')", true);
            });
            ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            EXPECT_EQ(pending.get(), GetParam().execResult);
        }
        // The queue keeps its statements while the file stays locked.
        EXPECT_EQ(m_db->Flush(0), GetParam().flushResult);
        EXPECT_EQ(m_db->QueuedCount(), 2u);
    }
    // The closing scope has ended the other process's lock. The row with id 1 stays absent in the
    // end, as both its attempts were rolled back, while the queued rows 10 and 11 are written.
    EXPECT_EQ(m_db->Exec(u"insert into t(id, v) values(2, 'free')", true), 0u);
    EXPECT_EQ(m_db->Flush(0), 0u);
    EXPECT_EQ(m_db->QueuedCount(), 0u);
    EXPECT_EQ(Rows("select id, v from t order by id"),
              (std::vector<std::string>{"2|free", "10|queued", "11|queued"}));
}

// A reader's shared lock leaves the reserved lock free, so our insert runs and only COMMIT, which
// needs the file exclusively, fails. BEGIN IMMEDIATE takes the reserved lock itself, so the insert
// already fails. This holds for SQLite's rollback journal; in WAL mode a reader would not block
// the commit.
INSTANTIATE_TEST_SUITE_P(
    Locks, SQlBaseLockTest,
    ::testing::Values(
        LockCase{"SharedLock", "BEGIN; SELECT count(*) FROM t;", HVKDB_E_COMMIT_FAILED, SQLBASE_E_FLUSH_COMMIT_FAILED},
        LockCase{"ReservedLock", "BEGIN IMMEDIATE;", HVKDB_E_EXEC_TRANSACTION, SQLBASE_E_FLUSH_LOCKED}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

struct OpenCase {
    const char* name;
    enum { NoModule, DataFolderIsAFile, FileIsAFolder } setup;
    RESULT64 expected;
};

class SQlBaseOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(SQlBaseOpenTest, InitFailsWithTheStepsCode)
{
    DataRoot root;
    TempFolder emptyModules;
    // The environment belongs to the whole process, so the old value is kept and put back at the
    // end; otherwise later tests would look for modules in an empty folder. Empty stands for not
    // set.
    std::string previousModules = getenv("HVK_MODULE_DIR") ? getenv("HVK_MODULE_DIR") : "";
    switch (GetParam().setup) {
    case OpenCase::NoModule:
        setenv("HVK_MODULE_DIR", emptyModules.Path().c_str(), 1);
        break;
    case OpenCase::DataFolderIsAFile:
        // Opening RawDb and creating a table puts a regular file where the data folder has to go,
        // so the folder cannot be made.
        ASSERT_TRUE(RawDb(root.Root() + "/Orvane").Exec("create table x(a)"));
        break;
    case OpenCase::FileIsAFolder:
        // A folder with the database's own name cannot be opened as a file.
        ASSERT_TRUE(hvktest::MakePrivateFolders(root.ProductFolder() + "/TEST.DB"));
        break;
    }
    auto* db = new CTestDb();
    EXPECT_EQ(db->Init(), GetParam().expected);
    db->Release();
    if (previousModules.empty())
        unsetenv("HVK_MODULE_DIR");
    else
        setenv("HVK_MODULE_DIR", previousModules.c_str(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SQlBaseOpenTest,
    ::testing::Values(OpenCase{"NoSqliteModule", OpenCase::NoModule, CTestDb::kCodes.noEngine},
                      OpenCase{"DataFolderCannotBeMade", OpenCase::DataFolderIsAFile, CTestDb::kCodes.noDataFolder},
                      OpenCase{"FileCannotBeOpened", OpenCase::FileIsAFolder, CTestDb::kCodes.openFailed}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// 0xFFFFFFFF asks for one worker fewer than there are processors, but at least one: 8 gives 7,
// while 1 and 0 both give 1. A plain number such as 3 is taken as it is.
TEST(OvThreadTest, WorkerCountForAllButOneProcessor)
{
    EXPECT_EQ(COvThread::WorkerCount(0xFFFFFFFFu, 1), 1u);
    EXPECT_EQ(COvThread::WorkerCount(0xFFFFFFFFu, 0), 1u);
    EXPECT_EQ(COvThread::WorkerCount(0xFFFFFFFFu, 8), 7u);
    EXPECT_EQ(COvThread::WorkerCount(3, 8), 3u);

    struct Counting : COvThread {
        std::atomic<int> runs{0};
        void Run() override
        {
            ++runs;
            // A wait that times out returns false and is simply repeated, so a worker leaves only
            // on the stop flag.
            while (!WaitForStop(1000)) {
            }
        }
    } pool;
    const uint32_t started = pool.Start(0xFFFFFFFFu);
    EXPECT_GE(started, 1u);
    EXPECT_TRUE(pool.IsRunning());
    pool.Stop();  // returns at once: the workers wake on the stop flag
    EXPECT_FALSE(pool.IsRunning());
    EXPECT_TRUE(pool.IsStopping());
    // The count can be compared exactly only because Stop waits for the workers; one still
    // starting up would be missing from it.
    EXPECT_EQ(pool.runs.load(), static_cast<int>(started));
}

}  // namespace

namespace {

// The four lists run in step, one entry per column, and a NULL column gets an entry in each, so an
// index means the same column throughout.
struct TypedRow {
    std::vector<bool> nulls;
    std::vector<int64_t> numbers;
    std::vector<std::u16string> texts;
    std::vector<std::string> utf8;
};

int CollectTyped(void* context, const IDbRow& row)
{
    auto* rows = static_cast<std::vector<TypedRow>*>(context);
    TypedRow out;
    for (int c = 0; c < row.ColumnCount(); ++c) {
        out.nulls.push_back(row.IsNull(c));
        out.numbers.push_back(row.Int64(c));
        size_t units = 0;
        // The text is copied before Text8 is called, since SQLite may convert the value in place
        // and move its text. The length comes from units, so a zero character inside would not cut
        // it.
        const char16_t* text = row.Text16(c, &units);
        out.texts.push_back(text ? std::u16string(text, units) : u"<null>");
        // The same text as the UTF-8 it is kept in.
        size_t bytes = 0;
        const char* utf8 = row.Text8(c, &bytes);
        out.utf8.push_back(utf8 ? std::string(utf8, bytes) : "<null>");
    }
    rows->push_back(out);
    return 0;
}

}  // namespace

TEST_F(SQlBaseTest, ATypedQueryReadsNumbersAndTextsInTheirOwnTypes)
{
    ASSERT_EQ(m_db->Exec(u"create table n(a integer, b integer, c text)", false), 0u);
    const std::u16string text = u"Aufgabe \u00e4 \U0001F600 '%_";
    ASSERT_EQ(m_db->Exec(u"insert into n values (?, ?, ?), (null, ?, null)", false,
                         DbValues{DbValue(static_cast<unsigned long long>(0xFFFFFFFFFFFFFFFFull)),
                                  DbValue(static_cast<long long>(133500000000000000ll)), DbValue(text),
                                  DbValue(-7)}),
              0u);
    std::vector<TypedRow> rows;
    ASSERT_EQ(m_db->QueryTyped(u"select a, b, c from n where b <> ? order by rowid", CollectTyped, &rows,
                               DbValues{DbValue(0)}),
              0u);
    ASSERT_EQ(rows.size(), 2u);
    // Kept as the signed number -1; the cast gives back the same 64 bits.
    EXPECT_EQ(static_cast<uint64_t>(rows[0].numbers[0]), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(rows[0].numbers[1], 133500000000000000ll);
    EXPECT_EQ(rows[0].texts[2], text);
    EXPECT_EQ(rows[0].utf8[2], Utf16ToUtf8(text));
    EXPECT_EQ(rows[1].utf8[2], "<null>");
    EXPECT_EQ(rows[1].nulls, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(rows[1].numbers[1], -7);
    EXPECT_EQ(rows[1].texts[2], u"<null>");

    // The same refusals and failures as the text rows.
    EXPECT_EQ(m_db->QueryTyped(u"select 1", CollectTyped, nullptr), HVKDB_E_QUERY_ARGUMENT);
    EXPECT_EQ(m_db->QueryTyped(u"select 1", nullptr, &rows), HVKDB_E_QUERY_ARGUMENT);
    EXPECT_EQ(m_db->QueryTyped(u"select * from nowhere", CollectTyped, &rows), HVKDB_E_QUERY_FAILED);
    // A typed call-back ends the query by the same rule as StopAtFirstRow: a result other than 0
    // makes it a failure.
    EXPECT_EQ(m_db->QueryTyped(u"select a from n", [](void*, const IDbRow&) { return 1; }, &rows),
              HVKDB_E_QUERY_FAILED);
}
