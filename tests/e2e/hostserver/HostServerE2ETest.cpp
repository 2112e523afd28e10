// hvk-service on loopback with a test console and a scripted agent: login and groups,
// adding computers by address and by name with the add's refusals, check-in and its
// notices to the consoles, the agents' sender binding, deletion, and the LAN
// announcement with the workgroup lists built from the answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "KstString.h"
#include "ServicePeers.h"
#include "common/NodeMsg.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/Waiting.h"

using namespace hse2e;

namespace {

// The service's centre listens on the first free one of 49611, 49621, ... (never 4700).
constexpr uint16_t kFirstServicePort = 49611;

JsonValue J(const char* utf8) { return JsonValue::parse(utf8); }

// Start leaves the console connected but not logged in, so a test can look at refusals first and
// call Login when it needs to. StartAgent is separate because not every test has an agent of the
// fixture's own.
class HostServerE2E : public ::testing::Test {
protected:
    // Each test passes a different announce port, and the names table, where given, lets the
    // service resolve computer names without a real resolver.
    void Start(uint16_t announcePort, const std::map<std::string, std::string>& names = {})
    {
        ServiceOptions options;
        options.announcePort = announcePort;
        options.names = names;
        options.firstListenPort = kFirstServicePort;
        m_service = std::make_unique<ServiceProcess>(options);
        ASSERT_TRUE(m_service->Started()) << "hvk-service did not start; folder " << m_service->Folder();
        // The sink is reference counted. The fixture keeps its own reference beside the console's
        // use of it, so a test can go on querying it until TearDown releases it.
        m_notices = new NoticeSink();
        m_console = std::make_unique<Peer>(hvkmc::CenterRole::Console, "127.0.0.1", false, m_notices);
        ASSERT_TRUE(m_console->Ready());
        ASSERT_EQ(m_console->Connect(m_service->Port(), m_consoleConn), 0u);
    }
    void TearDown() override
    {
        // The peers go first, because they deliver messages to the sink and the script; only then
        // are those released, and the service stops last. This also runs after a failed Start, so
        // the raw pointers may still be null.
        m_agent.reset();
        m_console.reset();
        if (m_notices)
            m_notices->Release();
        if (m_script)
            m_script->Release();
        m_service.reset();
    }
    void Login()
    {
        JsonValue login = JsonValue::object();
        login["user"] = "admin";
        login["password"] = JsonFromWide(hvkos::IniReadString(hvkos::ProgramFolder() + "/HVKDB.ini",
                                                              u"ConsoleAccount", u"DefaultPassword", u""));
        login["consoleId"] = "E2ECONSOLE";
        login["ppp"] = 1;
        JsonValue reply;
        ASSERT_EQ(m_console->Send(m_consoleConn, NODEMSG_CONSOLE_LOGIN, &login, reply), 0u);
        ASSERT_EQ(Code(reply), 0u) << JsonDumpUtf8(reply);
    }
    // The call result only says that the message was answered. A refusal by the service comes
    // inside the reply, so callers have to check Code() themselves.
    JsonValue Console(uint32_t type, const JsonValue& request)
    {
        JsonValue reply;
        EXPECT_EQ(m_console->Send(m_consoleConn, type, &request, reply), 0u) << type;
        return reply;
    }
    // Lists take two messages: the first makes the service prepare the list and answers its
    // MsgIndex, the second fetches the content by that index. The request may be null for lists
    // without a selection.
    JsonValue List(uint32_t listType, const JsonValue* request, uint32_t fetchType)
    {
        JsonValue first;
        EXPECT_EQ(m_console->Send(m_consoleConn, listType, request, first, 256), 0u);
        EXPECT_EQ(Code(first), 0u) << JsonDumpUtf8(first);
        JsonValue fetch = JsonValue::object();
        fetch["MsgIndex"] = first.value("MsgIndex", 0);
        JsonValue all;
        EXPECT_EQ(m_console->Send(m_consoleConn, fetchType, &fetch, all), 0u);
        return all;
    }
    // A scripted agent listening on its own loopback address.
    void StartAgent(const std::string& address)
    {
        // The script has to exist before the peer that is given it, and it can be attached only
        // once the peer's message centre is ready.
        m_script = new ScriptedAgent();
        m_agent = std::make_unique<Peer>(hvkmc::CenterRole::Agent, address, true, m_script);
        ASSERT_TRUE(m_agent->Ready());
        m_script->Attach(m_agent->Centre());
    }
    // The port is 64 bits wide so that a test can also send values no port can have, such as 70000
    // or -1.
    JsonValue Add(const std::string& ip, int64_t port, const char* user = "backup",
                  const char* password = "right")
    {
        JsonValue add = JsonValue::object();
        add["ip"] = ip;
        add["port"] = port;
        add["user"] = user;
        add["password"] = password;
        return Console(NODEMSG_UI_ADD_HOSTS, add);
    }
    JsonValue Host(const std::u16string& id)
    {
        // This query also returns its failure as the call's result.
        JsonValue q = JsonValue::object();
        q["HostId"] = JsonFromWide(id);
        JsonValue reply;
        // The call result is left unchecked, so this can also be asked about a computer that is
        // not stored; the reply's code then tells.
        m_console->Send(m_consoleConn, NODEMSG_QUERY_HOST_INFO, &q, reply);
        return reply;
    }

    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<Peer> m_console;
    std::unique_ptr<Peer> m_agent;
    // Both raw pointers stay null until Start or StartAgent creates the object, and the fixture
    // gives back its reference in TearDown.
    NoticeSink* m_notices = nullptr;
    ScriptedAgent* m_script = nullptr;
    uint64_t m_consoleConn = 0;
};

TEST_F(HostServerE2E, ConsoleLogsInAndListsTheGroups)
{
    Start(49601);
    // Connected but not logged in: the question is answered, with a refusal as its code.
    JsonValue refused = Console(NODEMSG_LIST_GROUPS, JsonValue::object());
    EXPECT_EQ(Code(refused), NODE_E_NOT_LOGGED_IN);
    // A refused login leaves the connection usable: Login below succeeds on the same one.
    JsonValue wrong = Console(NODEMSG_CONSOLE_LOGIN, J(R"({"user":"admin","password":"x","consoleId":"C"})"));
    EXPECT_EQ(Code(wrong), 0x249001cu);
    Login();
    JsonValue groups = List(NODEMSG_LIST_GROUPS, nullptr, NODEMSG_FETCH_GROUPS);
    EXPECT_EQ(Code(groups), 0u);
    ASSERT_TRUE(groups["Groups"].is_array());
    ASSERT_GE(groups["Groups"].size(), 1u);
    EXPECT_EQ(groups["Groups"][0]["id"], 0);
    EXPECT_EQ(groups["Groups"][0]["name"], "All Computers");
    EXPECT_EQ(groups["Groups"][0]["type"], 1);
    JsonValue created = Console(NODEMSG_CREATE_GROUP, J(R"({"name":"Lab","type":2,"Describe":"e2e"})"));
    EXPECT_EQ(Code(created), 0u);
    // The default group and the new "Lab" make two.
    EXPECT_EQ(List(NODEMSG_LIST_GROUPS, nullptr, NODEMSG_FETCH_GROUPS)["Groups"].size(), 2u);
}

TEST_F(HostServerE2E, AddCheckInNoticesSenderBindingAndDelete)
{
    Start(49602);
    Login();
    StartAgent("127.0.0.11");
    // The agent's peer name doubles as the computer's id: the add answers it, and the later
    // queries, check-ins and notices use it.
    const std::u16string agentId = m_agent->Name();

    JsonValue added = Add("127.0.0.11", m_agent->ListeningPort());
    ASSERT_EQ(Code(added), 0u) << JsonDumpUtf8(added);
    EXPECT_EQ(added["id"], Utf16ToUtf8(agentId));
    {
        // The script is filled while messages arrive, so its mutex guards each look at it. The
        // block keeps the lock from being held over the requests that follow.
        std::lock_guard<std::mutex> lock(m_script->mutex);
        ASSERT_EQ(m_script->joins.size(), 1u);
        const JsonValue& join = m_script->joins[0];
        EXPECT_EQ(join["ip"], "127.0.0.11");
        EXPECT_EQ(join["serverPort"], m_service->Port());  // the port it listens on
        EXPECT_EQ(join["serverName"], "HVKSERVER");
        // A search that may match only at position 0: the id has to begin with "{server}",
        // whatever follows.
        EXPECT_EQ(join["serverID"].get<std::string>().rfind("{server}", 0), 0u);
    }
    JsonValue stored = Host(agentId);
    EXPECT_EQ(Code(stored), 0u);
    EXPECT_EQ(stored["inputport"], m_agent->ListeningPort());
    EXPECT_EQ(stored["netstate"], 4);  // registered, not yet connected to the server
    EXPECT_EQ(stored["UserName"], "backup");
    // Consoles see the user name but an empty password, in this query and in the member list
    // below. The check-in further down is the counterpart that gets it.
    EXPECT_EQ(stored["UserKey"], "");
    JsonValue all = J(R"({"GroupId":0})");
    JsonValue members = List(NODEMSG_LIST_GROUP_HOSTS, &all, NODEMSG_FETCH_GROUP_HOSTS);
    ASSERT_EQ(members["Hosts"].size(), 1u);
    EXPECT_EQ(members["Hosts"][0]["UserKey"], "");

    // The agent joins the server and checks in.
    uint64_t agentConn = 0;
    ASSERT_EQ(m_agent->ConnectToServer(m_service->Port(), agentConn), 0u);
    // Notices left from the add are dropped, so the waits below can be met only by what the
    // check-in causes.
    m_notices->Clear();
    JsonValue checkIn = JsonValue::object();
    checkIn["hostId"] = JsonFromWide(agentId);
    checkIn["KVRv"] = 7;
    checkIn["KVVersion"] = "13.0";
    checkIn["KVHDID"] = "HD-1";
    checkIn["GetIp"] = true;
    checkIn["ComputerName"] = "AGENTPC";
    checkIn["MemorySize"] = "3.50G";
    checkIn["CPUs"] = J(R"({"Test CPU  3.40 GHz":2})");
    JsonValue answer;
    ASSERT_EQ(m_agent->Send(agentConn, NODEMSG_CHECK_AUTH, &checkIn, answer), 0u);
    EXPECT_EQ(Code(answer), 0u);
    EXPECT_EQ(answer["netstate"], 0);
    EXPECT_EQ(answer["UserName"], "backup");
    EXPECT_EQ(answer["UserKey"], "right");  // only the computer itself gets its account
    EXPECT_EQ(answer["IP"], "127.0.0.11");
    EXPECT_TRUE(m_notices->WaitFor(NODEMSG_HOST_CHANGED, agentId, 5000));
    EXPECT_TRUE(m_notices->WaitFor(NODEMSG_HOST_HD_CHANGED, agentId, 5000));
    EXPECT_EQ(Host(agentId)["netstate"], 0);

    // A new version, hardware and name reach the store and the consoles.
    checkIn["KVVersion"] = "13.5";
    checkIn["KVRv"] = 9;
    checkIn["ComputerName"] = "AGENTPC2";
    checkIn["CPUs"] = J(R"({"Test CPU  3.40 GHz":4})");
    ASSERT_EQ(m_agent->Send(agentConn, NODEMSG_CHECK_AUTH, &checkIn, answer), 0u);
    EXPECT_TRUE(m_notices->WaitFor(NODEMSG_HOST_CHANGED, agentId, 5000));
    EXPECT_TRUE(m_notices->WaitFor(NODEMSG_HOST_HD_CHANGED, agentId, 5000));
    JsonValue host = Host(agentId);
    EXPECT_EQ(host["KVVersion"], "13.5");
    EXPECT_EQ(host["KVReleaseVersion"], 9);
    EXPECT_EQ(host["ComputerName"], "AGENTPC2");
    JsonValue hwq = JsonValue::object();
    hwq["HostId"] = JsonFromWide(agentId);
    JsonValue hw = Console(NODEMSG_QUERY_HOST_HD, hwq);
    // The check-in sends the processors as an object of name and count, while the query answers an
    // array of entries, so the 4 sent under the processor's name comes back as Count.
    EXPECT_EQ(hw["CPUs"][0]["Count"], 4);

    // An older backup program changes the state, a current one changes it back.
    checkIn["KVVersion"] = "12.0";
    ASSERT_EQ(m_agent->Send(agentConn, NODEMSG_CHECK_AUTH, &checkIn, answer), 0u);
    EXPECT_EQ(answer["netstate"], 2);
    EXPECT_TRUE(m_notices->WaitFor(NODEMSG_HOST_CHANGED, agentId, 5000));
    EXPECT_EQ(Host(agentId)["netstate"], 2);
    checkIn["KVVersion"] = "13.5";
    ASSERT_EQ(m_agent->Send(agentConn, NODEMSG_CHECK_AUTH, &checkIn, answer), 0u);
    EXPECT_EQ(answer["netstate"], 0);
    EXPECT_TRUE(m_notices->WaitFor(NODEMSG_HOST_CHANGED, agentId, 5000));

    // The agent reports that its account failed; check-ins keep that state.
    JsonValue state = JsonValue::object();
    state["hostId"] = JsonFromWide(agentId);
    state["netstate"] = 1;
    std::u16string stateText = JsonDump(state);
    // The length is in bytes without the terminator, two for each UTF-16 unit. A posted message
    // brings no answer, so the notice awaited below is what shows that the service has handled it.
    ASSERT_EQ(m_agent->Centre()->PostMsg(5, NODEMSG_HOST_STATE, nullptr, nullptr, stateText.c_str(),
                                         static_cast<uint32_t>(stateText.size() * 2)),
              0u);
    EXPECT_TRUE(m_notices->WaitFor(NODEMSG_HOST_CHANGED, agentId, 5000));
    // The same check-in answered state 0 just before the report. It is sent twice to show that the
    // reported state 1 outlasts more than the first one.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(m_agent->Send(agentConn, NODEMSG_CHECK_AUTH, &checkIn, answer), 0u);
        EXPECT_EQ(answer["netstate"], 1) << i;
        EXPECT_EQ(Host(agentId)["netstate"], 1) << i;
    }

