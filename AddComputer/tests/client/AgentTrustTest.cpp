// Whom the agent takes for its server: the pinned key, join candidates with another key,
// the pin kept in "ServerPin.ini" and handed to the centre.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "ClientFixture.h"
#include "common/NodeMsg.h"
#include "hvktest/Environment.h"
#include "server/LoginThrottle.h"

using namespace clienttest;

namespace {

constexpr uint64_t kServerLink = 7;
constexpr uint64_t kStrangerLink = 12;
constexpr uint64_t kThirdLink = 13;

size_t CountPinCalls(FakeCentre* centre, const std::string& what)
{
    size_t n = 0;
    for (const PinCall& call : centre->PinCalls()) {
        n += call.what == what;
    }
    return n;
}

}  // namespace

class AgentTrustTest : public ClientTest {
protected:
    // An agent bound to the server of key A on kServerLink.
    void BindToServerA()
    {
        MakeAgent(FastTimings());
        ConnectServer(kServerLink, u"{server}UNITSERVER", kKeyA);
        m_centre->SetAddress(kServerLink, u"127.0.0.32");
        ASSERT_EQ(Call(kServerLink, 7, JoinRequest()).value("ErrorCode", uint64_t{1}), 0u);
        ASSERT_EQ(PinFileKey(), kKeyA);
        ASSERT_EQ(m_agent->Status(), 0);
    }
};

TEST_F(AgentTrustTest, StrangersJoinThatFailsTheAccountCheckChangesNothing)
{
    BindToServerA();
    OfferCandidate(kStrangerLink, u"{server}STRANGER", kKeyB);
    m_centre->SetAddress(kStrangerLink, u"127.0.0.66");
    const size_t registrations = m_centre->CountSent(5, 8);

    JsonValue wrong = JoinRequest("guessed");
    wrong["serverPort"] = 45999;
    JsonValue reply = Call(kStrangerLink, 7, wrong);
    EXPECT_EQ(reply.value("ErrorCode", uint64_t{0}), 0x17f001cu);
    EXPECT_EQ(reply.value("id", std::string()), N(m_centre->hostId));
    // Nothing more is run on the refused connection: a further join gets no answer.
    EXPECT_TRUE(Call(kStrangerLink, 7, JoinRequest()).is_null());
    // An incomplete request from a stranger changes nothing either.
    OfferCandidate(kThirdLink, u"{server}STRANGER", kKeyB);
    JsonValue incomplete = JoinRequest();
    incomplete.erase("serverID");
    EXPECT_EQ(Call(kThirdLink, 7, incomplete).value("ErrorCode", uint64_t{0}), 0x200002u);

    EXPECT_EQ(m_agent->Status(), 0) << "the binding is kept";
    EXPECT_EQ(Ini(u"Server", u"ip"), "127.0.0.32");
    EXPECT_EQ(Ini(u"Server", u"serverPort"), "45700");
    EXPECT_EQ(PinFileKey(), kKeyA);
    EXPECT_EQ(m_centre->ServerPin(), kKeyA);
    EXPECT_EQ(CountPinCalls(m_centre, "promote"), 0u);
    EXPECT_EQ(m_centre->CountSent(5, 8), registrations) << "nothing registered with the stranger";

    // The agent still checks in with its server.
    m_centre->Clear();
    EXPECT_EQ(m_agent->CheckAuthSimple(), 0u);
    EXPECT_EQ(m_centre->CountSent(5, NODEMSG_CHECK_AUTH), 1u);
}

