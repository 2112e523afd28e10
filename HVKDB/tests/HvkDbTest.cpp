// "HVK.DB" through the HVKDB module as the service binds it: schema, default rows, later
// starts, the migration of an older file, cascades and the trigger, the singleton, and
// both database modules in one process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ConsolePassword.h"
#include "DbTestSupport.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "interfaces/IHvkDB.h"

using namespace dbtest;
namespace fs = std::filesystem;

namespace {

const std::string kTests = HVKDB_TESTS_DIR;

// Whether the stored text is the current form of password for user (and not the older one).
::testing::AssertionResult HoldsCurrentForm(const std::string& stored, const std::u16string& user,
                                            const std::u16string& password)
{
    if (stored.rfind("pbkdf2-sha256:100000:", 0) != 0 || stored.size() > 100)
        return ::testing::AssertionFailure() << "not the current form: " << stored;
    if (hvkpass::CheckConsolePassword(stored, user, user, password) != hvkpass::ConsoleCheck::Match)
        return ::testing::AssertionFailure() << "another password: " << stored;
    return ::testing::AssertionSuccess();
}

// Everything this process logged into the data folder's Logs.
std::string LogsOf(const DataRoot& root)
{
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root.ProductFolder() + "/Logs", ec))
        text += ReadFile(entry.path().string());
    return text;
}

constexpr char kDefaultWarning[] = "still has the default password";

IHvkDB* Bind(const char* module)
{
    return static_cast<IHvkDB*>(LoadImp(module, "GetImp"));
}

class HvkDbTest : public ::testing::Test {
protected:
    std::string File() const { return m_root.ProductFolder() + "/HVK.DB"; }
    // One start of the service: bind, optionally work, release.
    void StartOnce()
    {
        IHvkDB* db = Bind("HVKDB.dll");
        ASSERT_NE(db, nullptr);
        db->Release();
    }

    DataRoot m_root;
};

TEST_F(HvkDbTest, FirstStartMakesPrivateFolderAndFileWithSchemaAndDefaultRows)
{
    StartOnce();
    EXPECT_EQ(FileMode(m_root.Root() + "/Orvane"), 0700u);
    EXPECT_EQ(FileMode(m_root.ProductFolder()), 0700u);
    EXPECT_EQ(FileMode(File()), 0600u);
    // The journal is kept between transactions (PERSIST) and is as private as the file.
    EXPECT_EQ(FileMode(File() + "-journal"), 0600u);
    EXPECT_EQ(SqliteCli(File(), ".schema"), ReadFile(kTests + "/golden/HVK.DB.schema"));
    // A check-in's hardware save finds its computer's rows by index, not by a walk.
    EXPECT_NE(SqliteCli(File(), "explain query plan delete from StationHardWare where StationID = 'x'")
                  .find("USING INDEX StationHardWare_S"),
              std::string::npos);

    RawDb raw(File());
    EXPECT_EQ(raw.Rows("select ID, type, Name, Describe from SGroup"),
              (std::vector<std::string>{"0|1|All Computers|default"}));
    const std::string ini = hvkos::ProgramFolder() + "/" + HVKDB_SETTINGS_FILE;
    const std::u16string password =
        hvkos::IniReadString(ini, HVKDB_ACCOUNT_SECTION, HVKDB_ACCOUNT_PASSWORD_KEY, u"");
    ASSERT_FALSE(password.empty()) << "the shipped settings hold a default password";
    EXPECT_EQ(raw.One("select ID || '|' || user from UIUser"), "1|admin");
    EXPECT_TRUE(HoldsCurrentForm(raw.One("select password from UIUser"), u"admin", password));
    // The published password is in use: one warning.
    const std::string logs = LogsOf(m_root);
    EXPECT_NE(logs.find(kDefaultWarning), std::string::npos) << logs;
    EXPECT_EQ(logs.find(kDefaultWarning), logs.rfind(kDefaultWarning));
}