    // A message that names another computer is refused.
    JsonValue other = checkIn;
    other["hostId"] = "SOMEOTHERCOMPUTER";
    ASSERT_EQ(m_agent->Send(agentConn, NODEMSG_CHECK_AUTH, &other, answer), 0u);
    EXPECT_EQ(Code(answer), NODE_E_WRONG_SENDER);
    EXPECT_FALSE(answer.contains("UserKey"));

    // Deleting the computer tells its agent.
    JsonValue del = JsonValue::object();
    del["HostId"] = JsonFromWide(agentId);
    EXPECT_EQ(Code(Console(NODEMSG_DELETE_HOST, del)), 0u);
    // This is the code for a computer that is not stored; the test of refused adds relies on the
    // same one.
    EXPECT_EQ(Code(Host(agentId)), 0x2070075u);
    // The answer to the deletion does not wait for the agent, so its removal is polled for up to
    // 30 seconds. The lock is taken anew in each round to let the agent's side in between. A
    // timeout shows in the count checked afterwards.
    hvktest::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(m_script->mutex);
            return m_script->removals > 0;
        },
        30000);
    std::lock_guard<std::mutex> lock(m_script->mutex);
    EXPECT_EQ(m_script->removals, 1);
}

TEST_F(HostServerE2E, AddByNameResolvesThroughTheNamesTable)
{
    Start(49603, {{"AGENTPC", "127.0.0.12"}});
    Login();
    StartAgent("127.0.0.12");
    JsonValue added = Add("AGENTPC", m_agent->ListeningPort());
    ASSERT_EQ(Code(added), 0u) << JsonDumpUtf8(added);
    std::lock_guard<std::mutex> lock(m_script->mutex);
    ASSERT_EQ(m_script->joins.size(), 1u);
    // The agent is told the resolved address, not the name the console typed.
    EXPECT_EQ(m_script->joins[0]["ip"], "127.0.0.12");
}

