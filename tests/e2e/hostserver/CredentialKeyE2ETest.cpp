// The credential key of a running hvk-service: a computer's account is stored under the
// installation's key; with that key file deleted, replaced or refused, a stored form
// damaged, or HVK.DB moved without its key, the service restarts, a check-in answers an
// error instead of a garbled account, the console's host list says the account cannot be
// read, one log line names the cause, and with everything put back every stored form reads
// as before (nothing was rewritten meanwhile).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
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
#include "hvktest/OlderCredentialForms.h"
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

// The line of a host list that names the computer id (empty when none does).
std::string LineOf(const std::string& hosts, const std::string& id)
{
    const size_t at = hosts.find(id + "  ");
    if (at == std::string::npos)
        return std::string();
    return hosts.substr(at, hosts.find('\n', at) - at);
}

// Stores a computer straight into HVK.DB, a member of the default group, with the given
// account forms.
bool StoreComputer(dbtest::RawDb& db, const std::string& id, const std::string& nameForm, const std::string& keyForm)
{
    return db.Exec("insert into Station(HOSTID, OSVersion, IP, ComputerName, netstate, UserType, UserName, UserKey, "
                   "NetMac, KVReleaseVersion, KVVersion, KVHDID, inputport) values('" +
                   id + "', 11, 167772161, 'PC-" + id + "', 0, 0, '" + nameForm + "', '" + keyForm +
                   "', '00-11-22-33-44-55', 7, '13.0', 'HD-" + id + "', 0)") &&
           db.Exec("insert into GroupMember(GroupID, StationID) values(0, '" + id + "')");
}

