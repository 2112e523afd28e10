// The keys of managed computers on the server: the store of pinned keys in "HVK.DB", the
// pin an add takes from its registration's connection, the pins given to the centre at
// start and dropped with a computer, the check-in that pins a computer stored without a
// key, the console marks the centre keeps, and the port agents are told.
#include "ServerFixture.h"

#include <memory>
#include <utility>
#include <vector>

#include "KstString.h"
#include "ModuleBinding.h"
#include "common/NodeMsg.h"
#include "hvktest/Environment.h"
#include "server/HostKeyStore.h"

namespace {

using PinList = std::vector<std::pair<std::u16string, std::string>>;

class KeyTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        m_keys = std::make_unique<CHostKeyStore>();  // on this test's "HVK.DB"
    }

    std::string StoredPin(const std::u16string& hostId)
    {
        std::string fingerprint;
        RESULT64 r = m_keys->Find(hostId, fingerprint);
        return r == 0 ? fingerprint : (r == PIN_E_NONE ? "none" : "failed");
    }

    // The agent's side of an add: the server reaches hostId on connection, which presents
    // the key given; the agent answers the join by registering on that connection.
    void ScriptAgent(const std::u16string& hostId, uint64_t connection, const std::string& key,
                     uint32_t state = PEERKEY_UNPINNED)
    {
        m_center->SetAddPeer(0, hostId, connection);
        m_center->SetKey(connection, key, state, PEERCONN_ADD | PEERCONN_OUTGOING);
        m_center->SetSyncToHandler([this, hostId](uint32_t type, uint64_t on, const std::u16string&,
                                                  std::u16string& reply) -> RESULT64 {
            if (type != NODEMSG_CLIENT_ADD_HOST)
                return 0x10016;
            JsonValue reg = J(R"({"OSVersion":11,"IP":"127.0.0.15","ComputerName":"PC5","UserName":"u",)"
                              R"("UserKey":"p","mac":"m","state":0,"KVRV":7,"KVVersion":"13.0",)"
                              R"("KVHDID":"HD5","MemorySize":"2G","CPUs":{"Cpu":1}})");
            reg["HOSTID"] = JsonFromWide(hostId);
            CallResult registered = Call(on, NODEMSG_CLIENT_ADD_HOSTS, reg);
            JsonValue answer = JsonValue::object();
            answer["id"] = JsonFromWide(hostId);
            answer["ErrorCode"] = ErrorCode(registered);
            reply = JsonDump(answer);
            return 0;
        });
    }

    RESULT64 Add(const char* ip = "127.0.0.15", int port = 4698)
    {
        JsonValue request = JsonValue::object();
        request["ip"] = ip;
        request["port"] = port;
        request["user"] = "u";
        request["password"] = "p";
        return ErrorCode(Call(1, NODEMSG_UI_ADD_HOSTS, request));
    }

    // The "serverPort" of the last join sent.
    int64_t JoinPort()
    {
        JsonValue join;
        int64_t port = -1;
        if (!m_center->syncSent.empty() && JsonParse(join, m_center->syncSent.back()))
            JsonMemberInt64(join, u"serverPort", port);
        return port;
    }

    std::unique_ptr<CHostKeyStore> m_keys;
};

TEST_F(KeyTest, StoreKeepsOneWellFormedKeyPerStoredComputerAndDropsItWithTheComputer)
{
    StoreHost(u"AGENT1", u"127.0.0.11", 11);
    StoreHost(u"AGENT2", u"127.0.0.12", 11);
    const std::string upper(64, 'A');
    for (const auto& bad : std::vector<std::pair<std::u16string, std::string>>{
             {u"AGENT1", ""}, {u"AGENT1", std::string(63, 'a')}, {u"AGENT1", std::string(65, 'a')},
             {u"AGENT1", upper}, {u"AGENT1", std::string(64, 'g')}, {u"", Fingerprint('a')}})
        EXPECT_EQ(m_keys->Save(bad.first, bad.second), PIN_E_BAD_FINGERPRINT) << bad.second;
    EXPECT_EQ(StoredPin(u"AGENT1"), "none");
    EXPECT_NE(m_keys->Save(u"NOT-STORED", Fingerprint('a')), 0u) << "only stored computers have keys";

    ASSERT_EQ(m_keys->Save(u"AGENT1", Fingerprint('1')), 0u);
    ASSERT_EQ(m_keys->Save(u"AGENT2", Fingerprint('2')), 0u);
    ASSERT_EQ(m_keys->Save(u"AGENT1", Fingerprint('3')), 0u);  // a new add replaces the key
    PinList all;
    ASSERT_EQ(m_keys->LoadAll(all), 0u);
    EXPECT_EQ(all, (PinList{{u"AGENT1", Fingerprint('3')}, {u"AGENT2", Fingerprint('2')}}));

    // A damaged row is left out of the pins, not given to the centre.
    COvAutoPtr<IHvkDB> raw(static_cast<IHvkDB*>(LoadImp("HVKDB.dll", "GetImp")));
    ASSERT_TRUE(raw);
    StoreHost(u"AGENT3", u"127.0.0.13", 11);
    ASSERT_EQ(raw->Exec(u"insert into StationKey(StationID, Fingerprint) values(?, ?)", false,
                        {DbValue(u"AGENT3"), DbValue(u"not a fingerprint")}),
              0u);
    ASSERT_EQ(m_keys->LoadAll(all), 0u);
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(StoredPin(u"AGENT3"), "failed");

    EXPECT_TRUE(m_keys->IsStoredComputer(u"AGENT2"));
    EXPECT_FALSE(m_keys->IsStoredComputer(u"NOT-STORED"));
    ASSERT_EQ(m_keys->Forget(u"AGENT2"), 0u);
    EXPECT_EQ(StoredPin(u"AGENT2"), "none");
    EXPECT_TRUE(m_keys->IsStoredComputer(u"AGENT2"));  // forgetting the key keeps the computer
    ASSERT_EQ(m_db->DeleteHost(u"AGENT1"), 0u);
    EXPECT_EQ(StoredPin(u"AGENT1"), "none");  // the key goes with its computer
}

