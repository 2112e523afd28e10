// The dispatcher's refusals, the console login gate, login and password change, the
// login-mark export, and the two-step lists.
#include "ServerFixture.h"

#include <cstdlib>
#include <filesystem>

#include "KstString.h"
#include "common/NodeMsg.h"
#include "hvktest/TempFolder.h"
#include "server/ReportLimits.h"
#include "server/RequestLimits.h"

namespace {

TEST_F(ServerTest, DispatcherRefusesWrongModuleUnknownTypesAndMissingParts)
{
    LoginConsole(1);
    JsonValue body = J(R"({"GroupId":0})");
    struct Case {
        uint32_t module, type;
        bool text;
        uint32_t capacity;
        RESULT64 expected;
    } cases[] = {
        {10, 12, true, 256, 0x170002},   // foreign module
        {5, 6, true, 256, 0xd70002},     // unused types
        {5, 21, true, 256, 0xd70002},
        {5, 27, true, 256, 0xd70002},    // server-to-console notices
        {5, 7, true, 256, 0xd70002},     // server-to-agent join
        {5, 26, true, 256, 0xd70002},
        {5, 9, false, 256, 0x40002d},    // create group without text
        {5, 14, true, 0, 0x60002d},      // group hosts without buffer
        {5, 12, true, 0, 0x58002d},      // list groups without buffer
        {5, 16, false, 256, 0x68002d},
        {5, 19, false, 256, 0x70002d},
        {5, 18, false, 256, 0x8c002d},
        {5, 24, false, 256, 0x94002d},
    };
    for (const auto& c : cases) {
        CallResult r = Call(1, c.type, c.text ? &body : nullptr, c.capacity, c.module);
        EXPECT_EQ(r.result, c.expected) << "type " << c.type << " module " << c.module;
        EXPECT_FALSE(r.written) << "type " << c.type;
    }
    // Types that need only a buffer run without a text; logout writes nothing.
    EXPECT_EQ(Call(1, 12, nullptr, 256).result, 0u);
    CallResult logout = Call(1, 23, nullptr, 256);
    EXPECT_EQ(logout.result, 0u);
    EXPECT_FALSE(logout.written);
}

TEST_F(ServerTest, ConsoleTypesNeedLoginAgentTypesPassTheGate)
{
    Connect(5, u"{manager}NOLOGIN");
    const uint32_t consoleTypes[] = {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 22, 25, 28, 29};
    JsonValue body = J(R"({"MsgIndex":1,"GroupId":0,"HostId":"x","GroupName":"W","ip":"1.2.3.4"})");
    for (uint32_t type : consoleTypes) {
        CallResult r = Call(5, type, body);
        EXPECT_EQ(r.result, 0u) << type;
        EXPECT_EQ(ErrorCode(r), NODE_E_NOT_LOGGED_IN) << "type " << type;
        EXPECT_FALSE(r.doc.contains("MsgIndex")) << type;
    }
    // Without a reply buffer the refusal is the call's result.
    EXPECT_EQ(Call(5, 5, &body, 0).result, NODE_E_NOT_LOGGED_IN);
    // Agent messages run their handlers: their own answers, not the login refusal. A
    // registration comes only on a running add's connection, known before its text is read.
    CallResult reg = Call(5, 8, J(R"({"OSVersion":1})"));
    EXPECT_EQ(ErrorCode(reg), NODE_E_WRONG_SENDER);
    // The check-in's own answer: a console's connection is no computer's, and that is
    // known before its text is read.
    CallResult check = Call(5, 18, J(R"({"KVRv":1})"));
    EXPECT_EQ(ErrorCode(check), NODE_E_WRONG_SENDER);
    CallResult state = Call(5, 24, J(R"({"hostId":"nobody"})"));
    EXPECT_EQ(state.result, 0u);
    EXPECT_FALSE(state.written);
}

// A text of n characters that JSON writes as six each ("\\u0001"): the costliest a field
// can be on the wire.
std::string Escaped(size_t n) { return std::string(n, '\x01'); }

// Every route refuses a text beyond its limit before anything of it is parsed, whoever sends
// it (here a logged-in console, which may send frames of 32 MiB), and takes the largest text
// a real console sends on it: the longest names and passwords the console lets a user type,
// every character escaped.
TEST_F(ServerTest, EveryRouteRefusesALargeTextUnparsedAndTakesTheLargestRealOne)
{
    LoginConsole(1);
    JsonValue large = J(R"({"GroupId":0,"HostId":"x","MsgIndex":1,"user":"admin","hostId":"x"})");
    large["Pad"] = JsonValue::array();
    for (uint32_t i = 0; i < nodesrv::kMaxCheckInBytes / 2; ++i)  // ",0" each: twice the largest limit
        large["Pad"].push_back(0);
    const uint32_t served[] = {1,  2,  3,  4,  5,  8,  9,  10, 11, 12, 13, 14, 15,
                               16, 17, 18, 19, 20, 22, 23, 24, 25, 28, 29, 32};
    for (uint32_t type : served) {
        CallResult r = Call(1, type, large, 256);
        EXPECT_EQ(ErrorCode(r), nodesrv::REPORT_E_TOO_LARGE) << "type " << type;
    }
    // Without a buffer the refusal is the call's result, as for the open logout post.
    EXPECT_EQ(Call(1, NODEMSG_CONSOLE_LOGOUT, &large, 0).result, nodesrv::REPORT_E_TOO_LARGE);

    JsonValue login = JsonValue::object();
    login["user"] = Escaped(127);
    login["password"] = Escaped(127);
    login["ppp"] = 1;
    login["consoleId"] = std::string(39, 'C');
    JsonValue group = JsonValue::object();
    group["name"] = Escaped(127);
    group["type"] = 12;
    group["Describe"] = Escaped(511);
    group["OSType"] = 1;
    group["StartIP"] = "255.255.255.254";
    group["EndIP"] = "255.255.255.255";
    JsonValue change = group;
    change["ID"] = 999;
    change["mask"] = 0x1f;
    change["describe"] = change["Describe"];
    // A computer's account: system accounts allow names of 104 and passwords of 256
    // characters, which the command-line console passes on as given.
    JsonValue add = JsonValue::object();
    add["ip"] = std::string(99, 'n');
    add["port"] = 70000;  // refused by the handler: the request got past its size
    add["user"] = Escaped(104);
    add["password"] = Escaped(256);
    JsonValue account = JsonValue::object();
    account["HostId"] = "NOT-CONNECTED";
    account["UserName"] = Escaped(104);
    account["Password"] = Escaped(256);
    JsonValue password = JsonValue::object();
    password["OldPassword"] = Escaped(127);
    password["NewPassword"] = Escaped(127);
    const struct {
        uint32_t type;
        const JsonValue& request;
    } largestReal[] = {
        {NODEMSG_CONSOLE_LOGIN, login},     {NODEMSG_CREATE_GROUP, group},        {NODEMSG_MODIFY_GROUP, change},
        {NODEMSG_UI_ADD_HOSTS, add},        {NODEMSG_SET_HOST_ACCOUNT, account}, {NODEMSG_CHANGE_PASSWORD, password},
    };
    for (const auto& c : largestReal) {
        const size_t bytes = JsonDump(c.request).size() * 2;
        CallResult r = Call(1, c.type, c.request);
        EXPECT_NE(ErrorCode(r), nodesrv::REPORT_E_TOO_LARGE) << "type " << c.type << ", " << bytes << " bytes";
    }
}

TEST_F(ServerTest, LoginMarksBelongToTheConnection)
{
    Connect(1, u"{manager}SAME");
    Connect(2, u"{manager}SAME");  // a second connection under the same peer name
    EXPECT_NE(CheckConsoleLogin(1), 0u);

    JsonValue noId = JsonValue::object();
    noId["user"] = "admin";
    noId["password"] = JsonFromWide(DefaultPassword());
    EXPECT_EQ(ErrorCode(Call(1, 19, noId)), 0x3de0002u);
    EXPECT_NE(CheckConsoleLogin(1), 0u);

    JsonValue wrong = J(R"({"user":"admin","password":"not it","consoleId":"C"})");
    CallResult bad = Call(1, 19, wrong);
    EXPECT_EQ(ErrorCode(bad), 0x249001cu);
    EXPECT_FALSE(bad.doc.contains("ServerName"));
    EXPECT_NE(CheckConsoleLogin(1), 0u);
    EXPECT_TRUE(m_center->ConsoleMarks().empty());  // the centre hears of successes only

    JsonValue right = noId;
    right["consoleId"] = "C";
    EXPECT_EQ(ErrorCode(Call(1, 19, right)), 0u);
    EXPECT_EQ(CheckConsoleLogin(1), 0u);
    EXPECT_EQ(m_center->ConsoleMarks(), (std::map<uint64_t, bool>{{1, true}}));
    EXPECT_NE(CheckConsoleLogin(2), 0u);  // same name, other connection: no login
    EXPECT_EQ(ErrorCode(Call(2, 12, nullptr, 256)), NODE_E_NOT_LOGGED_IN);
    EXPECT_EQ(ErrorCode(Call(1, 12, nullptr, 256)), 0u);

    Call(1, 23, nullptr, 0);  // logout
    EXPECT_NE(CheckConsoleLogin(1), 0u);
    EXPECT_EQ(m_center->ConsoleMarks(), (std::map<uint64_t, bool>{{1, false}}));
    EXPECT_EQ(ErrorCode(Call(1, 19, right)), 0u);
    EXPECT_EQ(m_center->ConsoleMarks(), (std::map<uint64_t, bool>{{1, true}}));
    Disconnect(1, u"{manager}SAME");
    EXPECT_NE(CheckConsoleLogin(1), 0u);
}

TEST_F(ServerTest, PasswordChangeChecksTheOldPassword)
{
    LoginConsole(1);
    JsonValue wrong = J(R"({"OldPassword":"nope","NewPassword":"Next#1"})");
    CallResult bad = Call(1, 20, wrong);
    EXPECT_EQ(ErrorCode(bad), 0x262001cu);
    EXPECT_EQ(bad.result, 0x262001cu);

    JsonValue change = JsonValue::object();
    change["OldPassword"] = JsonFromWide(DefaultPassword());
    change["NewPassword"] = "Next#1";
    CallResult ok = Call(1, 20, change);
    EXPECT_EQ(ok.result, 0u);
    EXPECT_EQ(ErrorCode(ok), 0u);

    Connect(3, u"{manager}OTHER");
    JsonValue oldLogin = JsonValue::object();
    oldLogin["user"] = "admin";
    oldLogin["password"] = JsonFromWide(DefaultPassword());
    oldLogin["consoleId"] = "X";
    EXPECT_EQ(ErrorCode(Call(3, 19, oldLogin)), 0x249001cu);
    EXPECT_EQ(ErrorCode(Call(3, 19, J(R"({"user":"admin","password":"Next#1","consoleId":"X"})"))), 0u);
    // Another user name with the right password is refused like a wrong password.
    Connect(4, u"{manager}THIRD");
    EXPECT_EQ(ErrorCode(Call(4, 19, J(R"({"user":"root","password":"Next#1","consoleId":"X"})"))),
              0x249001cu);
}

TEST_F(ServerTest, TwoStepListsAreFetchedByIndexFromTheAskingConnection)
{
    LoginConsole(1);
    LoginConsole(2);
    CallResult first = Call(1, 12, nullptr, 256);
    EXPECT_EQ(ErrorCode(first), 0u);
    uint32_t index = 0, length = 0;
    ASSERT_TRUE(JsonMemberUInt(first.doc, u"MsgIndex", index));
    ASSERT_TRUE(JsonMemberUInt(first.doc, u"groupLen", length));
    EXPECT_EQ(index, 1u);
    CallResult next = Call(1, 12, nullptr, 256);
    uint32_t index2 = 0;
    ASSERT_TRUE(JsonMemberUInt(next.doc, u"MsgIndex", index2));
    EXPECT_EQ(index2, 2u);

    JsonValue fetch = JsonValue::object();
    fetch["MsgIndex"] = index;
    CallResult whole = Call(1, 13, fetch);
    EXPECT_EQ(whole.bytes, length);
    EXPECT_EQ(ErrorCode(whole), 0u);
    ASSERT_TRUE(whole.doc["Groups"].is_array());
    EXPECT_EQ(whole.doc["Groups"][0]["name"], "All Computers");

    // A buffer too small takes the first bytes; the text stays fetchable; fetch types mix.
    CallResult cut = Call(1, 4, &fetch, 10);
    EXPECT_EQ(cut.bytes, 10u);
    EXPECT_EQ(cut.raw, whole.raw.substr(0, 5));
    CallResult again = Call(1, 15, fetch);
    EXPECT_EQ(again.raw, whole.raw);

    // Unknown index, and an index asked for on another connection.
    JsonValue unknown = J(R"({"MsgIndex":99})");
    EXPECT_EQ(ErrorCode(Call(1, 13, unknown)), 0x1250002u);
    EXPECT_EQ(ErrorCode(Call(2, 13, fetch)), 0x1250002u);
    // Dropped with the connection that asked.
    Disconnect(1, u"{manager}CONSOLE1");
    LoginConsole(1);
    EXPECT_EQ(ErrorCode(Call(1, 13, fetch)), 0x1250002u);
}

TEST_F(ServerTest, AConnectionKeepsABoundedNumberOfStoredReplies)
{
    LoginConsole(1);
    std::vector<uint32_t> indexes;
    for (size_t i = 0; i < SRV_STORED_REPLIES_PER_CONNECTION + 3; ++i) {
        uint32_t index = 0;
        EXPECT_TRUE(JsonMemberUInt(Call(1, 12, nullptr, 256).doc, u"MsgIndex", index));
        indexes.push_back(index);
    }
    for (size_t i = 0; i < indexes.size(); ++i) {
        JsonValue fetch = JsonValue::object();
        fetch["MsgIndex"] = indexes[i];
        RESULT64 code = ErrorCode(Call(1, 13, fetch));
        EXPECT_EQ(code, i < 3 ? 0x1250002u : 0u) << i;
    }
}

TEST_F(ServerTest, PeerTrackingPostsHostChangedWhenAStoredComputersLastConnectionCloses)
{
    StoreHost(u"AGENT7", u"127.0.0.17", 11);
    m_center->TakePosts();
    Connect(7, u"AGENT7");
    Connect(8, u"AGENT7");
    Disconnect(7, u"AGENT7");
    EXPECT_TRUE(m_center->TakePosts().empty());
    Disconnect(8, u"AGENT7");
    auto posts = m_center->TakePosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].type, 27u);
    EXPECT_EQ(posts[0].text, u"{\"HostId\":\"AGENT7\"}");
    Disconnect(9, u"never-connected");
    EXPECT_TRUE(m_center->TakePosts().empty());
    // Consoles and peers that are no stored computer leave without a notice: consoles hear
    // only of the computers they manage.
    for (const char16_t* name : {u"{MANAGER}Caps", u"{server}OTHER", u"NOT-STORED"}) {
        Connect(10, name);
        Disconnect(10, name);
        EXPECT_TRUE(m_center->TakePosts().empty()) << Utf16ToUtf8(name);
    }
}

}  // namespace

namespace {

TEST(ServerFactory, SingletonIsSharedAndForgottenOnceReleased)
{
    hvktest::TempFolder folder("h7-hostserver-");
    ASSERT_FALSE(folder.Path().empty());
    setenv("HVK_COMMON_APPDATA", folder.Path().c_str(), 1);
    auto* first = static_cast<IFuncLocalImp*>(GetServerMgrImp(nullptr));
    ASSERT_NE(first, nullptr);
    auto* second = static_cast<IFuncLocalImp*>(GetServerMgrImp(nullptr));
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->Release(), 1);
    EXPECT_NE(CheckConsoleLogin(1), 0u);  // a manager, but no login on that connection
    EXPECT_EQ(first->Release(), 0);
    EXPECT_NE(CheckConsoleLogin(1), 0u);  // no manager at all
    // A later call makes a new manager instead of reviving the old one.
    auto* third = static_cast<IFuncLocalImp*>(GetServerMgrImp(nullptr));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->Release(), 0);
}

}  // namespace
