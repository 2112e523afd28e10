// Typed rows from a real database: each column kind, NULLs, short rows, UTF-8 <-> UTF-16,
// ownership of the rows, and the empty holder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "DBAccess.h"
#include "DbTestSupport.h"
#include "KstString.h"
#include "TestDb.h"

using namespace dbtest;

namespace {

// The 32-bit result is the low half of the 64-bit one, not a limit of its own: 4294967297 is 2^32
// + 1 and gives 1, -1 gives all ones, and -2^63 gives 0. Parsing skips leading blanks and stops at
// the first character that is no digit, so "12abc" gives 12 and "abc" gives 0.
TEST(GetColumnValueTest, NumbersParseAsFarAsTheyGo)
{
    struct Case {
        const char* text;
        uint32_t u32;
        uint64_t u64;
    } cases[] = {
        {"4294967297", 1u, 4294967297ull},
        {"12abc", 12u, 12ull},
        {"-1", 0xFFFFFFFFu, std::numeric_limits<uint64_t>::max()},
        {"  +42", 42u, 42ull},
        {"", 0u, 0ull},
        {"abc", 0u, 0ull},
        {"18446744073709551615", 0xFFFFFFFFu, 0x7FFFFFFFFFFFFFFFull},  // saturates like _atoi64
        {"-9223372036854775808", 0u, 0x8000000000000000ull},
    };
    for (const Case& c : cases) {
        // Both start at 7, so a text without digits must really store 0 to pass; leaving the
        // target alone would show as 7.
        uint32_t u32 = 7;
        uint64_t u64 = 7;
        GetColumnValue(c.text, u32);
        GetColumnValue(c.text, u64);
        EXPECT_EQ(u32, c.u32) << c.text;
        EXPECT_EQ(u64, c.u64) << c.text;
    }
    // A null pointer, unlike the empty text in the cases above, leaves the target as it was
    // instead of storing 0 or an empty string.
    uint32_t keep32 = 5;
    uint64_t keep64 = 6;
    std::u16string keepWide = u"w";
    std::string keepNarrow = "n";
    GetColumnValue(nullptr, keep32);
    GetColumnValue(nullptr, keep64);
    GetColumnValue(nullptr, keepWide);
    GetColumnValue(nullptr, keepNarrow);
    EXPECT_EQ(keep32, 5u);
    EXPECT_EQ(keep64, 6u);
    EXPECT_EQ(keepWide, u"w");
    EXPECT_EQ(keepNarrow, "n");
}

TEST(CArrayBufTest, ResizeToZeroLeavesNoBuffer)
{
    CArrayBuf<char16_t> empty(0);
    EXPECT_EQ(empty.Buffer(), nullptr);
    EXPECT_EQ(empty.Count(), 0);
    CArrayBuf<unsigned char> bytes(16);
    EXPECT_NE(bytes.Buffer(), nullptr);
    EXPECT_EQ(bytes.Count(), 16);
    bytes.Resize(0);
    EXPECT_EQ(bytes.Buffer(), nullptr);
    EXPECT_EQ(bytes.Count(), 0);
}

// Counts live rows, to show that a result set deletes each row exactly once.
int g_liveRows = 0;
struct CountedRow : CDBItem_1<uint32_t> {
    CountedRow() { ++g_liveRows; }
    ~CountedRow() override { --g_liveRows; }
};

class DBAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The engine starts with one reference, which the fixture keeps until TearDown. The AddRef
        // below gives the holder a second one, so deleting the holder leaves the engine alive for
        // the fixture's own Release.
        m_engine = new CTestDb();
        ASSERT_EQ(m_engine->Init(), 0u);
        // No column has a declared type, so SQLite applies no affinity and keeps each value in the
        // storage class it was given: a number stays a number, a text stays a text.
        ASSERT_EQ(m_engine->Exec(u"create table rows(a, b, c, d, e, f, g, h, i, j, k, l, m, n)", false), 0u);
        m_engine->AddRef();  // one for the holder
        m_access = new CDBAccess(static_cast<IHvkDB*>(m_engine));
    }
    void TearDown() override
    {
        delete m_access;
        m_engine->Release();
    }

    DataRoot m_root;
    CTestDb* m_engine = nullptr;
    CDBAccess* m_access = nullptr;
};

