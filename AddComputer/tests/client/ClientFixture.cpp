/*
 * Builds a throwaway managed computer for each test: a temporary folder with settings files and an
 * account, the environment variables that point at them, and a fake centre that replies from the
 * fixture's JSON members. SetUp makes the centre but not the agent, so a test calls MakeAgent
 * before ConnectServer, Call or CallText, which all use m_agent. Requests go straight into the
 * agent's OnCall, and what the agent sends comes back through the answer function. TearDown undoes
 * this in reverse: agent, centre, folder.
 */
#include "ClientFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AccountFile.h"
#include "KstString.h"
#include "hvkos/IniFile.h"
#include "hvktest/TempFolder.h"
#include "hvktest/Waiting.h"

namespace clienttest {

std::u16string W(const std::string& text) { return Utf8ToUtf16(text); }
std::string N(const std::u16string& text) { return Utf16ToUtf8(text); }

bool WaitFor(const std::function<bool()>& predicate, int ms) { return hvktest::WaitUntil(predicate, ms, 20); }

void ClientTest::SetUp()
{
    m_root = hvktest::MakeTempFolder("h9-client-");
    ASSERT_FALSE(m_root.empty());
    const std::string product = m_root + "/Orvane/HVK";
    ASSERT_TRUE(hvktest::MakePrivateFolders(product));
    {
        // Both streams close at the end of this block, so the two files are complete on disk
        // before anything reads them.
        std::ofstream net(m_root + "/netwire.ini");
        net << "[Adapter]\nName=lo\nAddress=127.0.0.31\nMac=02-00-00-00-00-31\n"
            << "[Computer]\nName=UNITPC\nWorkgroup=UNITGROUP\nOSName=Windows Server 2008 R2 Enterprise\n"
            << "[Broadcast]\nAddress=127.255.255.255\nPort=" << kAnnouncePort << "\n"
            << "[Logon]\nBackend=file\nAccountFile=" << m_root << "/accounts\n";
        std::ofstream names(m_root + "/names.ini");
        names << "[names]\nUNITPC=127.0.0.31\nUNITSERVER=127.0.0.32\n";
    }
    std::string error;
    ASSERT_TRUE(hvkauth::WriteAccount(m_root + "/accounts", kAccount, kPassword, error)) << error;
    // TearDown does not unset these variables, so the overwrite flag must stay 1: otherwise a
    // second test would keep the folder of the first, which is already removed.
    setenv("HVK_COMMON_APPDATA", m_root.c_str(), 1);
    setenv("HVK_NETWIRE_CONFIG", (m_root + "/netwire.ini").c_str(), 1);
    setenv("HVK_NAMES_FILE", (m_root + "/names.ini").c_str(), 1);

    m_backupAnswer = JsonValue::object();
    m_backupAnswer["KVReleaseVersion"] = 3;
    m_backupAnswer["KVVersion"] = "13.1";
    m_backupAnswer["KVHDID"] = "HD-UNIT";
    m_registerAnswer = JsonValue::object();
    m_registerAnswer["ErrorCode"] = 0;
    m_checkAnswer = JsonValue::object();
    m_checkAnswer["ErrorCode"] = 0;
    m_checkAnswer["netstate"] = 0;
    m_checkAnswer["UserName"] = kAccount;
    m_checkAnswer["UserKey"] = kPassword;

    m_centre = new FakeCentre();
    // The members are looked up at each send, not copied here, so a test may change an answer
    // after SetUp and the next send sees it.
    m_centre->SetAnswer([this](const SentMessage& sent, std::u16string& reply) -> RESULT64 {
        const JsonValue* answer = nullptr;
        if (sent.module == 6 && sent.type == 21) {
            answer = &m_backupAnswer;
        } else if (sent.module == 5 && sent.type == 8) {
            answer = &m_registerAnswer;
        } else if (sent.module == 5 && sent.type == 18) {
            answer = &m_checkAnswer;
        }
        // A member set to null makes that peer look absent, with the same kind of error as a
        // message nobody here answers. The reply is left untouched.
        if (answer == nullptr || answer->is_null()) {
            return MakeResult(__LINE__, KIND_MC_NO_PEER);
        }
        reply = JsonDump(*answer);
        return 0;
    });
}

void ClientTest::TearDown()
{
    // The agent was built over m_centre, so it has to go first. TearDown also runs when an ASSERT
    // stopped SetUp early, which is why both pointers may still be null here.
    ReleaseAgent();
    if (m_centre != nullptr) {
        m_centre->Release();
        m_centre = nullptr;
    }
    hvktest::RemoveFolder(m_root);
}

// Fields not set here keep the defaults of ClientTimings. A test that needs the normal number of
// backup tries has to put it back itself.
ClientTimings ClientTest::FastTimings() const
{
    ClientTimings t;
    t.checkInMs = 3600000;  // tests call the check-in themselves
    t.fileRetryMs = 50;
    t.backupTries = 2;
    t.backupPauseMs = 10;
    t.reconnectPollMs = 10;
    return t;
}

// Releases an earlier agent first, so the fixture holds one at a time and an older returned
// pointer becomes invalid. The fixture keeps ownership. The centre is passed twice because it
// implements both the message and the trust interface.
CClientNodeMgr* ClientTest::MakeAgent(const ClientTimings& timings)
{
    ReleaseAgent();
    m_agent = new CClientNodeMgr(m_centre, m_centre, timings);
    return m_agent;
}

void ClientTest::ReleaseAgent()
{
    if (m_agent != nullptr) {
        static_cast<IFuncLocalImp*>(m_agent)->Release();
        m_agent = nullptr;
    }
}

std::string ClientTest::IniPath() const { return m_root + "/Orvane/HVK/ServerInfo.ini"; }

std::string ClientTest::Ini(const char16_t* section, const char16_t* key) const
{
    return N(hvkos::IniReadString(IniPath(), section, key, u"<none>"));
}

void ClientTest::WriteIni(const char16_t* section, const char16_t* key, const char16_t* value) const
{
    hvkos::IniWriteString(IniPath(), section, key, value);
}

// On entry replyBytes holds the capacity, 1024 characters or 2048 bytes; the handler sets it to
// the length written. A value still at 2048 is taken as "no reply" and gives a null document.
// Lengths are in bytes, two per character, without a terminator.
JsonValue ClientTest::CallText(uint64_t connection, uint32_t type, const std::u16string& text)
{
    std::vector<char16_t> reply(1024, 0);
    uint32_t replyBytes = static_cast<uint32_t>(reply.size() * 2);
    const RESULT64 r = static_cast<IFuncLocalImp*>(m_agent)->OnCall(connection, 5, type, text.data(),
                                                                    static_cast<uint32_t>(text.size() * 2),
                                                                    reply.data(), &replyBytes);
    EXPECT_EQ(r, 0u) << "the handler always answers 0";
    JsonValue doc;
    if (replyBytes != reply.size() * 2) {
        JsonParseBytes(doc, reply.data(), replyBytes);
    }
    return doc;
}

JsonValue ClientTest::Call(uint64_t connection, uint32_t type, const JsonValue& request)
{
    return CallText(connection, type, JsonDump(request));
}

// The defaults fit the rest of the fixture: the account is the one SetUp wrote, and serverID
// equals the default peer name of ConnectServer. Passing another password gives a request that
// does not match the account.
JsonValue ClientTest::JoinRequest(const std::string& password)
{
    JsonValue request = JsonValue::object();
    request["ip"] = "10.1.2.3";
    request["user"] = kAccount;
    request["password"] = password;
    request["port"] = 0;
    request["serverPort"] = 45700;
    request["serverName"] = "UNITSERVER";
    request["serverID"] = "{server}UNITSERVER";
    return request;
}

// The peer and its pin are entered before OnConnect, so an agent that asks the centre about the
// connection during the call finds the key already pinned. The zeroed conn supplies the terminator
// after the copied name, which must be shorter than host.id.
void ClientTest::ConnectServer(uint64_t connection, const std::u16string& name, const std::string& key)
{
    m_centre->AddPeer(connection, name, key);
    m_centre->SetServerPin(key);
    NETHOSTCONN conn{};
    std::copy(name.begin(), name.end(), conn.host.id);
    conn.connection = connection;
    static_cast<INetHostStateCallBack*>(m_agent)->OnConnect(conn);
}

void ClientTest::OfferCandidate(uint64_t connection, const std::u16string& name, const std::string& key)
{
    m_centre->AddPeer(connection, name, key, PEERCONN_CANDIDATE);
}

std::string ClientTest::PinPath() const { return m_root + "/Orvane/HVK/ServerPin.ini"; }

std::string ClientTest::PinFileKey() const
{
    if (access(PinPath().c_str(), F_OK) != 0) {
        return "<none>";
    }
    return N(hvkos::IniReadString(PinPath(), u"Server", u"Fingerprint", u""));
}

}  // namespace clienttest
