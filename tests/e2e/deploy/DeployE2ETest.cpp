// The package store end to end (labels deploy and e2e): hvk-service with HVKDB, NodeMgr,
// DeployMgr and DiskIO (the scripted installer module in place of PushInstall) on loopback;
// two consoles that log in through NodeMgr's console facade and upload through DiskIO's
// remote file service; a console that never logs in and an agent peer, which are refused.
//
// The consoles run from this test's own folder, whose "MgrConfig.ini" names the service's
// port.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

#include "Json.h"
#include "hvkos/FolderEntries.h"
#include "hvkos/ModuleLoader.h"
#include "interfaces/IFileOP.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

namespace fs = std::filesystem;
using hvktest::ChildProcess;

namespace {

constexpr const char* kServiceAddress = "127.0.1.40";
constexpr uint16_t kServicePort = 52040;
constexpr const char* kPassword = "deploy-e2e-Console-7";
constexpr int kPackageBytes = 25000;

std::string Bin()
{
    return fs::path(hvkos::ProgramFolder()).parent_path().string();
}

std::string Seeded(uint32_t total, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string out;
    out.reserve(total);
    for (uint32_t sent = 0; sent < total; sent += 10240) {
        const uint32_t n = std::min<uint32_t>(10240, total - sent);
        for (uint32_t i = 0; i < n; ++i) {
            out.push_back(static_cast<char>(random() & 0xff));
        }
    }
    return out;
}

// A console process: "send" and the other probe commands, answers read back by prefix.
class Console {
public:
    Console(const std::string& folder, const std::string& source, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& extra = {})
    {
        std::map<std::string, std::string> env = {
            {"HVK_MODULE_DIR", Bin()},
            {"HVK_COMMON_APPDATA", folder},
            {"XDG_CONFIG_HOME", folder + "/config"},
            {"HVK_MC_ROLE", "console"},
            {"HVK_MC_SOURCE_ADDRESS", source},
            {"HVK_MC_DATA_FOLDER", ""},
            {"HVK_MC_LISTEN_PORT", ""},
            {"HVK_MC_LISTEN_ADDRESS", ""},
            {"HVK_NAMES_FILE", ""},
        };
        for (const auto& item : extra) {
            env[item.first] = item.second;
        }
        hvktest::MakePrivateFolders(folder + "/config");
        std::vector<std::string> argv = {hvkos::ProgramFolder() + "/deploy_console_probe"};
        argv.insert(argv.end(), args.begin(), args.end());
        m_process.Start(argv, env, true);
    }
    bool Ready(bool login)
    {
        if (login) {
            m_process.SendLine(kPassword);
        }
        return m_process.WaitForLine("READY", 60000) == "READY";
    }
    // The result code and the reply of one request of module 102.
    uint64_t Send(uint32_t type, const JsonValue& request, JsonValue* reply = nullptr)
    {
        m_process.SendLine("send " + std::to_string(type) + " " + JsonDumpUtf8(request));
        const std::string line = m_process.WaitForLine("RESULT ", 120000);
        if (line.empty()) {
            ADD_FAILURE() << "no answer to " << type;
            return ~0ull;
        }
        const size_t space = line.find(' ', 7);
        if (reply) {
            JsonParseUtf8(*reply, line.substr(space + 1));
        }
        return std::stoull(line.substr(7, space - 7), nullptr, 16);
    }
    std::string Command(const std::string& command, const std::string& answer)
    {
        m_process.SendLine(command);
        return m_process.WaitForLine(answer, 60000);
    }
    ChildProcess& Process() { return m_process; }

private:
    ChildProcess m_process;
};

JsonValue Begin(int code, const std::string& name)
{
    return {{"KVVersion", code}, {"Version", "5.0"}, {"FileName", name}};
}

JsonValue End(int code, const std::string& name, bool finish)
{
    return {{"KVVersion", code}, {"Version", "5.0"}, {"FileName", name}, {"finish", finish}};
}

// The stored row of an edition code: Version, FileName, AddData.
std::vector<std::string> Row(const std::string& database, int code)
{
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "select Version, FileName, AddData from UploadProgress where KVVersion = ?", -1,
                               &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(statement, 1, code);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                for (int i = 0; i < 3; ++i) {
                    const auto* text = sqlite3_column_text(statement, i);
                    out.push_back(text ? reinterpret_cast<const char*>(text) : "");
                }
            }
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(db);
    return out;
}

