// The service's relay: logged-in consoles only, to the agent that "HostId" names only, the
// request and the agent's reply passed on as they are.
#include <gtest/gtest.h>

#include <cstring>

#include "KstString.h"
#include "ModuleBinding.h"
#include "RemoteDiskCodes.h"
#include "RemoteDiskRelay.h"
#include "hvktest/ScriptedCentre.h"
#include "interfaces/IUIRemoteDiskMgr.h"

using namespace remotedisk;

namespace {

const std::u16string kAgent = u"A9E17000000000000000000000A9E1";
constexpr uint64_t kConsole = 3;
constexpr uint64_t kAgentConnection = 11;

struct Relayed {
    RESULT64 result = 0;
    JsonValue reply;
    uint32_t replyBytes = 0;
};

// Puts a relay between a scripted centre, which knows one agent, and a login check that the test
// can switch. The centre records what is sent, so a test can look at what the agent would have
// received as well as at what the console gets back.
class Relay : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_centre.peerConnection = [](const NETHOSTID& peer, uint64_t* connection) -> RESULT64 {
            if (std::u16string(peer.id) != kAgent) return hvktest::ScriptedCentre::NoPeer();
            *connection = kAgentConnection;
            return 0;
        };
        m_centre.send = [](const hvktest::ScriptedCentre::Send& s, void* reply, uint32_t* replyBytes) -> RESULT64 {
            const std::u16string text = u"{\"ErrorCode\":0,\"Echo\":" + Utf8ToUtf16(std::to_string(s.data.size())) + u"}";
            std::memcpy(reply, text.c_str(), text.size() * 2 + 2);
            *replyBytes = static_cast<uint32_t>(text.size() * 2 + 2);
            return 0;
        };
        // The check reads m_loggedIn through this at each call, so a test can change the login
        // after the relay is built.
        m_relay = new CRemoteDiskRelay(&m_centre, [this](uint64_t c) { return c == kConsole && m_loggedIn; });
    }
    void TearDown() override { m_relay->Release(); }

    Relayed Call(uint32_t type, const std::u16string& text, uint64_t connection = kConsole, uint32_t capacity = 4096)
    {
        std::vector<char16_t> room(capacity / 2 + 1, 0);
        Relayed r;
        r.replyBytes = capacity;
        r.result = m_relay->OnCall(connection, REMOTEDISK_MODULE, type, text.data(),
                                   static_cast<uint32_t>(text.size() * 2), room.data(), &r.replyBytes);
        // The length may exceed the room, as with 123456 against 4096 bytes, so the parse is held
        // to the capacity. An untouched room begins with zero and leaves the reply null.
        if (room[0] != 0) JsonParseBytes(r.reply, room.data(), std::min(r.replyBytes, capacity));
        return r;
    }

    hvktest::ScriptedCentre m_centre;
    bool m_loggedIn = true;
    CRemoteDiskRelay* m_relay = nullptr;
};

}  // namespace

TEST_F(Relay, ForwardsTheRequestUnchangedToTheNamedAgent)
{
    const std::u16string text = u"{\"HostId\":\"" + kAgent + u"\",\"Path\":\"C:\\\\\",\"FindNum\":100}";
    for (uint32_t type = REMOTEDISK_FIND_FIRST; type <= REMOTEDISK_GET_DISK_COUNT; ++type) {
        Relayed r = Call(type, text);
        EXPECT_EQ(r.result, 0u);
        // Two bytes for each UTF-16 unit and no closing zero: the relay adds nothing to the length
        // it was given.
        EXPECT_EQ(r.reply["Echo"], text.size() * 2);
        const auto s = m_centre.Sends().back();
        EXPECT_EQ(s.module, 103u);
        EXPECT_EQ(s.type, type);
        EXPECT_EQ(s.connection, kAgentConnection);
        EXPECT_EQ(s.capacity, 4096u) << "the console's room";
        // The wait depends on the type: 115 seconds for a disk refresh, 25 for types up to 3, 55
        // for the others.
        EXPECT_EQ(s.timeoutSeconds, type == REMOTEDISK_REFRESH_DISKS ? 115u : type <= 3 ? 25u : 55u)
            << "shorter than the console's";
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(s.data.data()), s.data.size() / 2), text);
    }
    // The agent's own failures and its too-small answer come back as they are.
    m_centre.send = [](const hvktest::ScriptedCentre::Send&, void*, uint32_t* replyBytes) -> RESULT64 {
        *replyBytes = 123456;
        return 0x2010021;
    };
    // The length is far above the console's 4096 bytes and must still come back uncut, because it
    // tells the console how large a room to offer.
    Relayed big = Call(REMOTEDISK_GET_PARTITIONS, text);
    EXPECT_EQ(big.result, 0x2010021u);
    EXPECT_EQ(big.replyBytes, 123456u);
    // An agent that does not answer: the centre's failure, written for the console.
    m_centre.send = [](const hvktest::ScriptedCentre::Send&, void*, uint32_t*) -> RESULT64 { return 0x4440017; };
    // This centre writes no reply at all, so the "ErrorCode" object can only come from the relay.
    Relayed late = Call(REMOTEDISK_GET_DISKS, text);
    EXPECT_EQ(late.result, 0x4440017u);
    EXPECT_EQ(late.reply, JsonValue({{"ErrorCode", 0x4440017}}));
}

