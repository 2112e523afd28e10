// The facade's life: the export, Init and UnInit, login and logout, the server's name and
// address, the connection call-back, FindClose.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "ConsoleTestSupport.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/TempFolder.h"

// Hands over an untyped pointer together with a reference: whoever casts it must also Release it,
// as the fixture and the export test both do.
extern "C" void* GetNodeMgrImp();

using namespace consoletest;

namespace {

std::string ConfigPath() { return hvkos::ProgramFolder() + "/MgrConfig.ini"; }

// The count can only be read as the return value of Release, so a reference is added first to
// leave the object's count unchanged. An object held by the test alone gives 1.
int32_t RefCount(IOVObject* o)
{
    o->AddRef();
    return o->Release();
}

// Surrounds a real facade with fakes for the builder, the log, the trust interface and the centre.
// The test itself owns one reference to each fake, so a count of 1 after the facade is released
// proves that the facade gave back whatever it took.
class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::remove(ConfigPath().c_str());
        centre = new FakeCentre();
        builder = new FakeBuilder();
        log = new FakeLog();
        trust = new FakeTrust();
        trust->folder = identity.Path() + "/identity";
        // Three fakes write into one list, which lets a test compare the order of calls across
        // different objects, as the logout tests do.
        centre->events = &events;
        builder->events = &events;
        trust->events = &events;
        InstallBuilder(builder);
        InstallLog(log);
        InstallTrust(trust);
        mgr = static_cast<IUINodeMgr*>(GetNodeMgrImp());
        ASSERT_NE(mgr, nullptr);
        // The standard answer to message 19, the request that Login sends. Tests that need another
        // answer replace it; the buffer test depends on this name having 11 characters.
        centre->OnJson(19, JsonValue{{"ErrorCode", 0}, {"ServerName", "CONSOLE-SVC"}});
    }
    void TearDown() override
    {
        // The facade has to go first: the checks below look for references and a registration that
        // outlive it. Each fake is inspected before the test's own reference is released, because
        // that release may destroy it.
        mgr->Release();
        InstallBuilder(nullptr);
        InstallLog(nullptr);
        InstallTrust(nullptr);
        EXPECT_EQ(RefCount(trust), 1) << "the facade kept a reference to the trust interface";
        trust->Release();
        EXPECT_EQ(builder->handler, nullptr) << "the cache stays registered after the facade";
        EXPECT_EQ(RefCount(centre), 1) << "the facade kept a reference to the centre";
        builder->Release();
        log->Release();
        centre->Release();
        // The file lies in the program folder, outside any temporary folder, so a port left there
        // would reach the next Login. SetUp removes it too, which covers a run that ended before
        // this point.
        std::remove(ConfigPath().c_str());
    }
    std::string ServerName()
    {
        char16_t name[128] = {};
        EXPECT_EQ(mgr->GetServerName(name, 128), 0u);
        return Text(name);
    }

    FakeCentre* centre = nullptr;
    FakeBuilder* builder = nullptr;
    FakeLog* log = nullptr;
    FakeTrust* trust = nullptr;
    IUINodeMgr* mgr = nullptr;
    std::vector<std::string> events;
    // As a member it exists before SetUp asks for its path and is destroyed only after TearDown.
    hvktest::TempFolder identity{"console_identity_"};
};

TEST_F(FacadeTest, ExportHandsOutOneSharedObject)
{
    IUINodeMgr* second = static_cast<IUINodeMgr*>(GetNodeMgrImp());
    EXPECT_EQ(second, mgr);
    // One reference belongs to the fixture and one to this test; the same object with a count of 1
    // would mean the second call handed out a pointer without a reference.
    EXPECT_EQ(RefCount(mgr), 2);
    second->Release();
}

TEST_F(FacadeTest, InitRegistersTheCacheOnceAndUnInitWithdrawsIt)
{
    EXPECT_EQ(mgr->Init(nullptr), 0x140002u);
    ASSERT_EQ(mgr->Init(centre), 0u);
    EXPECT_EQ(builder->registrations, 1);
    ASSERT_NE(builder->handler, nullptr);
    EXPECT_EQ(builder->handler->GetModuleId(), 5u);
    EXPECT_EQ(mgr->Init(centre), 0u) << "a second Init changes nothing";
    EXPECT_EQ(builder->registrations, 1);
    // Init calls are not counted: a single UnInit undoes both of the successful ones above,
    // withdrawing the handler and dropping the centre's reference.
    EXPECT_EQ(mgr->UnInit(), 0u);
    EXPECT_EQ(builder->handler, nullptr) << "a released cache must never receive a notice";
    EXPECT_EQ(RefCount(centre), 1);
    ASSERT_EQ(mgr->Init(centre), 0u) << "Init works again after UnInit";
    EXPECT_EQ(builder->registrations, 2);
    mgr->UnInit();
}

