// The sqlite module as its callers bind it: "sqlite3_opdb" from sqlite.so.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "ModuleBinding.h"
#include "interfaces/ISQLite3.h"

using namespace dbtest;

namespace {

int Collect(void* context, int count, char** texts, char**)
{
    auto* rows = static_cast<std::vector<std::string>*>(context);
    for (int i = 0; i < count; ++i)
        rows->push_back(texts[i] ? texts[i] : "NULL");
    return 0;
}

class SQLite3ImpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto open = reinterpret_cast<PFN_SQLITE3_OPDB>(LoadProc("sqlite.dll", "sqlite3_opdb"));
        ASSERT_NE(open, nullptr);
        m_engine.Attach(open());
        ASSERT_TRUE(m_engine);
        m_path = m_folder.Path() + "/engine.db";
    }
    int Code()
    {
        char message[256];
        return m_engine->LastError(message, sizeof message);
    }

    TempFolder m_folder;
    std::string m_path;
    COvAutoPtr<ISQLite3Imp> m_engine;
};

TEST_F(SQLite3ImpTest, NewFileIsPrivateAndSymlinksAreRefused)
{
    EXPECT_FALSE(m_engine->Exec("select 1", nullptr, nullptr, nullptr, 0));  // nothing open
    ASSERT_TRUE(m_engine->Open(m_path.c_str(), 1));
    EXPECT_EQ(FileMode(m_path), 0600u);

    const std::string link = m_folder.Path() + "/link.db";
    ASSERT_EQ(symlink(m_path.c_str(), link.c_str()), 0);
    EXPECT_FALSE(m_engine->Open(link.c_str(), 1));
    EXPECT_FALSE(m_engine->Open((m_folder.Path() + "/missing.db").c_str(), 0));
}

