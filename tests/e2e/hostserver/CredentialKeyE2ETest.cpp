// The credential key of a running hvk-service: a computer's account is stored under the
// installation's key; with that key file deleted, replaced or refused the service restarts,
// a check-in answers an error instead of a garbled account, the console's host list shows
// no account rather than noise, one log line names the key file, and with the file put back
// every stored form reads as before (nothing was rewritten meanwhile).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "KstString.h"
#include "ServicePeers.h"
#include "common/NodeMsg.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/KeyFileSpoils.h"
#include "hvktest/TextFiles.h"
#include "interfaces/StoredCredential.h"

using namespace hse2e;
namespace fs = std::filesystem;

namespace {

// This program's own loopback addresses and ports.
constexpr const char* kServiceAddress = "127.0.161.1";
constexpr const char* kAgentAddress = "127.0.161.11";
constexpr uint16_t kFirstServicePort = 46161;
constexpr uint16_t kAnnouncePort = 46160;

std::string ConsolePassword()
{
    return Utf16ToUtf8(hvkos::IniReadString(hvkos::ProgramFolder() + "/HVKDB.ini", u"ConsoleAccount",
                                            u"DefaultPassword", u""));
}

class CredentialKeyE2E : public ::testing::Test {
protected:
    void StartService()
    {
        ServiceOptions options;
        options.announcePort = kAnnouncePort;
        options.firstListenPort = kFirstServicePort;
        options.address = kServiceAddress;
        m_service = std::make_unique<ServiceProcess>(options);
        ASSERT_TRUE(m_service->Started()) << "hvk-service did not start; folder " << m_service->Folder();
        ConnectConsole();
    }
    void ConnectConsole()
    {
        m_console = std::make_unique<Peer>(hvkmc::CenterRole::Console, "127.0.161.2", false, nullptr);
        ASSERT_TRUE(m_console->Ready());
        ASSERT_EQ(m_console->Connect(m_service->Port(), m_consoleConn, kServiceAddress), 0u);
        JsonValue login = JsonValue::object();
        login["user"] = "admin";
        login["password"] = ConsolePassword();
        login["consoleId"] = "KEYCONSOLE";
        login["ppp"] = 1;
        JsonValue reply;
        ASSERT_EQ(m_console->Send(m_consoleConn, NODEMSG_CONSOLE_LOGIN, &login, reply), 0u);
        ASSERT_EQ(Code(reply), 0u) << JsonDumpUtf8(reply);
    }
    void Restart()
    {
        m_console.reset();
        ASSERT_TRUE(m_service->Restart());
        ConnectConsole();
    }
    void TearDown() override
    {
        m_agent.reset();
        m_console.reset();
        if (m_script)
            m_script->Release();
        m_service.reset();
    }
    JsonValue CheckIn()
    {
        uint64_t connection = 0;
        EXPECT_EQ(m_agent->ConnectToServer(m_service->Port(), connection, kServiceAddress), 0u);
        JsonValue checkIn = JsonValue::object();
        checkIn["hostId"] = JsonFromWide(m_agent->Name());
        checkIn["KVRv"] = 7;
        checkIn["KVVersion"] = "13.0";
        checkIn["KVHDID"] = "HD-1";
        checkIn["ComputerName"] = "KEYPC";
        JsonValue answer;
        EXPECT_EQ(m_agent->Send(connection, NODEMSG_CHECK_AUTH, &checkIn, answer), 0u);
        return answer;
    }
    // The account forms of the computer as HVK.DB holds them.
    std::string StoredForms()
    {
        dbtest::RawDb db(m_service->DataFolder() + "/HVK.DB");
        return db.One("select UserName || '|' || UserKey from Station where HOSTID = '" +
                      Utf16ToUtf8(m_agent->Name()) + "'");
    }
    // The command-line console's host list.
    std::string Hosts()
    {
        const std::string folder = m_service->Folder() + "/clibin";
        fs::create_directories(folder);
        const std::string bin = hvkos::ProgramFolder();
        fs::copy_file(bin + "/hvk-console-cli", folder + "/hvk-console-cli", fs::copy_options::overwrite_existing);
        if (!fs::exists(folder + "/libhvk_process.so"))
            fs::create_symlink(bin + "/libhvk_process.so", folder + "/libhvk_process.so");
        hvktest::WriteTextFile(folder + "/MgrConfig.ini",
                               "[net]\nserverPort=" + std::to_string(m_service->Port()) + "\n");
        const std::string output = m_service->Folder() + "/cli-output";
        hvktest::ChildOptions options;
        options.outputFile = output;
        options.truncateOutput = true;
        hvktest::ChildProcess cli;
        if (!cli.Start({folder + "/hvk-console-cli", "--server", kServiceAddress, "hosts"},
                       {{"HVK_MODULE_DIR", bin},
                        {"HVK_COMMON_APPDATA", m_service->Folder() + "/cli"},
                        {"HVK_MC_DATA_FOLDER", m_service->Folder() + "/cli"}},
                       options))
            return "<not started>";
        cli.WriteInput(ConsolePassword() + "\n");
        cli.CloseInput();
        const int status = cli.Wait(120000);
        return "status " + std::to_string(status) + "\n" + hvktest::ReadTextFile(output);
    }

    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<Peer> m_console;
    std::unique_ptr<Peer> m_agent;
    ScriptedAgent* m_script = nullptr;
    uint64_t m_consoleConn = 0;
};

TEST_F(CredentialKeyE2E, ALostOrRefusedKeyGivesErrorsNeverAGarbledAccount)
{
    StartService();
    m_script = new ScriptedAgent();
    m_script->script.password = u"Account-Pw-E2E";
    m_agent = std::make_unique<Peer>(hvkmc::CenterRole::Agent, kAgentAddress, true, m_script);
    ASSERT_TRUE(m_agent->Ready());
    m_script->Attach(m_agent->Centre());

    // The computer is added with its account, which the service stores under its key.
    JsonValue add = JsonValue::object();
    add["ip"] = kAgentAddress;
    add["port"] = m_agent->ListeningPort();
    add["user"] = "backup";
    add["password"] = "Account-Pw-E2E";
    JsonValue added;
    ASSERT_EQ(m_console->Send(m_consoleConn, NODEMSG_UI_ADD_HOSTS, &add, added), 0u);
    ASSERT_EQ(Code(added), 0u) << JsonDumpUtf8(added);
    JsonValue answer = CheckIn();
    ASSERT_EQ(Code(answer), 0u) << JsonDumpUtf8(answer);
    EXPECT_EQ(answer["UserKey"], "Account-Pw-E2E");
    const std::string forms = StoredForms();
    ASSERT_EQ(forms.find("Account-Pw-E2E"), std::string::npos);
    // The key and its check file lie in the service's identity folder (the data folder
    // beside HVK.DB unless the centre is given another, as here).
    const std::string keyFile = m_service->Folder() + "/mc/credential.key";
    ASSERT_TRUE(fs::exists(keyFile));
    EXPECT_TRUE(fs::exists(m_service->Folder() + "/mc/credential.check"));
    const std::string saved = m_service->Folder() + "/saved.key";
    fs::copy_file(keyFile, saved);

    // The first three: a lost, a replaced and a refused key (the unit tests take every one).
    const auto& all = hvktest::KeyFileSpoils();
    for (const hvktest::KeyFileSpoil& spoil : std::vector<hvktest::KeyFileSpoil>(all.begin(), all.begin() + 3)) {
        SCOPED_TRACE(spoil.name);
        const size_t linesBefore = hvktest::CountLinesWith(m_service->Folder(), ".log", keyFile);
        m_service->Stop();
        spoil.apply(keyFile);
        Restart();

        // The computer's check-in: an error of the key's kind, no account at all.
        for (int i = 0; i < 3; ++i) {
            answer = CheckIn();
            EXPECT_TRUE(IsKind(Code(answer), KIND_CREDENTIAL_KEY)) << JsonDumpUtf8(answer);
            EXPECT_FALSE(answer.contains("UserKey")) << JsonDumpUtf8(answer);
            EXPECT_FALSE(answer.contains("UserName")) << JsonDumpUtf8(answer);
        }
        // The console's host list: the computer, with no account name rather than noise.
        const std::string hosts = Hosts();
        EXPECT_NE(hosts.find(Utf16ToUtf8(m_agent->Name())), std::string::npos) << hosts;
        EXPECT_NE(hosts.find("account=  backup="), std::string::npos) << hosts;
        // No new key was made over a deleted one.
        if (spoil.name == "deleted") {
            EXPECT_FALSE(fs::exists(keyFile));
        }
        // One line of the service's logs (its log folder, its standard output) names the
        // key file, however many conversions failed.
        EXPECT_EQ(hvktest::CountLinesWith(m_service->Folder(), ".log", keyFile), linesBefore + 1);

        // The key put back: the forms are as they were, and the account reads again.
        m_service->Stop();
        fs::remove(keyFile);
        fs::copy_file(saved, keyFile);
        fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(StoredForms(), forms);
        Restart();
        answer = CheckIn();
        EXPECT_EQ(Code(answer), 0u) << JsonDumpUtf8(answer);
        EXPECT_EQ(answer["UserName"], "backup");
        EXPECT_EQ(answer["UserKey"], "Account-Pw-E2E");
        EXPECT_NE(Hosts().find("account=backup"), std::string::npos);
    }
}

}  // namespace