// Makes Init fail at three different points, with no log, with a refused registration and with no
// builder. After each one the centre's count must be back at 1, and the last Init shows that no
// failure blocks a later success.
TEST_F(FacadeTest, FailedInitReleasesWhatItTook)
{
    InstallLog(nullptr);
    EXPECT_EQ(mgr->Init(centre), 0x230004u);
    EXPECT_EQ(builder->handler, nullptr);
    EXPECT_EQ(RefCount(centre), 1);

    InstallLog(log);
    builder->registerResult = MakeResult(0x77, 0x1a);
    // The builder's own result comes back unchanged instead of being replaced by one of the
    // facade's codes.
    EXPECT_EQ(mgr->Init(centre), MakeResult(0x77, 0x1a));
    EXPECT_EQ(RefCount(centre), 1);

    InstallBuilder(nullptr);
    EXPECT_EQ(mgr->Init(centre), 0x1b0004u);
    EXPECT_EQ(RefCount(centre), 1);

    // A command after a failed Init finds no centre.
    char16_t id[40];
    EXPECT_EQ(mgr->AddHost(u"pc", u"u", u"p", id), 0x19d0006u);
    InstallBuilder(builder);
    builder->registerResult = 0;
    EXPECT_EQ(mgr->Init(centre), 0u);
    mgr->UnInit();
}

TEST_F(FacadeTest, LoginSendsTheRequestAndKeepsTheServersNameAndAddress)
{
    {
        // The inner block closes the stream, so the text is on disk before Login reads the file.
        std::ofstream ini(ConfigPath());
        ini << "[net]\nserverPort=46321\n";
    }
    ASSERT_EQ(mgr->Init(centre), 0u);
    // The port argument 1234 has no effect, since the file supplies 46321. The user name is sent
    // in lower case, AdMiN becoming admin, while the password keeps its case.
    ASSERT_EQ(mgr->Login(u"console-svc", 1234, u"AdMiN", u"PassWord"), 0u);
    EXPECT_EQ(U8(builder->connectedAddress), "console-svc");
    EXPECT_EQ(builder->connectedPort, 46321) << "the port comes from MgrConfig.ini";
    auto sent = centre->Requests(19);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body["user"], "admin");
    EXPECT_EQ(sent[0].body["password"], "PassWord");
    EXPECT_EQ(sent[0].body["consoleId"], "{manager}unit");
    EXPECT_TRUE(sent[0].body["ppp"].is_number_integer());
    EXPECT_EQ(sent[0].timeout, 300u);
    EXPECT_EQ(sent[0].capacity, 256u);
    EXPECT_EQ(mgr->IsConnected(), 1);
    EXPECT_EQ(ServerName(), "CONSOLE-SVC");
    char16_t ip[18];
    ASSERT_EQ(mgr->GetServerIP(ip, 18), 0u);
    EXPECT_EQ(Text(ip), "127.0.0.1");
    auto posts = centre->Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].module, 255u);
    EXPECT_EQ(posts[0].type, 0x8001u);
    EXPECT_TRUE(posts[0].targeted);
    ASSERT_NE(centre->callBack, nullptr);

    // An earlier connection whose close is reported late changes nothing.
    NETHOSTCONN conn{};
    // The fake builder's connection is number 7, so 5 stands for a connection other than the
    // current one. The call-back must compare the number before it clears anything.
    conn.connection = 5;
    centre->callBack->OnDisconnect(conn);
    EXPECT_EQ(mgr->IsConnected(), 1);
    EXPECT_EQ(ServerName(), "CONSOLE-SVC");

    // The connection drops: flag, name and address are cleared without a call of the GUI.
    conn.connection = 7;
    centre->callBack->OnDisconnect(conn);
    EXPECT_EQ(mgr->IsConnected(), 0);
    EXPECT_EQ(ServerName(), "");
    ASSERT_EQ(mgr->GetServerIP(ip, 18), 0u);
    EXPECT_EQ(Text(ip), "");

    // Without the file (or the key) the port is 4700.
    std::remove(ConfigPath().c_str());
    // The argument repeats the port that the deleted file held. A result of 4700 therefore rules
    // out both the argument and a value remembered from the first login.
    ASSERT_EQ(mgr->Login(u"console-svc", 46321, u"admin", u"x"), 0u);
    EXPECT_EQ(builder->connectedPort, 4700);
    mgr->Logout();
    mgr->UnInit();
}

