// The agent's state over time: the server connections it tracks and the notices it gives,
// the check-ins, the LAN announcement and the file deletion.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ClientFixture.h"
#include "common/NodeMsg.h"

using namespace clienttest;

namespace {

constexpr uint64_t kServerLink = 7;

}  // namespace

// The result is untyped, so a caller has to cast it to IFuncLocalImp before anything else.
extern "C" void* GetClientMgrImp(IMsgCenterImp* msgCenter);

namespace {

// One LAN announcement. It owns its text, so the pointer from GetData holds for as long as the
// object lives.
class Datagram : public INetBroadCastData {
public:
    explicit Datagram(std::u16string text) : m_text(std::move(text)) {}
    const char16_t* GetData() override { return m_text.data(); }
    // Bytes, not characters, and without the ending zero: {"pid":100} has 11 characters and gives
    // 22.
    uint32_t GetLength() override { return static_cast<uint32_t>(m_text.size() * 2); }

private:
    std::u16string m_text;
};

// Reports the loss to the agent directly; the fake centre's peer table keeps its entry for the
// link.
void Disconnect(CClientNodeMgr* agent, uint64_t connection, const std::u16string& name)
{
    // Zeroed because std::copy adds no ending zero; the name must be shorter than the id array.
    NETHOSTCONN conn{};
    std::copy(name.begin(), name.end(), conn.host.id);
    conn.connection = connection;
    static_cast<INetHostStateCallBack*>(agent)->OnDisconnect(conn);
}

}  // namespace

// Takes the count of server connections through 1, 2, 1 and 0. Each step starts from the count the
// one before it left, so the order cannot change.
TEST_F(ClientTest, ServerConnectionsDriveNoticesAndReconnections)
{
    MakeAgent(FastTimings());
    ConnectServer(kServerLink);
    EXPECT_EQ(m_agent->ServerConnections(), 1);
    EXPECT_EQ(m_centre->CountPosts(LOCAL_NOTICE_MODULE, NODE_NOTICE_NET_READY), 0u) << "not bound yet";
    m_centre->SetAddress(kServerLink, u"127.0.0.32");
    ASSERT_EQ(Call(kServerLink, 7, JoinRequest()).value("ErrorCode", uint64_t{1}), 0u);

    // Any peer that connects while one server connection is counted repeats the notice.
    NETHOSTCONN pipe{};
    // This name has no "{server}" prefix, so the peer sets off the notice without being counted
    // itself.
    const std::u16string pipeName = u"ORVANE_HVK_PIPE_MSG";
    std::copy(pipeName.begin(), pipeName.end(), pipe.host.id);
    pipe.connection = 3;
    static_cast<INetHostStateCallBack*>(m_agent)->OnConnect(pipe);
    EXPECT_EQ(m_centre->CountPosts(LOCAL_NOTICE_MODULE, NODE_NOTICE_NET_READY), 1u);
    std::vector<SentMessage> posts = m_centre->Posts();
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts.back().peer, m_centre->hostId) << "notices go to this computer's own id";

    // A server under another name (the prefix in capitals still counts) replaces the first;
    // losing the replaced one's connection starts no reconnection.
    ConnectServer(11, u"{SERVER}SECOND");
    // The replaced link counts until its own disconnect arrives, hence 2 here and 1 after it.
    EXPECT_EQ(m_agent->ServerConnections(), 2);
    // A reconnection begins with the query of module 6, type 21, so a rise above this number means
    // that one has started.
    const size_t queries = m_centre->CountSent(6, 21);
    Disconnect(m_agent, kServerLink, u"{server}UNITSERVER");
    // That nothing happens can only be shown by waiting: the delay FastTimings gives a
    // reconnection must stay well below 300 ms, or this check passes for the wrong reason.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_centre->CountSent(6, 21), queries) << "a connection the agent closed itself";
    EXPECT_EQ(m_agent->ServerConnections(), 1);

    // Losing the known server starts a reconnection from "ServerInfo.ini".
    Disconnect(m_agent, 11, u"{SERVER}SECOND");
    EXPECT_TRUE(WaitFor([&] { return m_centre->CountSent(6, 21) > queries; }));
    EXPECT_EQ(m_agent->ServerConnections(), 0);
    // At -1 the next server to connect would only bring the count to 0, and the agent would take
    // itself for unconnected.
    Disconnect(m_agent, 12, u"{server}NEVERSEEN");
    EXPECT_EQ(m_agent->ServerConnections(), 0) << "never below 0";
}