// Starts hvk-service below root on address:port with the scripted installer, and names the
// port in the consoles' "MgrConfig.ini"; its output goes to root/service.log.
void StartService(ChildProcess& host, const std::string& root, const std::string& address, uint16_t port)
{
    const std::string bin = Bin();
    const std::string service = root + "/service";
    const std::string product = service + "/Orvane/HVK";
    ASSERT_TRUE(hvktest::WriteTextFile(product + "/netwire.ini",
                                       "[Adapter]\nName=lo\nAddress=" + address +
                                           "\n[Computer]\nName=HVK-DEPLOY-SERVER\n"
                                           "[Broadcast]\nAddress=127.255.255.255\nPort=" +
                                           std::to_string(port + 1) + "\n"));
    ASSERT_TRUE(hvktest::WriteTextFile(root + "/password", std::string(kPassword) + "\n"));
    ASSERT_TRUE(hvktest::LinkModules(bin, root + "/modules",
                                     {{"PushInstall.so", bin + "/deploy_fakes/PushInstall.so"}}));
    ASSERT_TRUE(hvktest::WriteTextFile(hvkos::ProgramFolder() + "/MgrConfig.ini",
                                       "[net]\nserverPort=" + std::to_string(port) + "\n"));
    hvktest::ChildOptions options;
    options.outputFile = root + "/service.log";
    options.inputPipe = false;
    ASSERT_TRUE(host.Start({bin + "/hvk-service"},
                           {{"HVK_COMMON_APPDATA", service},
                            {"HVK_MODULE_DIR", root + "/modules"},
                            {"HVK_NETWIRE_CONFIG", product + "/netwire.ini"},
                            {"HVK_CONSOLE_PASSWORD_FILE", root + "/password"},
                            {"HVK_NAMES_FILE", ""},
                            {"HVK_MC_ROLE", ""},
                            {"HVK_MC_DATA_FOLDER", ""},
                            {"HVK_MC_LISTEN_ADDRESS", address},
                            {"HVK_MC_LISTEN_PORT", std::to_string(port)}},
                           options));
    ASSERT_TRUE(hvktest::WaitForText(options.outputFile, "hvk-service: running", 60000))
        << hvktest::ReadTextFile(options.outputFile);
}