TEST_F(HvkDbTest, LaterStartsChangeNothing)
{
    StartOnce();
    {
        IHvkDB* db = Bind("HVKDB.dll");
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(db->Exec(u"update UIUser set password = ? where ID = 1", true, {u"changed-hash"}), 0u);
        ASSERT_EQ(db->Exec(u"insert into task(task_id, name, version) values(?, ?, 0)", false,
                           {u"{T}", u"t"}), 0u);
        db->Release();
    }
    const std::string before = SqliteCli(File(), ".dump");
    StartOnce();
    StartOnce();
    EXPECT_EQ(SqliteCli(File(), ".dump"), before);
    RawDb raw(File());
    EXPECT_EQ(raw.One("select password from UIUser"), "changed-hash");
    EXPECT_EQ(raw.One("select count(*) from sqlite_master where type = 'trigger' and name = 'task_update'"), "1");
}

TEST_F(HvkDbTest, AnOlderTaskTableGetsName2FromName)
{
    ASSERT_TRUE(hvktest::MakePrivateFolders(m_root.ProductFolder()));
    {
        RawDb raw(File());
        ASSERT_TRUE(raw.Exec(ReadFile(kTests + "/fixtures/older-task-table.sql")));
    }
    StartOnce();
    RawDb raw(File());
    EXPECT_EQ(raw.Rows("select task_id, name, name2 from task order by id"),
              (std::vector<std::string>{"{T-1}|Nightly|Nightly", "{T-2}|Weekly 'full'|Weekly 'full'",
                                        "{T-3}|NULL|NULL"}));
    EXPECT_EQ(raw.One("select count(*) from sqlite_master where name in ('task_deploy', 'log', 'Station')"), "3");
    // The migrated file keeps working: a second start adds nothing.
    const std::string before = SqliteCli(File(), ".dump");
    StartOnce();
    EXPECT_EQ(SqliteCli(File(), ".dump"), before);
}

