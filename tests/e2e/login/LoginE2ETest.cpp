// Console logins against a real hvk-service on loopback, from test consoles with source
// addresses of their own: a loop of wrong logins is slowed down and the right password
// still gets in once its wait has passed; the account row of a first start is in the
// salted form, one in the older MD5 form logs in and is rewritten, a wrong name fails; the
// command-line console at an address that is guessing is told to wait, not that its
// password is wrong.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <memory>
#include <thread>

#include "CommandLineConsole.h"
#include "ConsolePassword.h"
#include "KstString.h"
#include "ServicePeers.h"
#include "common/NodeMsg.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "interfaces/IHvkDB.h"

using namespace hse2e;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint16_t kAnnouncePort = 49641;
const char* const kSlowConsole = "127.0.0.141";
const char* const kOtherConsole = "127.0.0.142";
constexpr uint64_t kWrong = 0x249001c;
// The slots of the test's service: a tenth of the real ones, so that its "minute" is 6 s.
const char* const kWaitSchedule = "100,3000";
constexpr auto kScaledMinute = std::chrono::milliseconds(60 * 100);

std::u16string PublishedPassword()
{
    return hvkos::IniReadString(hvkos::ProgramFolder() + "/HVKDB.ini", u"ConsoleAccount", u"DefaultPassword", u"");
}

// One statement's first column of the first row, straight from the file.
std::string ReadOne(const std::string& file, const char* sql)
{
    sqlite3* db = nullptr;
    std::string value = "(no row)";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            value = text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// The older stored form of a password, made here as an earlier version wrote it.
std::string OlderForm(const std::string& user, const std::string& password)
{
    const std::string input = user + HVKDB_LOGIN_SALT + password;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

class LoginE2E : public ::testing::Test {
protected:
    std::string Product() const { return m_folder.Path() + "/Orvane/HVK"; }
    std::string Database() const { return Product() + "/HVK.DB"; }

    // An "HVK.DB" of an earlier version: its account row in the older form.
    void PrepareOlderDatabase(const std::u16string& password)
    {
        fs::create_directories(Product());
        chmod((m_folder.Path() + "/Orvane").c_str(), 0700);
        chmod(Product().c_str(), 0700);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Database().c_str(), &db), SQLITE_OK);
        const std::string sql = "create table UIUser(ID integer primary key autoincrement not null, user NVARCHAR(100), "
                                "password NVARCHAR(100)); insert into UIUser(ID, user, password) values(1, 'admin', '" +
                                OlderForm("admin", Utf16ToUtf8(password)) + "');";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        chmod(Database().c_str(), 0600);
    }

    void StartService()
    {
        const std::string mc = m_folder.Path() + "/mc";
        fs::create_directories(mc);
        chmod(mc.c_str(), 0700);
        ASSERT_TRUE(hvktest::WriteTextFile(m_folder.Path() + "/netwire.ini",
                                           "[Adapter]\nName=lo\nAddress=127.0.0.1\n[Computer]\nName=LOGINSERVER\n"
                                           "Workgroup=SRVGROUP\n[Broadcast]\nAddress=127.255.255.255\nPort=" +
                                               std::to_string(kAnnouncePort) + "\n"));
        const std::map<std::string, std::string> env = {
            {"HVK_COMMON_APPDATA", m_folder.Path()},
            {"HVK_MC_DATA_FOLDER", mc},
            {"HVK_MC_LISTEN_ADDRESS", "127.0.0.1"},
            {"HVK_MC_LISTEN_PORT", "0"},
            {"HVK_NETWIRE_CONFIG", m_folder.Path() + "/netwire.ini"},
            {"HVK_NAMES_FILE", ""},
            {"HVK_CONSOLE_PASSWORD_FILE", ""},
            {"HVK_LOGIN_WAIT_MS", kWaitSchedule},
        };
        hvktest::ChildOptions options;
        options.outputFile = m_folder.Path() + "/service.log";
        options.truncateOutput = true;
        options.inputPipe = false;
        ASSERT_TRUE(m_service.Start({hvkos::ProgramFolder() + "/hvk-service"}, env, options));
        ASSERT_TRUE(hvktest::WaitUntil(
            [&] {
                m_port = hvktest::ReadListenPort(mc + "/listen-server.txt");
                return m_port != 0 || !m_service.Running();
            },
            60000));
        ASSERT_NE(m_port, 0) << "hvk-service did not start; see " << options.outputFile;
        ASSERT_TRUE(hvktest::WaitForText(options.outputFile, "running;", 60000));
    }

    // A console with its own source address, connected to the service.
    std::unique_ptr<Peer> Console(const char* address, uint64_t& connection)
    {
        auto peer = std::make_unique<Peer>(hvkmc::CenterRole::Console, address, false, nullptr);
        EXPECT_TRUE(peer->Ready());
        EXPECT_EQ(peer->Connect(m_port, connection), 0u);
        return peer;
    }

    uint64_t Login(Peer& console, uint64_t connection, const char* user, const std::u16string& password)
    {
        JsonValue login = JsonValue::object();
        login["user"] = user;
        login["password"] = JsonFromWide(password);
        login["consoleId"] = "LOGINE2E";
        login["ppp"] = 1;
        JsonValue reply;
        EXPECT_EQ(console.Send(connection, NODEMSG_CONSOLE_LOGIN, &login, reply), 0u);
        uint64_t code = 0xdeadbeef;
        JsonMemberUInt64(reply, u"ErrorCode", code);
        return code;
    }

    // The service's own log (tracelog), all of its files.
    std::string ServiceLog() const
    {
        std::string text;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Product() + "/Logs", ec))
            text += hvktest::ReadTextFile(entry.path().string());
        return text;
    }

    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    void TearDown() override { m_service.Stop(SIGTERM, 10000); }

    hvktest::TempFolder m_folder{"h7-login-e2e-"};
    hvktest::ChildProcess m_service;
    uint16_t m_port = 0;
};