TEST_F(HostServerE2E, AddIsRefusedForUnreachableAgentsWrongAccountsAndVersions)
{
    Start(49604, {{"NOWHERE", "127.0.0.13"}});
    Login();
    StartAgent("127.0.0.11");
    const std::u16string agentId = m_agent->Name();
    uint16_t port = m_agent->ListeningPort();

    // The codes' places are source lines: only their kinds are fixed. No agent listens
    // there: the message centre's "no such peer"; a name that no table or resolver knows:
    // the network module's plain failure.
    const uint64_t unreachable = Code(Add("127.0.0.13", port));
    EXPECT_NE(unreachable, 0xdeadbeefu);
    EXPECT_TRUE(IsKind(unreachable, KIND_MC_NO_PEER)) << std::hex << unreachable;
    const uint64_t unknown = Code(Add("NO-SUCH-NAME-XYZ", port));
    EXPECT_TRUE(IsKind(unknown, KIND_FAILED)) << std::hex << unknown;

    // The agent is reachable and answers this time, so it is the account that fails. The query
    // after it shows that a refused add leaves no computer behind.
    JsonValue account = Add("127.0.0.11", port, "backup", "wrong");
    EXPECT_EQ(Code(account), 0x17f001cu);
    EXPECT_EQ(Code(Host(agentId)), 0x2070075u);

    // The running agent now reports an older version, and the add uses the good default account
    // again, so only the version can be the reason for the refusal.
    m_script->script.version = u"12.5";
    JsonValue version = Add("127.0.0.11", port);
    EXPECT_EQ(Code(version), 0x1c5008bu);
    EXPECT_EQ(Code(Host(agentId)), 0x2070075u);

    // A port out of range never reaches a connection.
    size_t joins;
    {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        // The refused adds above may have reached the agent already, so the count is compared with
        // this one instead of with zero.
        joins = m_script->joins.size();
    }
    // Cut to 16 bits, 70000 would turn into port 4464 and -1 into 65535, both valid ports. The
    // range therefore has to be checked on the full number.
    EXPECT_EQ(ResultKind(Code(Add("127.0.0.11", 70000))), KIND_BAD_ARGUMENT);
    EXPECT_EQ(ResultKind(Code(Add("127.0.0.11", -1))), KIND_BAD_ARGUMENT);
    std::lock_guard<std::mutex> lock(m_script->mutex);
    EXPECT_EQ(m_script->joins.size(), joins);
}