// A group's members are listed in the order they were added, read in that order from an
// index rather than sorted; a file made before that index gets it at its next start.
TEST_F(HvkDbTest, AGroupsMembersAreReadInTheirOrderWithoutASort)
{
    const struct {
        const char* name;
        const char* fixture;  // the older file the start finds, or none
    } cases[] = {{"new file", nullptr}, {"older file", "older-group-members.sql"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(File());
        fs::remove(File() + "-journal");
        if (c.fixture) {
            ASSERT_TRUE(hvktest::MakePrivateFolders(m_root.ProductFolder()));
            RawDb raw(File());
            ASSERT_TRUE(raw.Exec(ReadFile(kTests + "/fixtures/" + c.fixture)));
        }
        StartOnce();
        const std::string plan =
            SqliteCli(File(), "explain query plan select Station.HOSTID, Station.ComputerName from GroupMember "
                              "join Station on Station.HOSTID = GroupMember.StationID "
                              "where GroupMember.GroupID = 0 order by GroupMember.ID");
        EXPECT_NE(plan.find("USING INDEX GroupMember_G"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
        if (c.fixture) {
            RawDb raw(File());
            EXPECT_EQ(raw.Rows("select StationID from GroupMember where GroupID = 0 order by ID"),
                      (std::vector<std::string>{"C", "A", "B"}));
        }
    }
}

TEST_F(HvkDbTest, CascadesAndTheVersionTrigger)
{
    IHvkDB* db = Bind("HVKDB.dll");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->Exec(u"insert into Station(HOSTID, ComputerName) values(?, ?);"
                       u"insert into StationHardWare(StationID, type, Describe, Num) values(?, 2, ?, 4);"
                       u"insert into SGroup(ID, type, Name) values(5, 2, ?);"
                       u"insert into GroupMember(GroupID, StationID) values(5, ?);"
                       u"insert into task(task_id, name, version) values(?, ?, 0);"
                       u"insert into task_deploy(task_id, comupter_id, version) values(?, ?, 0)",
                       true, {u"{H1}", u"pc1", u"{H1}", u"cpu", u"lab", u"{H1}", u"{T1}", u"backup", u"{T1}", u"{H1}"}),
              0u);
    ASSERT_EQ(db->Exec(u"update task set name = ? where task_id = ?", false, {u"renamed", u"{T1}"}), 0u);
    ASSERT_EQ(db->Exec(u"update task set detail = ? where task_id = ?", false, {u"<d/>", u"{T1}"}), 0u);
    RawDb raw(File());
    EXPECT_EQ(raw.One("select version from task"), "2");

    ASSERT_EQ(db->Exec(u"delete from Station where HOSTID = ?", false, {u"{H1}"}), 0u);
    EXPECT_EQ(raw.One("select (select count(*) from StationHardWare) || (select count(*) from GroupMember)"
                      " || (select count(*) from task_deploy) || (select count(*) from SGroup)"),
              "0002");
    ASSERT_EQ(db->Exec(u"insert into Station(HOSTID) values(?); insert into task_deploy(task_id, comupter_id) values(?, ?)",
                       true, {u"{H2}", u"{T1}", u"{H2}"}), 0u);
    ASSERT_EQ(db->Exec(u"delete from task where task_id = ?", false, {u"{T1}"}), 0u);
    EXPECT_EQ(raw.One("select count(*) from task_deploy"), "0");
    // A deployment row for a computer that does not exist is refused.
    EXPECT_EQ(db->Exec(u"insert into task_deploy(task_id, comupter_id) values(null, ?)", false, {u"{nobody}"}),
              HVKDB_E_EXEC_FAILED);
    db->Release();
}

TEST_F(HvkDbTest, TheFactoryHandsOutOneObject)
{
    IHvkDB* first = Bind("HVKDB.dll");
    IHvkDB* second = Bind("HVKDB.dll");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->Release(), 1);
    EXPECT_EQ(first->Release(), 0);
    // After the last release the next call opens the file again.
    IHvkDB* third = Bind("HVKDB.dll");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->Exec(u"select 1", false), 0u);
    third->Release();
}

TEST_F(HvkDbTest, BothDatabaseModulesInOneProcess)
{
    IHvkDB* server = Bind("HVKDB.dll");
    IHvkDB* agent = Bind("DeskDB.dll");
    ASSERT_NE(server, nullptr);
    ASSERT_NE(agent, nullptr);
    EXPECT_NE(static_cast<void*>(server), static_cast<void*>(agent));
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(server->ExecAsync(u"insert into log(operate, detail, total_size) values(?, ?, ?)",
                                    {i, u"server", 100}), 0u);
        ASSERT_EQ(agent->ExecAsync(u"insert into log(detail, checksum, totalsize) values(?, ?, ?)",
                                   {u"agent", u"abc", 200}), 0u);
    }
    EXPECT_EQ(server->Flush(0), 0u);
    EXPECT_EQ(agent->Flush(0), 0u);
    EXPECT_EQ(RawDb(File()).One("select count(*) || detail from log group by detail"), "5server");
    EXPECT_EQ(RawDb(m_root.ProductFolder() + "/LOCAL.DB").One("select count(*) || detail from log group by detail"),
              "5agent");
    agent->Release();
    server->Release();
}