TEST_F(LoginE2E, ALoopOfWrongLoginsIsSlowedDownAndTheRightPasswordGetsInAfterTheWait)
{
    ASSERT_NO_FATAL_FAILURE(StartService());
    const std::u16string password = PublishedPassword();
    ASSERT_FALSE(password.empty());
    uint64_t slowConn = 0;
    uint64_t otherConn = 0;
    std::unique_ptr<Peer> slow = Console(kSlowConsole, slowConn);
    std::unique_ptr<Peer> other = Console(kOtherConsole, otherConn);

    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Login(*slow, slowConn, "admin", u"guess"), kWrong) << i;
    // A loop of wrong logins for a minute of the schedule after the fifth failure.
    const Clock::time_point fifth = Clock::now();
    int answers = 0;
    while (Clock::now() - fifth < kScaledMinute) {
        ASSERT_EQ(Login(*slow, slowConn, "admin", u"guess"), kWrong);
        answers += Clock::now() - fifth <= kScaledMinute;
    }
    RecordProperty("answers_in_the_minute", answers);
    EXPECT_LE(answers, 10);
    EXPECT_GE(answers, 1);

    // Another address is not held up; the slowed-down one gets in with the right password
    // once its wait has passed.
    EXPECT_EQ(Login(*other, otherConn, "admin", password), 0u);
    EXPECT_EQ(Login(*slow, slowConn, "admin", password), 0u);

    const std::string log = ServiceLog();
    EXPECT_EQ(Count(log, std::string("failed console logins from ") + kSlowConsole), 1u) << log;
    EXPECT_EQ(Count(log, "failed console logins from"), 1u) << log;
    EXPECT_EQ(log.find(Utf16ToUtf8(password)), std::string::npos);
}