// Text outside the basic plane, quotes and comment marks, in both widths.
const char16_t kWide[] = u"\U0001F600 Gr\u00FC\u00DFe 'x';-- \u4E2D";
// The literal is split after \x9F because a hex escape takes in every hex digit that follows, and
// the "e" of the word would otherwise become part of it.
const char kUtf8[] = "\xF0\x9F\x98\x80 Gr\xC3\xBC\xC3\x9F" "e 'x';-- \xE4\xB8\xAD";

TEST_F(DBAccessTest, FourteenColumnsOfEveryKindRoundTrip)
{
    // SQLite integers are signed 64-bit, so 2^64 - 1 has to be kept as -1. The column then reads
    // as the text "-1", which parses back to all ones; the decimal text 18446744073709551615 would
    // have saturated at 2^63 - 1.
    const uint64_t big = std::numeric_limits<uint64_t>::max();
    ASSERT_EQ(m_access->Exec(u"insert into rows values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", true,
                             {kWide, 4294967295u, big, u"", 1, 2, u";--", u"'", 3, DbValue::Null(), 4,
                              u"end", kWide, 4294967296ull}),
              0u);
    using Row = CDBItem_14<std::u16string, uint32_t, uint64_t, std::u16string, uint32_t, uint32_t,
                           std::u16string, std::u16string, uint32_t, std::u16string, uint32_t,
                           std::u16string, std::string, uint32_t>;
    CQueryVector<Row> result;
    ASSERT_EQ(m_access->Query(u"select * from rows where a = ?", &result, {kWide}), 0u);
    ASSERT_EQ(result.size(), 1u);
    const Row& r = *result[0];
    EXPECT_EQ(r.m_v1, kWide);
    EXPECT_EQ(r.m_v2, 4294967295u);
    EXPECT_EQ(r.m_v3, big);
    EXPECT_EQ(r.m_v4, u"");
    EXPECT_EQ(r.m_v5, 1u);
    EXPECT_EQ(r.m_v6, 2u);
    EXPECT_EQ(r.m_v7, u";--");
    EXPECT_EQ(r.m_v8, u"'");
    EXPECT_EQ(r.m_v9, 3u);
    EXPECT_EQ(r.m_v10, u"");  // NULL keeps the initial value
    EXPECT_EQ(r.m_v11, 4u);
    EXPECT_EQ(r.m_v12, u"end");
    EXPECT_EQ(r.m_v13, kUtf8);
    EXPECT_EQ(r.m_v14, 0u);  // 2^32 keeps its low 32 bits
    // The file holds UTF-8.
    EXPECT_EQ(RawDb(m_root.ProductFolder() + "/TEST.DB").One("select a from rows"), kUtf8);
}

// A column of a typed row reads as the text rows read the same column, whatever it holds:
// each storage class, and texts that numbers are parsed from or that are not clean UTF-8.
TEST_F(DBAccessTest, ATypedRowsColumnReadsAsTheTextRowsReadIt)
{
    // These are SQL expressions pasted into the insert, so that blobs, casts and reals can be
    // stored as such. 1e20 shows how the two ways of reading could part: its text is "1.0e+20",
    // which parses to 1, while SQLite's own integer read of that real would clamp to 2^63 - 1.
    const char* const values[] = {
        "NULL", "7", "-1", "4294967297", "9223372036854775807", "-9223372036854775808",
        "2.5", "2.9999999999999996", "1e20", "-0.5", "'12abc'", "' 42'", "''", "'abc'",
        "'99999999999999999999x'", "x'3132'", "x''", "cast(x'6162006364' as text)",
        "cast(x'41ff42' as text)", "'Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80'",
    };
    // The text starts filled so that a read must replace it whole. For NULL the text row's column
    // is still its empty initial value, so ReadColumn has to clear the old text there, while
    // GetColumnValue keeps its target.
    struct Read {
        uint32_t u32 = 0;
        uint64_t u64 = 0;
        std::u16string text = u"earlier, longer text";
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        ASSERT_EQ(m_access->Exec(u"delete from rows", false), 0u);
        ASSERT_EQ(m_access->Exec((u"insert into rows(a) values(" + AnsiToWide(value, std::strlen(value)) + u")").c_str(),
                                 false),
                  0u);
        CQueryVector<CDBItem_3<uint32_t, uint64_t, std::u16string>> texts;
        ASSERT_EQ(m_access->Query(u"select a, a, a from rows", &texts), 0u);
        ASSERT_EQ(texts.size(), 1u);
        Read typed;
        ASSERT_EQ(m_access->QueryTyped(u"select a, a, a from rows",
                                       [](void* context, const IDbRow& row) {
                                           auto* read = static_cast<Read*>(context);
                                           ReadColumn(row, 0, read->u32);
                                           ReadColumn(row, 1, read->u64);
                                           ReadColumn(row, 2, read->text);
                                           return 0;
                                       },
                                       &typed),
                  0u);
        EXPECT_EQ(typed.u32, texts[0]->m_v1);
        EXPECT_EQ(typed.u64, texts[0]->m_v2);
        EXPECT_EQ(typed.text, texts[0]->m_v3);
    }
}