TEST(DeployEndToEnd, ConsolesUploadThroughTheRemoteFileServiceAndStrangersAreRefused)
{
    hvktest::TempFolder root("hvk-deploy-e2e-");
    const std::string service = root.Path() + "/service";
    const std::string product = service + "/Orvane/HVK";
    ChildProcess host;
    ASSERT_NO_FATAL_FAILURE(StartService(host, root.Path(), kServiceAddress, kServicePort));
    const std::string log = hvktest::ReadTextFile(root.Path() + "/service.log");
    ASSERT_NE(log.find("DeployMgr.dll \"GetSetupServerImp\" serves module 102"), std::string::npos) << log;
    ASSERT_NE(log.find("DiskIO.dll \"GetRemoteFIOSvrImp\" serves module 104"), std::string::npos) << log;

    Console a(root.Path() + "/console-a", "127.0.1.41", {kServiceAddress});
    Console b(root.Path() + "/console-b", "127.0.1.42", {kServiceAddress});
    ASSERT_TRUE(a.Ready(true));
    ASSERT_TRUE(b.Ready(true));

    // A uploads a package; B cannot open the same edition code meanwhile.
    JsonValue reply;
    ASSERT_EQ(a.Send(4, Begin(2, "agent-setup.bin"), &reply), 0u) << JsonDumpUtf8(reply);
    const int64_t handle = reply["filehandle"].get<int64_t>();
    EXPECT_EQ(a.Command("write " + std::to_string(handle) + " " + std::to_string(kPackageBytes) + " 11", "WROTE "),
              "WROTE 0 " + std::to_string(kPackageBytes));
    EXPECT_EQ(b.Send(4, Begin(2, "other.bin")), 0x2050064u);
    ASSERT_EQ(a.Send(5, End(2, "agent-setup.bin", true), &reply), 0u);
    const std::string time = reply["Time"].get<std::string>();
    EXPECT_EQ(hvktest::ReadTextFile(product + "/KVSetup/agent-setup.bin"), Seeded(kPackageBytes, 11));
    EXPECT_FALSE(fs::exists(product + "/Staging/agent-setup.bin"));
    EXPECT_EQ(Row(product + "/HVK.DB", 2), (std::vector<std::string>{"5.0", "agent-setup.bin", time}));

    // What is stored is listed.
    ASSERT_EQ(b.Send(6, {{"Version", "5.0"}}, &reply), 0u);
    ASSERT_EQ(reply["Items"].size(), 1u);
    EXPECT_EQ(reply["Items"][0]["FileName"], "agent-setup.bin");
    EXPECT_EQ(reply["Items"][0]["Time"], time);
    ASSERT_EQ(b.Send(7, {{"KVVersion", 2}}, &reply), 0u);
    EXPECT_EQ(reply["FileName"], "agent-setup.bin");
    EXPECT_EQ(reply["Time"], time);

    // Refused: a console that connected but never logged in, an agent peer, and a remote
    // open outside the product folder.
    Console stranger(root.Path() + "/stranger", "127.0.1.43",
                     {"--connect-only", kServiceAddress, std::to_string(kServicePort)});
    ASSERT_TRUE(stranger.Ready(false));
    EXPECT_EQ(stranger.Send(4, Begin(3, "x.bin")), 0xad0005u);
    EXPECT_EQ(stranger.Send(6, {{"Version", "5.0"}}), 0xad0005u);
    Console agent(root.Path() + "/agent", "127.0.1.44",
                  {"--connect-only", kServiceAddress, std::to_string(kServicePort)}, {{"HVK_MC_ROLE", "agent"}});
    ASSERT_TRUE(agent.Ready(false));
    EXPECT_EQ(agent.Send(4, Begin(3, "x.bin")), 0xad0005u);
    EXPECT_EQ(a.Command("open " + product + "/../x", "OPEN "), "OPEN -1 13");
    EXPECT_FALSE(fs::exists(service + "/Orvane/x"));

    // A opens the code again and goes away: its upload is closed and B may begin.
    ASSERT_EQ(a.Send(4, Begin(2, "agent-setup.bin"), &reply), 0u);
    EXPECT_EQ(b.Send(4, Begin(2, "agent-setup-2.bin")), 0x2050064u);
    a.Process().Stop(SIGKILL, 0);
    uint64_t r = 0;
    EXPECT_TRUE(hvktest::WaitUntil(
        [&] {
            r = b.Send(4, Begin(2, "agent-setup-2.bin"), &reply);
            return r != 0x2050064u;
        },
        30000, 200));
    ASSERT_EQ(r, 0u);
    EXPECT_EQ(b.Command("write " + std::to_string(reply["filehandle"].get<int64_t>()) + " 777 12", "WROTE "),
              "WROTE 0 777");
    ASSERT_EQ(b.Send(5, End(2, "agent-setup-2.bin", true), &reply), 0u);
    EXPECT_EQ(hvktest::ReadTextFile(product + "/KVSetup/agent-setup-2.bin"), Seeded(777, 12));
    EXPECT_FALSE(fs::exists(product + "/KVSetup/agent-setup.bin")) << "the old name is no longer stored";

    host.Stop(SIGTERM, 30000);
    std::remove((hvkos::ProgramFolder() + "/MgrConfig.ini").c_str());
}