// A guesser at an address keeps its slot taken (each wrong login answered at its slot and
// the next sent at once); the command-line console from the same address with the right
// password is refused unchecked and says so: too many failed logins, and how long to wait.
TEST_F(LoginE2E, TheCommandLineConsoleAtAGuessingAddressIsToldToWait)
{
    ASSERT_NO_FATAL_FAILURE(StartService());
    uint64_t slowConn = 0;
    std::unique_ptr<Peer> slow = Console(kSlowConsole, slowConn);
    // Past the free tries, up to the longest wait (100 ms doubling to 3 s): a login that
    // comes between an answer and the guesser's next one is all that would be checked.
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(Login(*slow, slowConn, "admin", u"guess"), kWrong) << i;
    std::atomic<bool> stop{false};
    std::atomic<int> guesses{0};
    std::thread guesser([&] {
        while (!stop && Login(*slow, slowConn, "admin", u"guess") == kWrong)
            ++guesses;
    });
    res_e2e::CommandLineConsole cli(m_folder.Path(), m_port, "cli");
    std::string output;
    const bool loggedIn = cli.LogIn(kSlowConsole, output);
    stop = true;
    guesser.join();
    EXPECT_GE(guesses.load(), 1) << "the guesser's logins were answered as wrong all along";
    EXPECT_FALSE(loggedIn) << output;
    EXPECT_NE(output.find("refused, 0x3001d: too many failed logins; try again in 3 s"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("0x249001c"), std::string::npos) << output;
}

TEST_F(LoginE2E, TheFirstStartsRowIsSaltedAndAWrongNameFails)
{
    ASSERT_NO_FATAL_FAILURE(StartService());
    const std::u16string password = PublishedPassword();
    const std::string stored = ReadOne(Database(), "select password from UIUser where ID = 1");
    EXPECT_EQ(stored.rfind("pbkdf2-sha256:100000:", 0), 0u) << stored;
    EXPECT_EQ(hvkpass::CheckConsolePassword(stored, u"admin", u"admin", password), hvkpass::ConsoleCheck::Match);

    uint64_t conn = 0;
    std::unique_ptr<Peer> console = Console(kOtherConsole, conn);
    EXPECT_EQ(Login(*console, conn, "root", password), kWrong);
    EXPECT_EQ(Login(*console, conn, "admin", password), 0u);
    // The published password is in use: the service said so once.
    EXPECT_EQ(Count(ServiceLog(), "still has the default password"), 1u) << ServiceLog();
}

TEST_F(LoginE2E, ARowInTheOlderFormLogsInAndIsThenStoredSalted)
{
    const std::u16string password = u"Earlier-Version 7";
    ASSERT_NO_FATAL_FAILURE(PrepareOlderDatabase(password));
    const std::string older = ReadOne(Database(), "select password from UIUser where ID = 1");
    ASSERT_EQ(older.size(), 32u);
    ASSERT_NO_FATAL_FAILURE(StartService());
    EXPECT_EQ(ReadOne(Database(), "select password from UIUser where ID = 1"), older) << "a start keeps the row";

    uint64_t conn = 0;
    std::unique_ptr<Peer> console = Console(kOtherConsole, conn);
    EXPECT_EQ(Login(*console, conn, "root", password), kWrong);
    EXPECT_EQ(Login(*console, conn, "admin", u"guess"), kWrong);
    EXPECT_EQ(ReadOne(Database(), "select password from UIUser where ID = 1"), older);

    EXPECT_EQ(Login(*console, conn, "admin", password), 0u);
    const std::string stored = ReadOne(Database(), "select password from UIUser where ID = 1");
    EXPECT_EQ(stored.rfind("pbkdf2-sha256:100000:", 0), 0u) << stored;
    EXPECT_EQ(hvkpass::CheckConsolePassword(stored, u"admin", u"admin", password), hvkpass::ConsoleCheck::Match);
    // The salted row logs in again; the published password is not this account's.
    EXPECT_EQ(Login(*console, conn, "admin", password), 0u);
    EXPECT_EQ(Login(*console, conn, "admin", PublishedPassword()), kWrong);
    EXPECT_EQ(Count(ServiceLog(), "still has the default password"), 0u);
}

}  // namespace