TEST_F(DBAccessTest, NullAndMissingColumnsKeepTheirInitialValues)
{
    ASSERT_EQ(m_access->Exec(u"insert into rows(a, b, c) values(?, ?, ?)", false, {u"h1", u"pc", DbValue::Null()}), 0u);
    CQueryVector<CDBItem_3<std::u16string, std::u16string, uint32_t>> withNull;
    ASSERT_EQ(m_access->Query(u"select a, b, c from rows", &withNull), 0u);
    ASSERT_EQ(withNull.size(), 1u);
    EXPECT_EQ(withNull[0]->m_v2, u"pc");
    EXPECT_EQ(withNull[0]->m_v3, 0u);

    // The query gives one column for a row type of three; the two without a column stay at 0 and
    // the empty text, and the query still succeeds.
    CQueryList<CDBItem_3<std::u16string, uint32_t, std::u16string>> shortRow;
    ASSERT_EQ(m_access->Query(u"select a from rows", &shortRow), 0u);
    ASSERT_EQ(shortRow.size(), 1u);
    EXPECT_EQ(shortRow.front()->m_v1, u"h1");
    EXPECT_EQ(shortRow.front()->m_v2, 0u);
    EXPECT_EQ(shortRow.front()->m_v3, u"");

    CQueryVector<CDBItem_1<uint32_t>> none;
    EXPECT_EQ(m_access->Query(u"select b from rows where a = ?", &none, {u"nobody"}), 0u);
    EXPECT_TRUE(none.empty());
}

TEST_F(DBAccessTest, AResultSetDeletesEachRowOnce)
{
    ASSERT_EQ(m_access->Exec(u"insert into rows(a) values(1); insert into rows(a) values(2); insert into rows(a) values(3)", true), 0u);
    {
        CQueryVector<CountedRow> result;
        ASSERT_EQ(m_access->Query(u"select a from rows order by a", &result), 0u);
        ASSERT_EQ(result.size(), 3u);
        EXPECT_EQ(result[2]->m_v1, 3u);
        EXPECT_EQ(g_liveRows, 3);
    }
    EXPECT_EQ(g_liveRows, 0);
    {
        CQueryList<CountedRow> list;
        // Rows added before a failure stay in the set.
        EXPECT_EQ(m_access->Query(u"select a from rows union all select * from nowhere", &list),
                  HVKDB_E_QUERY_FAILED);
        // The missing table makes SQLite refuse the whole statement when it is prepared, before a
        // first row, so the same list ends with 3 rows and not 6.
        EXPECT_EQ(m_access->Query(u"select a from rows", &list), 0u);
        EXPECT_EQ(list.size(), 3u);
    }
    EXPECT_EQ(g_liveRows, 0);
}

TEST(CDBAccessEmptyTest, AnEmptyHolderGivesItsOwnCodes)
{
    // The cast picks the constructor that takes an engine; a bare nullptr would fit the one that
    // takes a module name just as well.
    CDBAccess empty(static_cast<IHvkDB*>(nullptr));
    EXPECT_FALSE(empty);
    CQueryVector<CDBItem_1<uint32_t>> result;
    EXPECT_EQ(empty.Exec(u"select 1", false), DBACCESS_E_EXEC_NO_DB);
    EXPECT_EQ(empty.Query(u"select 1", &result), DBACCESS_E_QUERY_NO_DB);
    // A module that cannot be loaded does not fail the construction; it shows at the first call,
    // with the same code as a null engine.
    CDBAccess unbound("NoSuchModule.dll");
    EXPECT_EQ(unbound.Query(u"select 1", &result), DBACCESS_E_QUERY_NO_DB);
}

}  // namespace