TEST_F(KeyTest, AnAddOpensItsOwnConnectionAndPinsTheKeyItsRegistrationCameWith)
{
    LoginConsole(1);
    ScriptAgent(u"AGENT5", 500, Fingerprint('1'));
    ASSERT_EQ(Add(), 0u);
    EXPECT_EQ(m_center->addAddresses, (std::vector<std::u16string>{u"127.0.0.15:4698"}));
    EXPECT_EQ(m_center->disconnected, (std::vector<uint64_t>{500}));
    EXPECT_EQ(StoredPin(u"AGENT5"), Fingerprint('1'));
    EXPECT_EQ(m_center->Pins(), (std::map<std::u16string, std::string>{{u"AGENT5", Fingerprint('1')}}));

    // The agent lost its key and is added again: the new key replaces the old one.
    ScriptAgent(u"AGENT5", 501, Fingerprint('2'));
    ASSERT_EQ(Add(), 0u);
    EXPECT_EQ(StoredPin(u"AGENT5"), Fingerprint('2'));
    EXPECT_EQ(m_center->Pins().at(u"AGENT5"), Fingerprint('2'));

    // Deleting the computer forgets its key, here and in the centre, after telling its agent.
    m_center->TakePosts();
    ASSERT_EQ(ErrorCode(Call(1, NODEMSG_DELETE_HOST, J(R"({"HostId":"AGENT5"})"))), 0u);
    EXPECT_EQ(StoredPin(u"AGENT5"), "none");
    EXPECT_TRUE(m_center->Pins().empty());
    EXPECT_EQ(m_center->clearedPins, (std::vector<std::u16string>{u"AGENT5"}));
    auto posts = m_center->TakePosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].type, static_cast<uint32_t>(NODEMSG_REMOVE_HOST));
}

TEST_F(KeyTest, AnAddThatCannotPinStoresNothing)
{
    LoginConsole(1);
    struct Case {
        const char* what;
        uint32_t state;           // of the registration's connection
        RESULT64 setPinFailure;   // of the centre
        RESULT64 expected;
        bool stored;
        const char* storedPin;
    } cases[] = {
        {"no key on the connection", PEERKEY_NONE, 0, SRV_E_NO_PEER_KEY, false, "none"},
        // The stored key stays: the computer's check-in gives it to the centre again, so
        // that no other key can pin the computer meanwhile.
        {"the centre refuses the pin", PEERKEY_UNPINNED, 0x10016, 0x10016, true, "4"},
    };
    uint64_t connection = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string id = u"AGENT" + Utf8ToUtf16(std::to_string(connection));
        ScriptAgent(id, connection, c.state == PEERKEY_NONE ? std::string() : Fingerprint('4'), c.state);
        m_center->FailSetPin(c.setPinFailure);
        EXPECT_EQ(Add(), c.expected);
        m_center->FailSetPin(0);
        EXPECT_EQ(m_keys->IsStoredComputer(id), c.stored);
        EXPECT_EQ(StoredPin(id), std::string(c.storedPin) == "none" ? "none" : Fingerprint(c.storedPin[0]));
        EXPECT_EQ(m_center->Pins().count(id), 0u);
        ++connection;
    }
    // The centre cannot open the add's connection: its code reaches the console.
    m_center->SetAddPeer(0x10016, u"", 0);
    EXPECT_EQ(Add(), 0x10016u);
}