// A join that comes while a guessing address's slot is taken is refused unchecked: it is
// answered as throttled with the wait, never as an account that does not log on, even with
// the right account, and changes nothing.
TEST_F(AgentTrustTest, AJoinBesideTheSlotOfAGuessingAddressIsAnsweredAsThrottled)
{
    // Slots of a minute: the slot taken stays taken however slow the machine.
    hvktest::EnvironmentScope schedule(LOGIN_WAIT_VARIABLE, "60000,60000");
    BindToServerA();
    // The five free tries and the one checked in the first slot, each on a connection of its
    // own (a refused connection joins no more).
    for (uint64_t link = 20; link < 26; ++link) {
        OfferCandidate(link, u"{server}STRANGER", kKeyB);
        m_centre->SetAddress(link, u"127.0.0.66");
        EXPECT_EQ(Call(link, 7, JoinRequest("guessed")).value("ErrorCode", uint64_t{0}), 0x17f001cu) << link;
    }
    OfferCandidate(30, u"{server}STRANGER", kKeyB);
    m_centre->SetAddress(30, u"127.0.0.66");
    const uint64_t code = Call(30, 7, JoinRequest()).value("ErrorCode", uint64_t{0});
    EXPECT_EQ(ResultKind(code), KIND_LOGIN_THROTTLED) << std::hex << code;
    EXPECT_EQ(ResultPlace(code), 60u) << "the wait it is told";
    EXPECT_EQ(PinFileKey(), kKeyA);
    EXPECT_EQ(m_agent->Status(), 0) << "the binding is kept";
}