TEST_F(CredentialKeyE2E, AnAccountThatCannotBeReadGivesErrorsNeverAGarbledAccount)
{
    StartService();
    m_script = new ScriptedAgent();
    m_script->script.password = u"Account-Pw-E2E";
    m_agent = std::make_unique<Peer>(hvkmc::CenterRole::Agent, kAgentAddress, true, m_script);
    ASSERT_TRUE(m_agent->Ready());
    m_script->Attach(m_agent->Centre());
    const std::string agentId = Utf16ToUtf8(m_agent->Name());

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
    const std::string checkFile = m_service->Folder() + "/mc/credential.check";
    ASSERT_TRUE(fs::exists(keyFile));
    EXPECT_TRUE(fs::exists(checkFile));
    const std::string saved = m_service->Folder() + "/saved.key";
    const std::string savedCheck = m_service->Folder() + "/saved.check";
    fs::copy_file(keyFile, saved);
    fs::copy_file(checkFile, savedCheck);
    const std::string database = m_service->DataFolder() + "/HVK.DB";
    auto putKeyBack = [&] {
        fs::remove(keyFile);
        fs::remove(checkFile);
        fs::copy_file(saved, keyFile);
        fs::copy_file(savedCheck, checkFile);
        fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write);
        fs::permissions(checkFile, fs::perms::owner_read | fs::perms::owner_write);
    };

    // Computers of an earlier release stored with short account names, marked under a key
    // for which the former built-in key reads each of them as typed text.
    const std::string earlierKey = hvktest::KeyTheFormerKeyMistakes(6);
    ASSERT_FALSE(earlierKey.empty());
    std::vector<std::string> earlier;
    for (size_t chars = 1; chars <= 6; ++chars)
        earlier.push_back("EARLIER-" + std::to_string(chars));

    struct Spoil {
        std::string name;
        std::function<void()> apply;    // the service stopped
        uint32_t kind;                  // of the check-in's error
        std::string logLine;            // one line of the logs holds it, however many conversions failed
        std::function<void()> putBack;  // the service stopped
        const std::vector<std::string>* alsoUnreadable;  // further computers whose accounts cannot be read
    };
    std::vector<Spoil> spoils;
    // The first three key spoils: a lost, a replaced and a refused key (the unit tests take
    // every one).
    const auto& all = hvktest::KeyFileSpoils();
    for (size_t i = 0; i < 3; ++i)
        spoils.push_back({"key " + all[i].name, [&, i] { all[i].apply(keyFile); }, KIND_CREDENTIAL_KEY, keyFile,
                          putKeyBack, nullptr});
    // One Base64 character of the stored password changed: it fails its integrity check.
    spoils.push_back({"a changed character in the stored password",
                      [&] {
                          std::string key = forms.substr(forms.find('|') + 1);
                          char& c = key[key.size() / 2];
                          c = c == 'A' ? 'B' : 'A';
                          dbtest::RawDb db(database);
                          ASSERT_TRUE(db.Exec("update Station set UserKey = '" + key + "' where HOSTID = '" +
                                              agentId + "'"));
                      },
                      KIND_CREDENTIAL_DAMAGED, "failed its integrity check",
                      [&] {
                          dbtest::RawDb db(database);
                          ASSERT_TRUE(db.Exec("update Station set UserKey = '" + forms.substr(forms.find('|') + 1) +
                                              "' where HOSTID = '" + agentId + "'"));
                      },
                      nullptr});
    // HVK.DB moved alone into an installation without a key or check file (or a data folder
    // restored without them): a new key is made, and no form of the earlier ones reads,
    // however short its text.
    spoils.push_back({"HVK.DB moved without its key and check file",
                      [&] {
                          dbtest::RawDb db(database);
                          for (size_t i = 0; i < earlier.size(); ++i) {
                              const std::string text = hvktest::TextTheFormerKeyWouldTake(earlierKey, i + 1);
                              ASSERT_EQ(text.size(), i + 1);
                              const std::string form = hvktest::OlderForm(earlierKey, text, true);
                              ASSERT_TRUE(StoreComputer(db, earlier[i], form, form));
                          }
                          fs::remove(keyFile);
                          fs::remove(checkFile);
                      },
                      KIND_CREDENTIAL_KEY, "were made under credential key",
                      [&] {
                          putKeyBack();
                          dbtest::RawDb db(database);
                          ASSERT_TRUE(db.Exec("delete from Station where HOSTID like 'EARLIER-%'"));
                      },
                      &earlier});

    for (const Spoil& spoil : spoils) {
        SCOPED_TRACE(spoil.name);
        const size_t linesBefore = hvktest::CountLinesWith(m_service->Folder(), ".log", spoil.logLine);
        m_service->Stop();
        spoil.apply();
        Restart();

        // The computer's check-in: an error of the spoil's kind, no account at all.
        for (int i = 0; i < 3; ++i) {
            answer = CheckIn();
            EXPECT_TRUE(IsKind(Code(answer), spoil.kind)) << JsonDumpUtf8(answer);
            EXPECT_FALSE(answer.contains("UserKey")) << JsonDumpUtf8(answer);
            EXPECT_FALSE(answer.contains("UserName")) << JsonDumpUtf8(answer);
        }
        // The console's host list: the computer, its account said to be unreadable rather
        // than shown as noise or as none.
        const std::string hosts = Hosts();
        std::vector<std::string> unreadable{agentId};
        if (spoil.alsoUnreadable)
            unreadable.insert(unreadable.end(), spoil.alsoUnreadable->begin(), spoil.alsoUnreadable->end());
        for (const std::string& id : unreadable) {
            const std::string line = LineOf(hosts, id);
            EXPECT_NE(line.find("account-unreadable"), std::string::npos) << hosts;
            EXPECT_NE(line.find("account=(cannot be read)  backup="), std::string::npos) << hosts;
        }
        // No new key was made over a deleted one.
        if (spoil.name == "key deleted") {
            EXPECT_FALSE(fs::exists(keyFile));
        }
        EXPECT_EQ(hvktest::CountLinesWith(m_service->Folder(), ".log", spoil.logLine), linesBefore + 1);

        // Put back: the forms are as they were, and the account reads again.
        m_service->Stop();
        spoil.putBack();
        EXPECT_EQ(StoredForms(), forms);
        Restart();
        answer = CheckIn();
        EXPECT_EQ(Code(answer), 0u) << JsonDumpUtf8(answer);
        EXPECT_EQ(answer["UserName"], "backup");
        EXPECT_EQ(answer["UserKey"], "Account-Pw-E2E");
        EXPECT_NE(LineOf(Hosts(), agentId).find("account=backup  backup="), std::string::npos);
    }

    // An installation upgraded from a release before installation keys: HVK.DB names no key
    // yet and there is none; the key made now still reads the forms of the former built-in
    // key.
    m_service->Stop();
    {
        dbtest::RawDb db(database);
        ASSERT_TRUE(db.Exec("delete from CredentialKeyUse"));
        ASSERT_TRUE(StoreComputer(db, "FORMER-1", hvktest::OlderForm(hvktest::kFormerBuiltInKeyHex, "olduser", false),
                                  hvktest::OlderForm(hvktest::kFormerBuiltInKeyHex, "oldpass", false)));
    }
    fs::remove(keyFile);
    fs::remove(checkFile);
    Restart();
    EXPECT_NE(LineOf(Hosts(), "FORMER-1").find("account=olduser  backup="), std::string::npos);
}

}  // namespace