TEST_F(FacadeTest, RefusedLoginLeavesTheConsoleDisconnectedWithNoConnectionOpen)
{
    ASSERT_EQ(mgr->Init(centre), 0u);
    struct Case {
        const char* name;
        std::u16string reply;
        RESULT64 expected;
    } cases[] = {
        {"wrong password", u"{\"ErrorCode\":" + U16(std::to_string(MakeResult(0x2f1, 0x1c))) + u"}",
         MakeResult(0x2f1, 0x1c)},
        {"not JSON", u"<html>", 0x1170002},
    };
    for (const Case& c : cases) {
        std::u16string reply = c.reply;
        // The lambda holds its own copy of the text because the centre keeps the handler for later
        // requests.
        centre->On(19, [reply](const JsonValue&) { return Reply{0, reply}; });
        builder->disconnected.clear();
        EXPECT_EQ(mgr->Login(u"svc", 0, u"admin", u"bad"), c.expected) << c.name;
        EXPECT_EQ(mgr->IsConnected(), 0) << c.name;
        // The connection was already open when the reply turned out bad, so Login has to close it,
        // exactly once. Clearing the list before each case keeps the cases apart.
        EXPECT_EQ(builder->disconnected, std::vector<uint64_t>{7}) << c.name;
        EXPECT_EQ(centre->callBack, nullptr) << c.name;
    }
    // A send that fails (the server unreachable) is the result too.
    centre->On(19, [](const JsonValue&) { return Reply{MakeResult(1, 0x17), u""}; });
    EXPECT_EQ(mgr->Login(u"svc", 0, u"admin", u"pw"), MakeResult(1, 0x17));
    EXPECT_EQ(mgr->IsConnected(), 0);

    // A failed connection is the result; nothing to close.
    builder->connectResult = MakeResult(3, 0x16);
    builder->disconnected.clear();
    EXPECT_EQ(mgr->Login(u"svc", 0, u"admin", u"pw"), MakeResult(3, 0x16));
    EXPECT_TRUE(builder->disconnected.empty());
    builder->connectResult = 0;

    // A reply without "ErrorCode" is a successful login.
    centre->OnJson(19, JsonValue{{"ServerName", "S2"}});
    EXPECT_EQ(mgr->Login(u"svc", 0, u"admin", u"pw"), 0u);
    EXPECT_EQ(mgr->IsConnected(), 1);

    // Each null argument has its own result. The login made just above still stands during these
    // calls, and the Logout below ends that one.
    EXPECT_EQ(mgr->Login(nullptr, 0, u"a", u"b"), 0xf30002u);
    EXPECT_EQ(mgr->Login(u"s", 0, nullptr, u"b"), 0xf40002u);
    EXPECT_EQ(mgr->Login(u"s", 0, u"a", nullptr), 0xf50002u);
    mgr->Logout();
    mgr->UnInit();
}

// Login reaches the builder before it notices that there is no centre. By then connection 7 is
// open, and it must not be left behind when the call fails.
TEST_F(FacadeTest, LoginBeforeInitClosesTheConnectionItOpened)
{
    EXPECT_EQ(mgr->Login(u"svc", 0, u"admin", u"pw"), 0x1040006u);
    EXPECT_EQ(builder->disconnected, std::vector<uint64_t>{7});
    EXPECT_EQ(mgr->IsConnected(), 0);
}