TEST_F(KeyTest, AStartGivesEveryStoredKeyToTheCentre)
{
    StoreHost(u"AGENT1", u"127.0.0.11", 11);
    StoreHost(u"AGENT2", u"127.0.0.12", 11);
    StoreHost(u"LEGACY", u"127.0.0.13", 11);
    ASSERT_EQ(m_keys->Save(u"AGENT1", Fingerprint('1')), 0u);
    ASSERT_EQ(m_keys->Save(u"AGENT2", Fingerprint('2')), 0u);
    ASSERT_NE(RestartServer(), nullptr);
    EXPECT_EQ(m_center->Pins(), (std::map<std::u16string, std::string>{{u"AGENT1", Fingerprint('1')},
                                                                       {u"AGENT2", Fingerprint('2')}}));
}

TEST_F(KeyTest, ACheckInPassesWithThePinnedKeyAndPinsAComputerStoredWithoutOne)
{
    const JsonValue checkIn = J(R"({"KVRv":7,"KVVersion":"13.0","KVHDID":"HD","GetIp":false})");
    struct Case {
        const char* what;
        const char* storedPin;   // nullptr: none (stored before keys were pinned)
        char key;                // the connection's key
        uint32_t state;
        uint32_t flags;
        RESULT64 expected;
        const char* pinAfter;    // stored and in the centre afterwards; nullptr: none
    } cases[] = {
        {"the pinned key", "1", '1', PEERKEY_PINNED, 0, 0, nullptr},
        {"first check-in without a pin", nullptr, '2', PEERKEY_UNPINNED, 0, 0, "2"},
        {"a stored pin the centre lost, same key", "3", '3', PEERKEY_UNPINNED, 0, 0, "3"},
        {"a stored pin the centre lost, other key", "3", '4', PEERKEY_UNPINNED, 0, NODE_E_WRONG_SENDER, "3"},
        {"this process's own key", nullptr, 'f', PEERKEY_LOCAL, 0, NODE_E_WRONG_SENDER, nullptr},
        {"an add's connection", nullptr, '5', PEERKEY_UNPINNED, PEERCONN_ADD, NODE_E_WRONG_SENDER, nullptr},
    };
    uint64_t connection = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string id = u"AGENT" + Utf8ToUtf16(std::to_string(connection));
        StoreHost(id, u"127.0.0.16", 11);
        if (c.storedPin) {
            ASSERT_EQ(m_keys->Save(id, Fingerprint(c.storedPin[0])), 0u);
        }
        Connect(connection, id);
        m_center->SetKey(connection, Fingerprint(c.key), c.state, c.flags);
        JsonValue request = checkIn;
        request["hostId"] = JsonFromWide(id);
        CallResult r = Call(connection, NODEMSG_CHECK_AUTH, request);
        EXPECT_EQ(ErrorCode(r), c.expected);
        EXPECT_EQ(r.doc.contains("UserKey"), c.expected == 0);
        if (c.pinAfter) {
            EXPECT_EQ(StoredPin(id), Fingerprint(c.pinAfter[0]));
            EXPECT_EQ(m_center->Pins()[id], Fingerprint(c.pinAfter[0]));
        } else if (!c.storedPin) {
            EXPECT_EQ(StoredPin(id), "none");
            EXPECT_EQ(m_center->Pins().count(id), 0u);
        }
        ++connection;
    }
}

TEST_F(KeyTest, ALoginTheCentreCannotMarkIsNoLogin)
{
    Connect(1, u"{manager}C1");
    m_center->FailConsoleLogin(0x10016);
    JsonValue request = JsonValue::object();
    request["user"] = "admin";
    request["password"] = JsonFromWide(DefaultPassword());
    request["consoleId"] = "C1";
    CallResult r = Call(1, NODEMSG_CONSOLE_LOGIN, request);
    EXPECT_EQ(ErrorCode(r), 0x10016u);
    EXPECT_FALSE(r.doc.contains("ServerName"));
    EXPECT_NE(CheckConsoleLogin(1), 0u);
    EXPECT_EQ(ErrorCode(Call(1, NODEMSG_LIST_GROUPS, nullptr, 256)), NODE_E_NOT_LOGGED_IN);
}

TEST_F(KeyTest, AgentsAreToldThePortTheCentreListensOn)
{
    LoginConsole(1);
    // No "servercfg.txt" beside the test program: the file's port is its default 4700.
    const std::pair<const char*, int64_t> cases[] = {
        {"", 4700},      {"47123", 47123}, {"65535", 65535}, {"0", 4700},
        {"70000", 4700}, {"12ab", 4700},   {"-1", 4700},
    };
    uint64_t connection = 800;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        hvktest::EnvironmentScope port("HVK_MC_LISTEN_PORT", c.first);
        ScriptAgent(u"AGENT8", connection++, Fingerprint('8'));
        ASSERT_EQ(Add(), 0u);
        EXPECT_EQ(JoinPort(), c.second);
    }
}

}  // namespace