TEST_F(ClientTest, ForgetClearsTheBindingAndNotifies)
{
    MakeAgent(FastTimings());
    ConnectServer(kServerLink);
    m_centre->SetAddress(kServerLink, u"127.0.0.32");
    ASSERT_EQ(Call(kServerLink, 7, JoinRequest()).value("ErrorCode", uint64_t{1}), 0u);
    // Taken after the join, so that the one notice more is the forget's own.
    const size_t lost = m_centre->CountPosts(LOCAL_NOTICE_MODULE, NODE_NOTICE_SERVER_LOST);
    EXPECT_TRUE(Call(kServerLink, 26, JsonValue::object()).is_null()) << "a forget is not answered";
    EXPECT_EQ(Ini(u"Server", u"ip"), "<none>");
    EXPECT_EQ(Ini(u"Server", u"status"), "<none>");
    // A forget takes out the address and the status but leaves the port.
    EXPECT_EQ(Ini(u"Server", u"serverPort"), "45700");
    EXPECT_EQ(m_agent->Status(), -1);
    EXPECT_EQ(m_centre->CountPosts(LOCAL_NOTICE_MODULE, NODE_NOTICE_SERVER_LOST), lost + 1);
}

// One binding meets a row of different answers from the server, each step building on the state
// the last one left.
TEST_F(ClientTest, CheckInReportsTheAccountStateOnlyWhenItChanges)
{
    MakeAgent(FastTimings());
    ConnectServer(kServerLink);
    m_centre->SetAddress(kServerLink, u"127.0.0.32");
    ASSERT_EQ(Call(kServerLink, 7, JoinRequest()).value("ErrorCode", uint64_t{1}), 0u);
    // Drops the join's own messages, so that the counts and back() below see the check-in alone;
    // the peers and pins stay.
    m_centre->Clear();

    EXPECT_EQ(m_agent->CheckAuthSimple(), 0u);
    std::vector<SentMessage> sent = m_centre->Sent();
    ASSERT_FALSE(sent.empty());
    JsonValue checkIn;
    ASSERT_TRUE(JsonParse(checkIn, sent.back().text));
    EXPECT_EQ(sent.back().type, NODEMSG_CHECK_AUTH);
    // A null or blank host id is recorded as empty text, where a send by connection would read
    // "#7".
    EXPECT_TRUE(sent.back().peer.empty()) << "to the default peer, the server";
    EXPECT_EQ(checkIn.value("hostId", std::string()), N(m_centre->hostId));
    EXPECT_EQ(checkIn.value("KVRv", 0), 3);
    EXPECT_EQ(checkIn.value("KVVersion", std::string()), "13.1");
    EXPECT_FALSE(checkIn.contains("GetIp")) << "the periodic check-in is the short one";
    EXPECT_EQ(m_centre->CountPosts(5, NODEMSG_HOST_STATE), 0u) << "the account still logs on";

    // The stored account no longer logs on: reported once with bit 0.
    m_checkAnswer["UserKey"] = "changed-elsewhere";
    // An account that fails to log on is not a failed check-in: the result stays 0 and the news
    // travels in the post.
    EXPECT_EQ(m_agent->CheckAuthSimple(), 0u);
    ASSERT_EQ(m_centre->CountPosts(5, NODEMSG_HOST_STATE), 1u);
    JsonValue state;
    ASSERT_TRUE(JsonParse(state, m_centre->Posts().back().text));
    EXPECT_EQ(state.value("netstate", -1), 1);
    EXPECT_EQ(m_agent->Status(), 1);
    // The answer now carries the state just reported; the check finds 1 again, so the count of
    // posts stays at 1.
    m_checkAnswer["netstate"] = 1;
    EXPECT_EQ(m_agent->CheckAuthSimple(), 0u);
    EXPECT_EQ(m_centre->CountPosts(5, NODEMSG_HOST_STATE), 1u) << "nothing new to report";

    // An answer without the account fails and tells the local modules the server is lost.
    m_checkAnswer.erase("UserKey");
    const size_t lost = m_centre->CountPosts(LOCAL_NOTICE_MODULE, NODE_NOTICE_SERVER_LOST);
    EXPECT_EQ(m_agent->CheckAuthSimple(), 0x4a20002u);
    EXPECT_EQ(m_centre->CountPosts(LOCAL_NOTICE_MODULE, NODE_NOTICE_SERVER_LOST), lost + 1);
    // No answer at all: kind 45, nothing more.
    m_checkAnswer = JsonValue();
    EXPECT_EQ(m_agent->CheckAuthSimple(), 0x497002du);
    EXPECT_EQ(m_centre->CountPosts(LOCAL_NOTICE_MODULE, NODE_NOTICE_SERVER_LOST), lost + 1);

    // Without a server connection nothing is sent.
    Disconnect(m_agent, kServerLink, u"{server}UNITSERVER");
    // Clears the earlier check-ins after the link is gone. The loss may start a reconnection with
    // messages of its own, so only check-ins are counted; skipping one for want of a link is a
    // success.
    m_centre->Clear();
    EXPECT_EQ(m_agent->CheckAuthSimple(), 0u);
    EXPECT_EQ(m_centre->CountSent(5, NODEMSG_CHECK_AUTH), 0u);
}