TEST_F(Relay, RefusesConsolesWithoutLoginAndIdsOfNoAgent)
{
    const std::u16string good = u"{\"HostId\":\"" + kAgent + u"\"}";
    struct Case {
        const char* what;
        std::u16string text;
        uint64_t connection;
        bool loggedIn;
        RESULT64 code;
    };
    // The expected codes show two kinds of refusal after the login check. A "HostId" that is
    // missing, empty or no text is a bad request; one that is text but leads to no agent's
    // connection gives RELAY_E_NO_AGENT, whether it looks like an id, a service's or console's
    // name, or is 40 characters long.
    const Case cases[] = {
        {"no login mark", good, kConsole, false, RELAY_E_NOT_LOGGED_IN},
        {"another connection", good, kConsole + 1, true, RELAY_E_NOT_LOGGED_IN},
        {"an id of no connected agent", u"{\"HostId\":\"B0000000000000000000000000000B\"}", kConsole, true,
         RELAY_E_NO_AGENT},
        {"a service's name", u"{\"HostId\":\"{Server}5E2F\"}", kConsole, true, RELAY_E_NO_AGENT},
        {"a console's name", u"{\"HostId\":\"{manager}C0N501E\"}", kConsole, true, RELAY_E_NO_AGENT},
        {"a name longer than any peer's", u"{\"HostId\":\"" + std::u16string(40, u'A') + u"\"}", kConsole, true,
         RELAY_E_NO_AGENT},
        {"an empty id", u"{\"HostId\":\"\"}", kConsole, true, E_BAD_REQUEST},
        {"no id", u"{\"Path\":\"C:\\\\\"}", kConsole, true, E_BAD_REQUEST},
        {"an id that is no text", u"{\"HostId\":5}", kConsole, true, E_BAD_REQUEST},
        {"no JSON", u"HostId", kConsole, true, E_BAD_REQUEST},
    };
    for (const Case& c : cases) {
        // Set for each row before the call, as the relay is shared by all of them.
        m_loggedIn = c.loggedIn;
        Relayed r = Call(REMOTEDISK_GET_DISK_COUNT, c.text, c.connection);
        EXPECT_EQ(r.result, c.code) << c.what;
        EXPECT_EQ(r.reply, JsonValue({{"ErrorCode", c.code}})) << c.what;
    }
    // With the login and the id both good, the types 0 and 9 are all that is left to refuse.
    m_loggedIn = true;
    EXPECT_EQ(Call(0, good).result, E_WRONG_MESSAGE);
    EXPECT_EQ(Call(9, good).result, E_WRONG_MESSAGE);
    // Has to stand before the last call, which does reach the agent and is recorded as a send.
    EXPECT_TRUE(m_centre.Sends().empty()) << "nothing reached an agent";
    EXPECT_EQ(Call(REMOTEDISK_GET_DISK_COUNT, good).result, 0u);
}

// Bound as hvk-service binds it, the relay asks NodeMgr's login gate: with no host
// management in this process no console is logged in.
TEST(RelayBinding, AsksNodeMgrForTheLogin)
{
    hvktest::ScriptedCentre centre;
    // Without a centre the module hands out no relay; the caller gets null instead of an object.
    EXPECT_EQ(LoadImpWithArg(HVK_REMOTE_DISK_MODULE, nullptr, "GetRemoteDiskRelayImp"), nullptr);
    auto* relay = static_cast<IFuncLocalImp*>(LoadImpWithArg(HVK_REMOTE_DISK_MODULE, &centre, "GetRemoteDiskRelayImp"));
    ASSERT_NE(relay, nullptr);
    EXPECT_EQ(relay->GetModuleId(), 103u);
    const std::u16string text = u"{\"HostId\":\"" + kAgent + u"\"}";
    char16_t room[64] = {};
    uint32_t bytes = sizeof room;
    // Everything but the login is in order here: module, type and a well-formed id. The refusal
    // therefore comes from the bound login gate, not from the test's own check as in the fixture
    // above.
    EXPECT_EQ(relay->OnCall(1, 103, REMOTEDISK_GET_DISK_COUNT, text.data(), static_cast<uint32_t>(text.size() * 2),
                            room, &bytes),
              RELAY_E_NOT_LOGGED_IN);
    // Released by hand, as nothing owns the pointer, and while the centre it was given is still in
    // scope.
    relay->Release();
    // The same library also hands out the lister under another name, and both carry module id 103,
    // so a request relayed under that id finds the lister at the agent.
    auto* lister = static_cast<IFuncLocalImp*>(LoadImpWithArg(HVK_REMOTE_DISK_MODULE, &centre, "GetRemoteDiskListerImp"));
    ASSERT_NE(lister, nullptr);
    EXPECT_EQ(lister->GetModuleId(), 103u);
    lister->Release();
}