TEST_F(SQLite3ImpTest, SeveralStatementsWithValuesAndRows)
{
    ASSERT_TRUE(m_engine->Open(m_path.c_str(), 1));
    const DbValue values[] = {DbValue(1), DbValue(u"\U0001F600'x;--"), DbValue(2.5), DbValue::Null(),
                              DbValue(1)};
    ASSERT_TRUE(m_engine->Exec("create table t(a, b); insert into t values(?, ?); "
                               "insert into t values(?, ?); -- trailing comment\n",
                               nullptr, nullptr, values, 4));
    std::vector<std::string> rows;
    ASSERT_TRUE(m_engine->Exec("select b from t where a = ? order by rowid", Collect, &rows, values + 4, 1));
    EXPECT_EQ(rows, (std::vector<std::string>{"\xF0\x9F\x98\x80'x;--"}));
    rows.clear();
    ASSERT_TRUE(m_engine->Exec("select a, b from t where a > 2", Collect, &rows, nullptr, 0));
    EXPECT_EQ(rows, (std::vector<std::string>{"2.5", "NULL"}));

    EXPECT_FALSE(m_engine->Exec("insert into t values(?, ?)", nullptr, nullptr, values, 1));
    EXPECT_EQ(Code(), 25 /* SQLITE_RANGE */);
    EXPECT_FALSE(m_engine->Exec("select ?", nullptr, nullptr, values, 2));
    EXPECT_EQ(Code(), 25);
    EXPECT_FALSE(m_engine->Exec("select * from nowhere", nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(Code(), 1 /* SQLITE_ERROR */);
    EXPECT_TRUE(m_engine->Exec("  ", nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(Code(), 0);
}

TEST_F(SQLite3ImpTest, BusyTimeOutAndTransactionState)
{
    ASSERT_TRUE(m_engine->Open(m_path.c_str(), 1));
    ASSERT_TRUE(m_engine->Exec("create table t(a)", nullptr, nullptr, nullptr, 0));
    EXPECT_TRUE(m_engine->IsAutocommit());
    ASSERT_TRUE(m_engine->Exec("begin", nullptr, nullptr, nullptr, 0));
    EXPECT_FALSE(m_engine->IsAutocommit());
    ASSERT_TRUE(m_engine->Exec("rollback", nullptr, nullptr, nullptr, 0));

    ASSERT_TRUE(m_engine->SetBusyTimeout(100));
    CliLock lock(m_path, "BEGIN IMMEDIATE;");
    ASSERT_TRUE(lock.Held());
    EXPECT_FALSE(m_engine->Exec("insert into t values(1)", nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(Code() & 0xff, 5 /* SQLITE_BUSY */);
    lock.Release();
    EXPECT_TRUE(m_engine->Exec("insert into t values(1)", nullptr, nullptr, nullptr, 0));
}

// Texts that run again reuse their prepared statement; a row call-back that runs the
// same text (or many others) while it is stepping must still get correct rows.
struct Nested {
    ISQLite3Imp* engine;
    std::vector<std::string> inner;
    int depth = 0;
};

int RunSameTextInside(void* context, int count, char** texts, char**)
{
    auto* nested = static_cast<Nested*>(context);
    if (nested->depth++ == 0) {
        // The same text while its statement steps, then enough others to fill the cache.
        if (!nested->engine->Exec("select a from t order by a", Collect, &nested->inner, nullptr, 0))
            return 1;
        for (int i = 0; i < 100; ++i) {
            const std::string sql = "select " + std::to_string(i);
            if (!nested->engine->Exec(sql.c_str(), nullptr, nullptr, nullptr, 0))
                return 1;
        }
    }
    nested->inner.push_back(std::string("outer:") + (count && texts[0] ? texts[0] : "NULL"));
    return 0;
}

TEST_F(SQLite3ImpTest, RepeatedTextsAreCorrectWhileNestedAndAfterSchemaChanges)
{
    ASSERT_TRUE(m_engine->Open(m_path.c_str(), 1));
    ASSERT_TRUE(m_engine->Exec("create table t(a); insert into t values(1); insert into t values(2)",
                               nullptr, nullptr, nullptr, 0));
    Nested nested{m_engine.Get(), {}, 0};
    ASSERT_TRUE(m_engine->Exec("select a from t order by a", RunSameTextInside, &nested, nullptr, 0));
    EXPECT_EQ(nested.inner, (std::vector<std::string>{"1", "2", "outer:1", "outer:2"}));

    const DbValue two(2);
    std::vector<std::string> rows;
    ASSERT_TRUE(m_engine->Exec("select * from t where a = ?", Collect, &rows, &two, 1));
    ASSERT_TRUE(m_engine->Exec("alter table t add column b default 'new'", nullptr, nullptr, nullptr, 0));
    rows.clear();
    ASSERT_TRUE(m_engine->Exec("select * from t where a = ?", Collect, &rows, &two, 1));
    EXPECT_EQ(rows, (std::vector<std::string>{"2", "new"}));
}

// SQLite's own allocator, counting the bytes asked of it, for as long as the object lives
// (the module's engine uses the same library in this process). No connection may be open
// when it is made or goes: SQLite is shut down to change its allocator.
class CountedAllocations {
public:
    CountedAllocations()
    {
        sqlite3_shutdown();
        m_installed = sqlite3_config(SQLITE_CONFIG_GETMALLOC, &s_base) == SQLITE_OK;
        sqlite3_mem_methods counting = s_base;
        counting.xMalloc = [](int bytes) {
            s_bytes += static_cast<uint64_t>(bytes);
            return s_base.xMalloc(bytes);
        };
        counting.xRealloc = [](void* old, int bytes) {
            s_bytes += static_cast<uint64_t>(bytes);
            return s_base.xRealloc(old, bytes);
        };
        m_installed = m_installed && sqlite3_config(SQLITE_CONFIG_MALLOC, &counting) == SQLITE_OK &&
                      sqlite3_initialize() == SQLITE_OK;
    }
    ~CountedAllocations()
    {
        sqlite3_shutdown();
        if (m_installed)
            sqlite3_config(SQLITE_CONFIG_MALLOC, &s_base);
    }
    CountedAllocations(const CountedAllocations&) = delete;
    CountedAllocations& operator=(const CountedAllocations&) = delete;

    bool Installed() const { return m_installed; }
    uint64_t Bytes() const { return s_bytes.load(); }

private:
    static sqlite3_mem_methods s_base;
    static std::atomic<uint64_t> s_bytes;
    bool m_installed = false;
};

sqlite3_mem_methods CountedAllocations::s_base;
std::atomic<uint64_t> CountedAllocations::s_bytes{0};

TEST_F(SQLite3ImpTest, ATextOfManyStatementsIsParsedWhereItLies)
{
    CountedAllocations counted;
    ASSERT_TRUE(counted.Installed());
    // An engine of its own, closed before the allocator is put back.
    COvAutoPtr<ISQLite3Imp> engine;
    engine.Attach(reinterpret_cast<PFN_SQLITE3_OPDB>(LoadProc("sqlite.dll", "sqlite3_opdb"))());
    ASSERT_TRUE(engine && engine->Open(m_path.c_str(), 1));
    const std::string statement = "select '" + std::string(100, 'x') + "';\n";
    auto bytesFor = [&](int statements) {
        std::string text;
        for (int i = 0; i < statements; ++i)
            text += statement;
        const uint64_t before = counted.Bytes();
        EXPECT_TRUE(engine->Exec(text.c_str(), nullptr, nullptr, nullptr, 0)) << statements;
        return counted.Bytes() - before;
    };
    // Parsed where it lies, each statement costs about the same: four times the statements,
    // about four times the bytes. A copy of the rest of the text for each statement would
    // make it sixteen times (about 56 MB for the longer text).
    const uint64_t few = bytesFor(250);
    const uint64_t many = bytesFor(1000);
    EXPECT_GT(few, 0u);
    EXPECT_LT(many, 8 * few) << "250 statements: " << few << " bytes; 1000: " << many;
    RecordProperty("bytes_250_statements", std::to_string(few));
    RecordProperty("bytes_1000_statements", std::to_string(many));
}

}  // namespace