// The agent's port the add used is what the registration stores, also one the console
// chose; a registration without "CPUs" stores the computer and then fails on its hardware.
TEST_F(HostServerE2E, ARealAddStoresTheAgentPortAndARegistrationWithoutCpusFailsAfterStoring)
{
    Start(49606);
    Login();
    // The two cases differ only in whether the agent sends "CPUs". Separate addresses let both
    // agents use port 5000 and register as computers of their own.
    struct Case {
        const char* address;
        bool cpus;
        uint64_t code;
    } cases[] = {
        {"127.0.0.81", true, 0},
        {"127.0.0.82", false, 0x5a60002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Each case has its own script and agent instead of the fixture's, so TearDown does not
        // clean them up and the end of the loop body has to.
        ScriptedAgent* script = new ScriptedAgent();
        script->script.sendCpus = c.cpus;
        auto agent = std::make_unique<Peer>(hvkmc::CenterRole::Agent, c.address, true, script, std::string(), 5000);
        ASSERT_TRUE(agent->Ready()) << c.address << ":5000 is taken";
        script->Attach(agent->Centre());
        const std::u16string agentId = agent->Name();

        // For the second case the add reports an error although the computer is stored, so a
        // failed add does not always mean an unchanged database.
        EXPECT_EQ(Code(Add(c.address, 5000)), c.code);
        JsonValue stored = Host(agentId);
        EXPECT_EQ(Code(stored), 0u) << "the computer is stored in both cases";
        EXPECT_EQ(stored["inputport"], 5000);
        JsonValue hardware = JsonValue::object();
        hardware["HostId"] = JsonFromWide(agentId);
        JsonValue hw = Console(NODEMSG_QUERY_HOST_HD, hardware);
        if (c.cpus) {
            EXPECT_EQ(Code(hw), 0u);
            EXPECT_EQ(hw["MemorySize"], "3.50G");
        } else {
            EXPECT_NE(Code(hw), 0u) << "no hardware was stored";
        }
        // The peer goes before its script is released, in the same order as in TearDown.
        agent.reset();
        script->Release();
    }
}

TEST_F(HostServerE2E, AnnouncementsRepeatAndAnswersFillTheWorkgroupLists)
{
    // The listener is opened before the service starts, so that the first announcement cannot be
    // missed.
    int listener = OpenAnnouncementListener(49605);
    ASSERT_GE(listener, 0);
    Start(49605);
    Login();
    std::u16string text;
    std::string senderIp;
    uint16_t senderPort = 0;
    int received = 0;
    int64_t pid = 0;
    auto begin = std::chrono::steady_clock::now();
    // Three announcements prove that they repeat. The time limit is looked at only between
    // receives, which wait up to 2 seconds each, so the loop can last about 12 seconds. Packets
    // that do not parse or have no pid are not counted.
    while (received < 3 && std::chrono::steady_clock::now() - begin < std::chrono::seconds(10)) {
        if (!ReceiveAnnouncement(listener, text, senderIp, senderPort, 2000))
            continue;
        JsonValue doc;
        if (JsonParse(doc, text) && JsonMemberInt64(doc, u"pid", pid))
            ++received;
    }
    close(listener);
    EXPECT_EQ(received, 3);
    EXPECT_GT(pid, 0);

    ASSERT_TRUE(SendAnswer("127.0.0.11", senderIp, senderPort,
                           u"{\"Name\":\"PC11\",\"GroupName\":\"LABGROUP\",\"IP\":\"10.9.9.9\","
                           u"\"KVReleaseVersion\":7,\"KVVersion\":\"13.0\"}"));
    ASSERT_TRUE(SendAnswer("127.0.0.12", senderIp, senderPort,
                           u"{\"Name\":\"PC12\",\"GroupName\":\"LABGROUP\",\"IP\":\"\","
                           u"\"KVReleaseVersion\":7,\"KVVersion\":\"13.0\"}"));
    // This answer lacks KVVersion, and the list below is expected to hold only the other two.
    ASSERT_TRUE(SendAnswer("127.0.0.13", senderIp, senderPort,
                           u"{\"Name\":\"PC13\",\"GroupName\":\"LABGROUP\",\"IP\":\"\",\"KVReleaseVersion\":7}"));

    JsonValue hosts;
    JsonValue request = J(R"({"GroupName":"LABGROUP"})");
    // The answers travel as datagrams of their own, so the list is asked for again until two
    // computers are in it. List has checks of its own, so a refused list in any round fails the
    // test.
    hvktest::WaitUntil(
        [&] {
            hosts = List(NODEMSG_LIST_NET_HOSTS, &request, NODEMSG_FETCH_NET_HOSTS);
            return hosts["Hosts"].is_array() && hosts["Hosts"].size() >= 2;
        },
        30000, 100);
    ASSERT_TRUE(hosts["Hosts"].is_array()) << JsonDumpUtf8(hosts);
    ASSERT_EQ(hosts["Hosts"].size(), 2u) << JsonDumpUtf8(hosts);
    EXPECT_EQ(hosts["Hosts"][0]["Name"], "PC11");
    EXPECT_EQ(hosts["Hosts"][0]["IP"], "127.0.0.11");  // the sender's address
    EXPECT_EQ(hosts["Hosts"][0]["KVVersion"], "13.0");
    EXPECT_EQ(hosts["Hosts"][1]["Name"], "PC12");
    EXPECT_EQ(hosts["Hosts"][1]["IP"], "127.0.0.12");

    JsonValue groups = List(NODEMSG_LIST_NET_GROUPS, nullptr, NODEMSG_FETCH_NET_GROUPS);
    std::set<std::string> names;
    for (const auto& g : groups["Groups"])
        names.insert(g.get<std::string>());
    // The order of the groups does not matter here, hence the set. SRVGROUP appears in none of the
    // answers sent above, so it must come from the service's side.
    EXPECT_TRUE(names.count("LABGROUP")) << JsonDumpUtf8(groups);
    EXPECT_TRUE(names.count("SRVGROUP")) << JsonDumpUtf8(groups);
}

}  // namespace