// What a logged-in console may put into the staging folder is bounded (IFileOP.h), and an
// upload is ended only by the console that began it. Each row is refused and changes nothing.
TEST(DeployEndToEnd, TheStagingFolderIsBoundedAndOnlyItsConsoleEndsAnUpload)
{
    // This test's block: 127.0.166.40-42, port 54640 (and 54641 for the LAN announcement).
    constexpr const char* kAddress = "127.0.166.40";
    constexpr uint16_t kPort = 54640;
    hvktest::TempFolder root("hvk-deploy-bounds-");
    const std::string staging = root.Path() + "/service/Orvane/HVK/Staging";
    ChildProcess host;
    ASSERT_NO_FATAL_FAILURE(StartService(host, root.Path(), kAddress, kPort));
    Console a(root.Path() + "/console-a", "127.0.166.41", {kAddress});
    Console b(root.Path() + "/console-b", "127.0.166.42", {kAddress});
    ASSERT_TRUE(a.Ready(true));
    ASSERT_TRUE(b.Ready(true));

    // A begins an upload and writes up to the package limit exactly; then it fills the
    // staging folder with files of its own.
    JsonValue reply;
    ASSERT_EQ(a.Send(4, Begin(1, "part.bin"), &reply), 0u) << JsonDumpUtf8(reply);
    const std::string handle = std::to_string(reply["filehandle"].get<int64_t>());
    const std::string part = staging + "/part.bin";
    ASSERT_EQ(a.Command("seek " + handle + " " + std::to_string(FIO_REMOTE_FILE_MAX_BYTES - 10240), "SEEK "),
              "SEEK 0 " + std::to_string(FIO_REMOTE_FILE_MAX_BYTES - 10240));
    ASSERT_EQ(a.Command("write " + handle + " 10240 3", "WROTE "), "WROTE 0 10240");
    for (size_t i = 1; i < FIO_STAGING_MAX_ENTRIES; ++i) {
        const std::string opened = a.Command("open " + staging + "/own-" + std::to_string(i), "OPEN ");
        ASSERT_NE(opened.rfind("OPEN -1 ", 0), 0u) << i << ": " << opened;
    }
    const auto hex = [](uint64_t value) {
        std::ostringstream text;
        text << std::hex << value;
        return text.str();
    };

    const struct {
        const char* what;
        std::function<std::string()> act;
        std::string refused;
    } rows[] = {
        {"a write that would take the part file past the package limit",
         [&] { return a.Command("write " + handle + " 1 4", "WROTE "); }, "WROTE 270001 0"},
        {"a new file in the full staging folder",
         [&] { return a.Command("open " + staging + "/one-too-many", "OPEN "); }, "OPEN -1 " + std::to_string(EDQUOT)},
        {"a new folder in the full staging folder",
         [&] { return a.Command("folder " + staging + "/sub", "FOLDER "); }, "FOLDER 280001 " + std::to_string(EDQUOT)},
        {"an upload of another edition into the full staging folder",
         [&] { return hex(b.Send(4, Begin(2, "other.bin"))); }, "2060425"},
        {"the end of the upload by a console that did not begin it",
         [&] { return hex(b.Send(5, End(1, "part.bin", true))); }, "2360005"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.act(), row.refused) << row.what;
    }
    EXPECT_EQ(fs::file_size(part), FIO_REMOTE_FILE_MAX_BYTES);
    EXPECT_EQ(hvkos::CountEntriesBelow(staging, 100), FIO_STAGING_MAX_ENTRIES);
    EXPECT_FALSE(fs::exists(root.Path() + "/service/Orvane/HVK/KVSetup/part.bin"));

    // The upload is still A's: A ends it (dropping the part file), and a new one has room.
    ASSERT_EQ(a.Send(5, End(1, "part.bin", false)), 0u);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(b.Send(4, Begin(2, "other.bin"), &reply), 0u) << JsonDumpUtf8(reply);

    host.Stop(SIGTERM, 30000);
    std::remove((hvkos::ProgramFolder() + "/MgrConfig.ini").c_str());
}


}  // namespace