TEST_F(AgentTrustTest, JoinThatPassesPinsTheNewServerWithOrWithoutAForget)
{
    BindToServerA();
    struct stat st {};
    ASSERT_EQ(stat(PinPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another service, without a forget: its join replaces the pin and it becomes the server.
    OfferCandidate(kStrangerLink, u"{server}SECOND", kKeyB);
    m_centre->SetAddress(kStrangerLink, u"127.0.0.33");
    JsonValue second = JoinRequest();
    second["serverPort"] = 45710;
    ASSERT_EQ(Call(kStrangerLink, 7, second).value("ErrorCode", uint64_t{1}), 0u);
    EXPECT_EQ(PinFileKey(), kKeyB);
    EXPECT_EQ(m_centre->ServerPin(), kKeyB);
    EXPECT_EQ(CountPinCalls(m_centre, "promote"), 1u);
    EXPECT_EQ(Ini(u"Server", u"ip"), "127.0.0.33");
    EXPECT_EQ(Ini(u"Server", u"serverPort"), "45710");
    EXPECT_EQ(m_agent->Status(), 0);
    EXPECT_EQ(m_agent->ServerConnections(), 2) << "the promoted connection is announced";

    // The old server's key no longer counts; the new one's does.
    JsonValue probe = JsonValue::object();
    probe["UserName"] = kAccount;
    probe["Password"] = kPassword;
    EXPECT_EQ(Call(kServerLink, 30, probe).value("ErrorCode", uint64_t{0}), 0x3ea0005u);
    Call(kServerLink, 26, JsonValue::object());
    EXPECT_EQ(Ini(u"Server", u"ip"), "127.0.0.33") << "the replaced server cannot unbind";
    EXPECT_EQ(Call(kStrangerLink, 30, probe).value("ErrorCode", uint64_t{1}), 0u);

    // Forget from the new server, then a third service joins.
    Call(kStrangerLink, 26, JsonValue::object());
    EXPECT_EQ(PinFileKey(), "<none>");
    EXPECT_EQ(m_centre->ServerPin(), "");
    EXPECT_EQ(m_agent->Status(), -1);
    OfferCandidate(kThirdLink, u"{server}THIRD", kKeyC);
    m_centre->SetAddress(kThirdLink, u"127.0.0.34");
    ASSERT_EQ(Call(kThirdLink, 7, JoinRequest()).value("ErrorCode", uint64_t{1}), 0u);
    EXPECT_EQ(PinFileKey(), kKeyC);
    EXPECT_EQ(m_centre->ServerPin(), kKeyC);
    EXPECT_EQ(Ini(u"Server", u"ip"), "127.0.0.34");
    EXPECT_EQ(m_agent->Status(), 0);
}

TEST_F(AgentTrustTest, StoredPinReachesTheCentreBeforeAnyLink)
{
    const struct {
        const char* file;  // null: none
        bool pinned;
        bool links;        // the reconnection asks the backup program before it connects
    } cases[] = {
        {nullptr, false, true},
        {"[Server]\nFingerprint=" "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n", true, true},
        {"[Server]\nFingerprint=not-a-key\n", false, false},
        {"[Server]\nFingerprint=BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB\n", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file == nullptr ? "no pin file" : c.file);
        ReleaseAgent();
        m_centre->Release();
        m_centre = new FakeCentre();
        m_centre->SetAnswer([](const SentMessage&, std::u16string&) { return MakeResult(__LINE__, KIND_MC_NO_PEER); });
        std::remove(PinPath().c_str());
        if (c.file != nullptr) {
            std::ofstream(PinPath()) << c.file;
        }
        WriteIni(u"Server", u"ip", u"127.0.0.32");
        WriteIni(u"Server", u"serverPort", u"45700");
        WriteIni(u"Server", u"status", u"0");
        MakeAgent(FastTimings());
        EXPECT_EQ(m_centre->ServerPin(), c.pinned ? kKeyB : "");
        if (c.links) {
            EXPECT_TRUE(WaitFor([&] { return m_centre->CountSent(6, 21) > 0; }));
        } else {
            EXPECT_TRUE(WaitFor([&] { return m_centre->CountPosts(LOCAL_NOTICE_MODULE, NODE_NOTICE_SERVER_LOST) > 0; }));
            EXPECT_EQ(m_centre->CountSent(6, 21), 0u) << "no link while the pin file is damaged";
        }
    }
}

TEST_F(AgentTrustTest, BindingKeptBeforePinsPinsItsServerOnTheFirstLink)
{
    MakeAgent(FastTimings());
    auto link = [&](uint64_t connection, const std::string& key, uint32_t flags) {
        m_centre->AddPeer(connection, u"{server}UNITSERVER", key, flags);
        NETHOSTCONN conn{};
        const std::u16string name = u"{server}UNITSERVER";
        std::copy(name.begin(), name.end(), conn.host.id);
        conn.connection = connection;
        static_cast<INetHostStateCallBack*>(m_agent)->OnConnect(conn);
    };
    // A link the agent did not open is never trusted on first use.
    link(30, kKeyB, 0);
    EXPECT_EQ(PinFileKey(), "<none>");
    EXPECT_EQ(m_centre->ServerPin(), "");

    link(31, kKeyA, PEERCONN_OUTGOING);
    EXPECT_EQ(PinFileKey(), kKeyA);
    EXPECT_EQ(m_centre->ServerPin(), kKeyA);
    JsonValue probe = JsonValue::object();
    probe["UserName"] = kAccount;
    probe["Password"] = kPassword;
    EXPECT_EQ(Call(31, 30, probe).value("ErrorCode", uint64_t{1}), 0u) << "now the pinned server";

    // Once pinned, another key on a later link is not.
    m_centre->SetServerPin("");
    link(32, kKeyB, PEERCONN_OUTGOING);
    EXPECT_EQ(PinFileKey(), kKeyA);
}

TEST_F(AgentTrustTest, ServiceWhoseKeyWasReplacedTakesItsComputerBack)
{
    BindToServerA();
    // The same service, under the same name, with a new key joins again.
    OfferCandidate(kStrangerLink, u"{server}UNITSERVER", kKeyB);
    m_centre->SetAddress(kStrangerLink, u"127.0.0.32");
    ASSERT_EQ(Call(kStrangerLink, 7, JoinRequest()).value("ErrorCode", uint64_t{1}), 0u);
    EXPECT_EQ(PinFileKey(), kKeyB);

    // The centre closes the link with the old key: the agent closed it in effect, no
    // reconnection.
    const size_t queries = m_centre->CountSent(6, 21);
    NETHOSTCONN old{};
    const std::u16string name = u"{server}UNITSERVER";
    std::copy(name.begin(), name.end(), old.host.id);
    old.connection = kServerLink;
    static_cast<INetHostStateCallBack*>(m_agent)->OnDisconnect(old);
    EXPECT_EQ(m_agent->ServerConnections(), 1);
    // The service ends its add: the agent reconnects to it, as to any server it lost.
    NETHOSTCONN add = old;
    add.connection = kStrangerLink;
    static_cast<INetHostStateCallBack*>(m_agent)->OnDisconnect(add);
    EXPECT_TRUE(WaitFor([&] { return m_centre->CountSent(6, 21) > queries; })) << "no reconnection";
    EXPECT_EQ(m_agent->ServerConnections(), 0);
}
