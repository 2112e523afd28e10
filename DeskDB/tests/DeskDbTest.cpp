// "LOCAL.DB" through the DeskDB module as the agent binds it.
#include <gtest/gtest.h>

#include <string>

#include "DbTestSupport.h"
#include "ModuleBinding.h"
#include "interfaces/IHvkDB.h"

using namespace dbtest;

namespace {

class DeskDbTest : public ::testing::Test {
protected:
    std::string File() const { return m_root.ProductFolder() + "/LOCAL.DB"; }
    IHvkDB* Bind() { return static_cast<IHvkDB*>(LoadImp("DeskDB.dll", "GetImp")); }

    // One data root serves the whole test, so a later Bind finds the file an earlier one made.
    DataRoot m_root;
};

TEST_F(DeskDbTest, FirstStartMakesTheTwoTablesAndLaterStartsChangeNothing)
{
    IHvkDB* db = Bind();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(FileMode(m_root.ProductFolder()), 0700u);
    EXPECT_EQ(FileMode(File()), 0600u);
    // The schema is compared as text, so a reworded create statement needs the golden file changed
    // with it.
    EXPECT_EQ(SqliteCli(File(), ".schema"), ReadFile(std::string(DESKDB_TESTS_DIR) + "/golden/LOCAL.DB.schema"));
    // The name holds a quote, a semicolon and dashes, which would break the statement if spliced
    // into it instead of bound.
    ASSERT_EQ(db->Exec(u"insert into task(task_id, name, version, status) values(?, ?, 1, 0)", false,
                       {u"{T1}", u"it's;--"}), 0u);
    // 12345678901 does not fit in 32 bits, so reading it back shows that totalsize keeps 64.
    ASSERT_EQ(db->ExecAsync(u"insert into log(detail, checksum, totalsize) values(?, ?, ?)",
                            {u"done", u"00ff", 12345678901ll}), 0u);
    db->Release();  // the queued log row is written on the way out

    const std::string before = SqliteCli(File(), ".dump");
    db = Bind();
    ASSERT_NE(db, nullptr);
    db->Release();
    EXPECT_EQ(SqliteCli(File(), ".dump"), before);
    RawDb raw(File());
    EXPECT_EQ(raw.One("select name from task"), "it's;--");
    EXPECT_EQ(raw.One("select detail, checksum, totalsize from log"), "done|00ff|12345678901");
}

TEST_F(DeskDbTest, TaskIdIsUnique)
{
    IHvkDB* db = Bind();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->Exec(u"insert into task(task_id, name) values(?, ?)", false, {u"{T1}", u"a"}), 0u);
    EXPECT_EQ(db->Exec(u"insert into task(task_id, name) values(?, ?)", false, {u"{T1}", u"b"}),
              HVKDB_E_EXEC_FAILED);
    // The count 1 joined to the name a: the refused insert neither added a row nor renamed the
    // first.
    EXPECT_EQ(RawDb(File()).One("select count(*) || name from task"), "1a");
    // A second bind while db is held gives the same object, and each bind needs its own Release.
    IHvkDB* again = Bind();
    EXPECT_EQ(again, db);
    again->Release();
    db->Release();
}

}  // namespace