// A copy of the module with its own settings file beside it.
TEST_F(HvkDbTest, TheConsoleAccountComesFromTheSettingsBesideTheModule)
{
    TempFolder modules;
    for (const char* file : {"HVKDB.so", "sqlite.so"})
        fs::copy_file(hvkos::ProgramFolder() + "/" + file, modules.Path() + "/" + file);
    const std::string ini = modules.Path() + "/" + HVKDB_SETTINGS_FILE;
    ASSERT_TRUE(hvkos::IniWriteString(ini, HVKDB_ACCOUNT_SECTION, HVKDB_ACCOUNT_USER_KEY, u"Operator"));
    setenv("HVK_MODULE_DIR", modules.Path().c_str(), 1);

    // No default password configured: no account row, no failure.
    StartOnce();
    EXPECT_EQ(RawDb(File()).One("select count(*) from UIUser"), "0");
    // Configured later: the next start makes the row, with the name in lower case.
    ASSERT_TRUE(hvkos::IniWriteString(ini, HVKDB_ACCOUNT_SECTION, HVKDB_ACCOUNT_PASSWORD_KEY, u"s3cret'; --"));
    StartOnce();
    unsetenv("HVK_MODULE_DIR");
    RawDb raw(File());
    EXPECT_EQ(raw.One("select ID || '|' || user from UIUser"), "1|operator");
    EXPECT_TRUE(HoldsCurrentForm(raw.One("select password from UIUser"), u"operator", u"s3cret'; --"));
}

// A password file named by the environment instead of the published setting.
TEST_F(HvkDbTest, APasswordFileGivesTheAccountItsOwnPassword)
{
    TempFolder secrets;
    const std::string file = secrets.Path() + "/console-password.txt";
    {
        hvktest::EnvironmentScope variable("HVK_CONSOLE_PASSWORD_FILE", secrets.Path() + "/missing.txt");
        StartOnce();
        EXPECT_EQ(RawDb(File()).One("select count(*) from UIUser"), "0") << "never the published one instead";
    }
    ASSERT_TRUE(hvktest::WriteTextFile(file, "Run-4f9c2e\n"));
    {
        hvktest::EnvironmentScope variable("HVK_CONSOLE_PASSWORD_FILE", file);
        StartOnce();
        StartOnce();
    }
    EXPECT_TRUE(HoldsCurrentForm(RawDb(File()).One("select password from UIUser"), u"admin", u"Run-4f9c2e"));
    EXPECT_EQ(LogsOf(m_root).find(kDefaultWarning), std::string::npos) << LogsOf(m_root);
    EXPECT_EQ(LogsOf(m_root).find("Run-4f9c2e"), std::string::npos);

    // Back on the published password (another start without the file): the row stays.
    StartOnce();
    EXPECT_TRUE(HoldsCurrentForm(RawDb(File()).One("select password from UIUser"), u"admin", u"Run-4f9c2e"));
    EXPECT_EQ(LogsOf(m_root).find(kDefaultWarning), std::string::npos);
}

// A first line longer than a console login takes would make an account nobody can log in
// with: it is refused with a line that names the limit, and no row is made; 127 characters
// make the row.
TEST_F(HvkDbTest, APasswordFileLineLongerThanALoginTakesIsRefused)
{
    TempFolder secrets;
    const std::string file = secrets.Path() + "/console-password.txt";
    for (size_t units : {size_t{128}, size_t{2100}}) {
        SCOPED_TRACE(units);
        ASSERT_TRUE(hvktest::WriteTextFile(file, std::string(units, 'L') + "\n"));
        hvktest::EnvironmentScope variable("HVK_CONSOLE_PASSWORD_FILE", file);
        StartOnce();
        EXPECT_EQ(RawDb(File()).One("select count(*) from UIUser"), "0");
        const std::string refusal = "the console password in the first line of the file named by "
                                    "HVK_CONSOLE_PASSWORD_FILE is longer than a console login takes (127 characters "
                                    "at most), account row not created";
        EXPECT_NE(LogsOf(m_root).find(refusal), std::string::npos) << LogsOf(m_root);
        EXPECT_EQ(LogsOf(m_root).find(std::string(128, 'L')), std::string::npos) << "no password in the log";
    }
    ASSERT_TRUE(hvktest::WriteTextFile(file, std::string(127, 'L') + "\n"));
    {
        hvktest::EnvironmentScope variable("HVK_CONSOLE_PASSWORD_FILE", file);
        StartOnce();
    }
    EXPECT_TRUE(HoldsCurrentForm(RawDb(File()).One("select password from UIUser"), u"admin",
                                 std::u16string(127, u'L')));
}

}  // namespace

