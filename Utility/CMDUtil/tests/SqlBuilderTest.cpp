/*
 * Pins the exact SQL text made by the insert, update, delete and query builders, then checks that
 * SQLite reads that text as intended. The golden cases compare whole statements. The round trip
 * stores awkward strings in an in-memory database, finds them again by equality, updates and
 * deletes them, and counts rows to show that nothing else changed. The assertions at the end keep
 * run-time text out of the places meant for names and raw SQL, and they fail at compile time.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <type_traits>
#include <string>

#include "KstString.h"
#include "cmd/SqlBuilder.h"

namespace {

// Keeps the low byte of each UTF-16 unit, so it is exact for ASCII alone. The golden statements
// are ASCII; the round trip uses it just for a failure message.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

template <class Builder>
std::u16string Sql(const Builder& b)
{
    std::u16string out;
    b.GetSql(out);
    return out;
}

}  // namespace

// Spacing is part of the expectation, such as the blank before each closing parenthesis of an
// insert and the two blanks before limit.
TEST(SqlBuilder, GoldenStatements)
{
    struct Case {
        const char* expected;
        std::function<std::u16string()> build;
    };
    const Case cases[] = {
        {"insert into task (task_id, version, checksum ) values ('a''b', 1, 12345 )",
         [] {
             // The quote inside the value is doubled, so a'b becomes 'a''b'; the numbers stand
             // without quotes.
             CSqlInsert s(u"task"_sql);
             s.Add(u"task_id"_sql, u"a'b");
             s.Add(u"version"_sql, uint32_t(1));
             s.Add(u"checksum"_sql, int64_t(12345));
             return Sql(s);
         }},
        {"insert into task (name ) values ('n' )",
         [] {
             CSqlInsert s(u"task"_sql);
             s.Add(u"task_id"_sql, u"");  // an empty text adds neither column nor value
             // A null pointer is treated like the empty text, so just name reaches the statement.
             s.Add(u"task_id"_sql, static_cast<const char16_t*>(nullptr));
             s.Add(u"name"_sql, u"n");
             return Sql(s);
         }},
        {"insert into t (a, b, c, d, e, f ) values (-1294967296, -1, 65535, '0aff', null, 1.500000 )",
         [] {
             CSqlInsert s(u"t"_sql);
             // A uint32_t is written as the signed 32-bit number with the same bits: 3000000000 -
             // 4294967296 = -1294967296, and 4294967295 becomes -1. The uint16_t 65535 fits and
             // stays positive.
             s.Add(u"a"_sql, uint32_t(3000000000u));
             s.Add(u"b"_sql, uint32_t(4294967295u));
             s.Add(u"c"_sql, uint16_t(65535));
             const uint8_t bytes[] = {0x0A, 0xFF};
             // Bytes become quoted lower-case hex, two digits each, so 0x0A keeps its leading
             // zero: '0aff'.
             s.Add(u"d"_sql, bytes, 2);
             s.AddNull(u"e"_sql);
             s.Add(u"f"_sql, 1.5);
             s.Add(u"g"_sql, static_cast<const uint8_t*>(nullptr), 3);  // no bytes: nothing
             return Sql(s);
         }},
        {"insert into t", [] { return Sql(CSqlInsert(u"t"_sql)); }},
        {"update task_deploy set running = 0 where task_id = 'x' and comupter_id = 'y'",
         [] {
             CSqlUpdate s(u"task_deploy"_sql);
             s.Add(u"running"_sql, uint32_t(0));
             // The first condition opens the where clause and its own "and" is not written; later
             // ones are joined by theirs.
             s.And(u"task_id"_sql, u"x", u"="_sql);
             s.And(u"comupter_id"_sql, u"y", u"="_sql);
             return Sql(s);
         }},
        {"update t set a = b, c = 'd' where x is null or y = 2 or z like 'p%'",
         [] {
             CSqlUpdate s(u"t"_sql);
             // The last argument decides on quotes: false leaves b bare, as a column or
             // expression, and true makes the text 'd'.
             s.AddRaw(u"a"_sql, u"b"_sql, false);
             s.AddRaw(u"c"_sql, u"d"_sql, true);
             s.And(u"x"_sql, u"", u"="_sql);  // a condition on an empty text means is null
             s.Or(u"y"_sql, int64_t(2), u"="_sql);
             s.OrLike(u"z"_sql, u"p%");
             return Sql(s);
         }},
        {"update t where a > 1.000000 and b is null",
         [] {
             CSqlUpdate s(u"t"_sql);
             // With no column added, the text runs from the table name straight into the where
             // clause.
             s.And(u"a"_sql, 1.0, u">"_sql);
             s.AndIsNull(u"b"_sql);
             // Unlike And, which turns an empty text into "is null", a like on an empty text adds
             // no condition.
             s.AndLike(u"c"_sql, u"");  // nothing
             return Sql(s);
         }},
        {"delete from task where task_id = 'a' or name = 'b'",
         [] {
             CSqlDelete s(u"task"_sql);
             s.And(u"task_id"_sql, u"a", u"="_sql);
             s.Or(u"name"_sql, u"b", u"="_sql);
             return Sql(s);
         }},
        {"select * from task", [] { return Sql(CSqlQuery(u"task"_sql)); }},
        {"select a, b from t", [] {
             CSqlQuery s(u"t"_sql);
             s.AddColumns(u"a"_sql, u"b"_sql);
             return Sql(s);
         }},
        {"select task.id, name from task, task_deploy where task_deploy.comupter_id = Station.HOSTID and "
         "task.task_id like 'x''%' order by task.id desc  limit 100",
         [] {
             CSqlQuery s(u"task, task_deploy"_sql);
             s.AddColumns(u"task.id"_sql, u"name"_sql, u""_sql, u"never"_sql);  // stops at the empty one
             // With false the right side stays bare, so two columns are compared; quoted, it would
             // be the text 'Station.HOSTID'.
             s.And(u"task_deploy.comupter_id"_sql, u"Station.HOSTID"_sql, u"="_sql, false);
             // The quote is doubled but the % passes through and stays a wildcard.
             s.AndLike(u"task.task_id"_sql, u"x'%");
             s.OrderBy(u"task.id"_sql, false);
             s.SetLimit(100);
             return Sql(s);
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(c.build()), c.expected);
    }
}

// Values with quotes, statement separators and text outside the BMP go through real SQLite
// as data and come back unchanged; nothing else in the database changes.
TEST(SqlBuilder, InjectionRoundTripThroughSqlite)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // sqlite3_exec runs every statement in the text, so a second one smuggled in by a value would
    // really take effect and show in the counts below.
    auto exec = [&](const std::u16string& sql) {
        char* error = nullptr;
        int rc = sqlite3_exec(db, Utf16ToUtf8(sql).c_str(), nullptr, nullptr, &error);
        sqlite3_free(error);
        return rc;
    };
    ASSERT_EQ(exec(u"create table task (id integer primary key autoincrement, task_id nvarchar(40), "
                   u"name nvarchar(80), detail text); create table other (x integer); insert into other values (1)"),
              SQLITE_OK);
    // Gives -1 when the query fails or has no row, which no expected count equals.
    auto count = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        int n = -1;
        if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return n;
    };

    // If its quotes got through, the value with or '1'='1 would match all rows stored so far. The
    // one starting with a backslash checks that the quote after it is still doubled, as SQLite has
    // no backslash escape.
    const std::u16string values[] = {u"'", u"';drop table task;--", u"a''b'", u"\U0001F600 \u00e9\u4e2d",
                                     u"x' or '1'='1", u"\\'; delete from other; --"};
    int n = 0;
    for (const std::u16string& v : values) {
        CSqlInsert insert(u"task"_sql);
        insert.Add(u"task_id"_sql, v.c_str());
        insert.Add(u"name"_sql, v.c_str());
        ASSERT_EQ(exec(Sql(insert)), SQLITE_OK) << Narrow(Sql(insert));
        ++n;

        CSqlQuery query(u"task"_sql);
        query.AddColumn(u"name"_sql);
        query.And(u"task_id"_sql, v.c_str(), u"="_sql);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, Utf16ToUtf8(Sql(query)).c_str(), -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        // Copied before the next step, which ends the life of the column's text.
        std::string got(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << "exactly one row";
        sqlite3_finalize(st);
        EXPECT_EQ(got, Utf16ToUtf8(v));

        CSqlUpdate update(u"task"_sql);
        update.Add(u"detail"_sql, v.c_str());
        update.And(u"task_id"_sql, v.c_str(), u"="_sql);
        ASSERT_EQ(exec(Sql(update)), SQLITE_OK);
        // The values are all different, so each update must touch just its own row.
        EXPECT_EQ(sqlite3_changes(db), 1);
    }
    EXPECT_EQ(count("select count(*) from task"), n);
    EXPECT_EQ(count("select count(*) from other"), 1);
    EXPECT_EQ(count("select count(*) from task where detail = name"), n);

    CSqlDelete remove(u"task"_sql);
    remove.And(u"task_id"_sql, u"';drop table task;--", u"="_sql);
    ASSERT_EQ(exec(Sql(remove)), SQLITE_OK);
    EXPECT_EQ(sqlite3_changes(db), 1);
    // The delete takes the row holding the second value, so five of the six remain.
    EXPECT_EQ(count("select count(*) from task"), n - 1);
    sqlite3_close(db);
}

TEST(SqlBuilder, LargeStatementsHaveNoLengthLimit)
{
    std::u16string big(2 * 1024 * 1024, u'x');
    // One quote inside the text adds one character when doubled. The expected size is 2097152 + 1
    // + 39 = 2097192, where 39 is the statement around an empty value.
    big[1000] = u'\'';
    CSqlInsert s(u"task"_sql);
    s.Add(u"detail"_sql, big.c_str());
    std::u16string sql = Sql(s);
    EXPECT_EQ(sql.size(), big.size() + 1 + std::u16string(u"insert into task (detail ) values ('' )").size());
}

// Raw values and names are constants: only a string literal makes a CSqlConst.
static_assert(!std::is_constructible<CSqlConst, const char16_t*>::value, "no CSqlConst from a pointer");
static_assert(!std::is_constructible<CSqlConst, std::u16string>::value, "no CSqlConst from a string");
// A plain u"abc" has this array type, so a literal without the _sql suffix is not taken as a
// CSqlConst.
static_assert(!std::is_convertible<const char16_t (&)[4], CSqlConst>::value, "no CSqlConst from an array");