TEST_F(FacadeTest, LogoutClosesTheConnectionBeforeItPostsAndAlwaysClearsItsState)
{
    ASSERT_EQ(mgr->Init(centre), 0u);
    ASSERT_EQ(mgr->Login(u"svc", 0, u"admin", u"pw"), 0u);
    // Drops what Init and Login recorded, so the comparison below sees the steps of Logout alone.
    events.clear();
    centre->postResult = MakeResult(9, 0x16);  // the closed connection takes no post
    EXPECT_EQ(mgr->Logout(), 0u) << "a failed post is only logged";
    std::vector<std::string> expected = {"disconnect", "post 5/23", "unregister-callback"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(mgr->IsConnected(), 0);
    EXPECT_EQ(ServerName(), "");
    EXPECT_EQ(centre->callBack, nullptr);
    mgr->UnInit();
}

TEST_F(FacadeTest, LogoutWithoutAServerConnectionStillClearsItsState)
{
    ASSERT_EQ(mgr->Init(centre), 0u);
    ASSERT_EQ(mgr->Login(u"svc", 0, u"admin", u"pw"), 0u);
    ASSERT_NE(centre->callBack, nullptr);
    events.clear();
    // Logout cannot find the server's connection now. It returns that failure, yet it must still
    // unregister the call-back and clear the flag and the name.
    centre->defaultPeerResult = MakeResult(0x33, 0x16);
    EXPECT_EQ(mgr->Logout(), MakeResult(0x33, 0x16));
    EXPECT_EQ(events, std::vector<std::string>{"unregister-callback"}) << "nothing to close or post";
    EXPECT_EQ(centre->callBack, nullptr);
    EXPECT_EQ(mgr->IsConnected(), 0);
    EXPECT_EQ(ServerName(), "");
    mgr->UnInit();
}

TEST_F(FacadeTest, ServerTextsNeedBuffersLargeEnough)
{
    ASSERT_EQ(mgr->Init(centre), 0u);
    char16_t buffer[64];
    EXPECT_EQ(mgr->GetServerIP(nullptr, 18), 0x1550002u);
    // The address needs room for 18 characters whatever its present length: 17 is refused although
    // there is nothing to copy, and 18 succeeds.
    EXPECT_EQ(mgr->GetServerIP(buffer, 17), 0x1560021u) << "even while the address is empty";
    EXPECT_EQ(mgr->GetServerIP(buffer, 18), 0u);
    EXPECT_EQ(mgr->GetServerName(nullptr, 10), 0x1620002u);
    ASSERT_EQ(mgr->Login(u"svc", 0, u"admin", u"pw"), 0u);
    // CONSOLE-SVC has 11 characters, so a buffer of 11 leaves no room for the terminating zero and
    // 12 is the smallest that works.
    EXPECT_EQ(mgr->GetServerName(buffer, 11), 0x1630021u) << "exactly as long as the name";
    EXPECT_EQ(mgr->GetServerName(buffer, 12), 0u);
    EXPECT_EQ(Text(buffer), "CONSOLE-SVC");
    mgr->Logout();
    mgr->UnInit();
}

// Zero is an error in itself, whereas closing a handle nobody issued succeeds, both before Init
// and after it.
TEST_F(FacadeTest, FindCloseRefusesZeroAndIgnoresUnknownHandles)
{
    EXPECT_EQ(mgr->FindClose(0), 0x8d0002u);
    EXPECT_EQ(mgr->FindClose(0x7654321u), 0u);
    ASSERT_EQ(mgr->Init(centre), 0u);
    EXPECT_EQ(mgr->FindClose(0x7654321u), 0u);
    mgr->UnInit();
}

TEST_F(FacadeTest, ReadsWithoutInitFailCleanly)
{
    _HOST_INFO_DATA host;
    _Group_Data group;
    uint32_t handle = 0, id = 0;
    char16_t hostId[40];
    EXPECT_NE(mgr->GetHostInfo(u"h", &host), 0u);
    EXPECT_NE(mgr->GetGroupInfo(0, &group), 0u);
    EXPECT_NE(mgr->NextGroupId(&handle, &id), 0u);
    EXPECT_NE(mgr->FindFirstGroupHost(0, hostId, &handle), 0u);
    // IsHostReady answers with a flag, not a result code, so 0 here means not ready; in the calls
    // around it 0 would mean success.
    EXPECT_EQ(mgr->IsHostReady(u"h"), 0);
    EXPECT_EQ(mgr->IsHostReady(nullptr), 0);
    EXPECT_NE(mgr->GetHostInfo(nullptr, &host), 0u);
}

}  // namespace