// An answer shows as a query to the backup program, so the test counts those.
TEST_F(ClientTest, EachAnnouncementIsAnsweredOncePerSenderAndPid)
{
    MakeAgent(FastTimings());
    auto announce = [&](const std::u16string& sender, const std::u16string& text) {
        Datagram datagram(text);
        // The datagram lives on the stack, so the agent must be done with it on return. The counts
        // are read without a wait, which needs the answer to be sent inside this call.
        static_cast<INetBroadCastSink*>(m_agent)->OnBroadCast(42, sender.c_str(), &datagram);
    };
    auto answered = [&] { return m_centre->CountSent(6, 21); };
    const size_t start = answered();
    announce(u"127.0.0.1", u"{\"pid\":100}");
    EXPECT_EQ(answered(), start + 1);
    announce(u"127.0.0.1", u"{\"pid\":100}");
    EXPECT_EQ(answered(), start + 1) << "a repeat";
    announce(u"127.0.0.2", u"{\"pid\":100}");
    EXPECT_EQ(answered(), start + 2) << "another server";
    announce(u"127.0.0.1", u"{\"pid\":101}");
    EXPECT_EQ(answered(), start + 3) << "the server restarted";
    // 4294967397 is 2^32 + 101: cut to 32 bits it would match the 101 already remembered for this
    // sender and be dropped as a repeat.
    announce(u"127.0.0.1", u"{\"pid\":4294967397}");
    announce(u"127.0.0.1", u"{\"pid\":4294967397}");
    EXPECT_EQ(answered(), start + 5) << "a pid above 32 bits is answered every time";
    announce(u"127.0.0.1", u"not json");
    announce(u"127.0.0.1", u"{\"other\":1}");
    EXPECT_EQ(answered(), start + 5);
    // A failed answer (no backup program) is not tried again for the same pid.
    m_backupAnswer = JsonValue();
    announce(u"127.0.0.3", u"{\"pid\":7}");
    // The fake records a message before it answers, so the failed query may be counted too and the
    // base is taken after it.
    const size_t afterFailure = answered();
    announce(u"127.0.0.3", u"{\"pid\":7}");
    EXPECT_EQ(answered(), afterFailure);
}

// The path is written before the agent exists, since the agent looks for it on starting.
TEST_F(ClientTest, FileNamedByAnOutsideProgramIsDeleted)
{
    const std::string file = m_root + "/setup.tmp";
    std::ofstream(file) << "x";
    WriteIni(u"PLXCSetting", u"Path", W(file).c_str());
    MakeAgent(FastTimings());
    EXPECT_TRUE(WaitFor([&] { return Ini(u"PLXCSetting", u"Path") == "<none>"; }));
    // The test waits for the ini entry to go, so the agent must delete the file before it clears
    // the entry.
    EXPECT_NE(access(file.c_str(), F_OK), 0);
}

// Two factory calls give two references to one agent, so it takes two releases to end it.
TEST_F(ClientTest, SecondFactoryCallSharesTheAgent)
{
    FakeCentre* second = new FakeCentre();
    void* first = GetClientMgrImp(m_centre);
    ASSERT_NE(first, nullptr);
    void* again = GetClientMgrImp(second);
    EXPECT_EQ(first, again);
    auto* agent = static_cast<IFuncLocalImp*>(first);
    EXPECT_EQ(agent->GetModuleId(), 5u);
    agent->Release();
    agent->Release();
    // The second centre was never taken: only its creator's reference is left.
    EXPECT_EQ(second->AddRef(), 2);
    // The first release undoes the AddRef of the check, the second gives up the creator's
    // reference.
    second->Release();
    second->Release();
    // The process-wide agent is gone: the next call makes a new one.
    void* fresh = GetClientMgrImp(m_centre);
    ASSERT_NE(fresh, nullptr);
    // Released at once, or the next test's factory call would share this agent and its centre.
    static_cast<IFuncLocalImp*>(fresh)->Release();
}
