// The lease-token service as the console service hosts it: requests forwarded by agents,
// each on the connection of the computer it names.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "KstString.h"
#include "NetTokenService.h"
#include "TokenRequest.h"
#include "TokenTestSupport.h"
#include "hvktest/DataRootEnvironment.h"
#include "hvktest/ProcessLog.h"
#include "hvktest/ScriptedCentre.h"

using namespace nettoken;
using namespace tokentest;

namespace {

auto* const g_data = ::testing::AddGlobalTestEnvironment(new hvktest::DataRootEnvironment("hvk-tokens-"));

// Two computers, each on a connection of its own; "a000…" differs from A's id only in case.
const std::u16string kHostA = u"A0000000000000000000000000000A";
const std::u16string kHostB = u"B0000000000000000000000000000B";
const std::u16string kHostLowerA = u"a0000000000000000000000000000a";

class TokenService : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_connections = {{1, kHostA}, {2, kHostB}, {3, kHostLowerA}};
        m_centre.checkConnection = [this](uint64_t connection, const NETHOSTID* peer) -> RESULT64 {
            auto it = m_connections.find(connection);
            return it != m_connections.end() && peer && it->second == HostIdText(*peer) ? 0
                                                                                         : hvktest::ScriptedCentre::NoPeer();
        };
        m_service = new CHVKNetToken(&m_centre, 0);
    }
    void TearDown() override { m_service->Release(); }

    // The answer to a request of that computer on its own connection.
    static constexpr uint64_t kOwn = UINT64_MAX;
    int32_t Ask(const std::u16string& caller, uint32_t command, const std::u16string& name,
                uint64_t connection = kOwn)
    {
        if (connection == kOwn) {
            for (const auto& [id, host] : m_connections) {
                if (host == caller) connection = id;
            }
        }
        const std::vector<uint8_t> request = ForwardedRequest(command, caller, name);
        int32_t answer = kUntouched;
        uint32_t replyBytes = 4;
        EXPECT_EQ(m_service->OnCall(connection, 50, command, reinterpret_cast<const char16_t*>(request.data()),
                                    static_cast<uint32_t>(request.size()), reinterpret_cast<char16_t*>(&answer),
                                    &replyBytes),
                  0u);
        EXPECT_EQ(replyBytes, 4u);
        return answer;
    }

    hvktest::ScriptedCentre m_centre;
    std::map<uint64_t, std::u16string> m_connections;
    CHVKNetToken* m_service = nullptr;
};

std::string Line(const std::u16string& text) { return Utf16ToUtf8(text); }

}  // namespace

TEST_F(TokenService, CommandsByOwnerAndName)
{
    struct Step {
        const std::u16string& caller;
        uint32_t command;
        std::u16string name;
        int32_t answer;
        std::u16string line;  // logged by this step ("" for none)
    };
    const Step steps[] = {
        {kHostA, TOKEN_CMD_GET, u"T", 1, u"[NetToken] " + kHostA + u" Get the token of T"},
        // Names compare without case: "t" is A's token.
        {kHostB, TOKEN_CMD_GET, u"t", 0, u""},
        {kHostA, TOKEN_CMD_GET, u"T", 1, u"[NetToken] " + kHostA + u" repeatly get the token of T"},
        {kHostB, TOKEN_CMD_ACTIVE, u"T", 0, u"[NetToken] " + kHostB + u" ActiveToken T error,owner : " + kHostA + u"!"},
        {kHostB, TOKEN_CMD_CLOSE, u"t", 0, u""},
        {kHostA, TOKEN_CMD_CLOSE, u"Nothing", 0, u"[NetToken] Can not find specified token named Nothing,cmd : 2"},
        {kHostA, TOKEN_CMD_ACTIVE, u"Nothing", 0, u"[NetToken] Can not find specified token named Nothing,cmd : 1"},
        // The owner compares with case: a computer whose id differs only in case is another.
        {kHostLowerA, TOKEN_CMD_ACTIVE, u"T", 0,
         u"[NetToken] " + kHostLowerA + u" ActiveToken T error,owner : " + kHostA + u"!"},
        {kHostLowerA, TOKEN_CMD_GET, u"T", 0, u""},
        {kHostA, TOKEN_CMD_ACTIVE, u"t", 1, u""},
        {kHostA, TOKEN_CMD_CLOSE, u"t", 1, u"[NetToken] " + kHostA + u" Close the token of t"},
        {kHostB, TOKEN_CMD_GET, u"t", 1, u"[NetToken] " + kHostB + u" Get the token of t"},
    };
    int index = 0;
    for (const Step& s : steps) {
        const size_t before = hvktest::ProcessLog().size();
        EXPECT_EQ(Ask(s.caller, s.command, s.name), s.answer) << "step " << index;
        const std::string written = hvktest::ProcessLog().substr(before);
        if (s.line.empty()) {
            EXPECT_EQ(written.find("[NetToken]"), std::string::npos) << "step " << index << ": " << written;
        } else {
            EXPECT_EQ(hvktest::CountInLog(Line(s.line) + "\n", before), 1u) << "step " << index << ": " << written;
        }
        ++index;
    }
    EXPECT_EQ(m_service->TokenCount(), 1u);
}

// The caller is the computer on the connection: a request naming A that comes on B's
// connection changes nothing and is answered 0 with one line.
TEST_F(TokenService, ACallerOtherThanTheSenderIsRefused)
{
    ASSERT_EQ(Ask(kHostA, TOKEN_CMD_GET, u"Shared"), 1);
    m_centre.addressOf = [](uint64_t) { return std::u16string(u"127.0.9.2"); };
    for (uint32_t command : {TOKEN_CMD_GET, TOKEN_CMD_ACTIVE, TOKEN_CMD_CLOSE}) {
        const size_t before = hvktest::ProcessLog().size();
        EXPECT_EQ(Ask(kHostA, command, u"Shared", 2), 0) << command;
        // The first refusal from the address writes its line; the next ones are counted only.
        EXPECT_EQ(hvktest::CountInLog("[NetToken] " + Line(kHostA) +
                                          " is not the sender on connection 2 from 127.0.9.2, cmd : " +
                                          std::to_string(command) + " (1 from there so far)\n",
                                      before),
                  command == TOKEN_CMD_GET ? 1u : 0u);
    }
    // An unknown connection, and a local call (connection 0), are no sender either.
    EXPECT_EQ(Ask(kHostB, TOKEN_CMD_GET, u"Other", 77), 0);
    EXPECT_EQ(Ask(kHostB, TOKEN_CMD_GET, u"Other", 0), 0);
    EXPECT_EQ(Ask(kHostB, TOKEN_CMD_GET, u"Other"), 1) << "B on its own connection";
    EXPECT_EQ(Ask(kHostB, TOKEN_CMD_GET, u"Shared"), 0) << "still A's";
    EXPECT_EQ(Ask(kHostA, TOKEN_CMD_CLOSE, u"Shared"), 1);
}

// What one holder may make the service keep and log: names of at most 256 units, at most
// 64 tokens, names in log lines cut and their control characters escaped; a connection
// the holder check refuses gets nothing.
TEST_F(TokenService, NamesCountsAndHoldersAreBounded)
{
    const std::u16string longest(CHVKNetToken::kMaxNameUnits, u'n');
    EXPECT_EQ(Ask(kHostA, TOKEN_CMD_GET, longest), 1);
    const size_t before = hvktest::ProcessLog().size();
    EXPECT_EQ(Ask(kHostA, TOKEN_CMD_GET, longest + u"n"), 0);
    EXPECT_EQ(hvktest::CountInLog(std::string(CHVKNetToken::kMaxNameUnits + 1, 'n'), before), 0u)
        << "a long name was logged whole";

    for (size_t i = 1; i < CHVKNetToken::kMaxTokensPerHolder; ++i) {
        ASSERT_EQ(Ask(kHostA, TOKEN_CMD_GET, u"T" + Utf8ToUtf16(std::to_string(i))), 1) << i;
    }
    EXPECT_EQ(Ask(kHostA, TOKEN_CMD_GET, u"OneTooMany"), 0);
    EXPECT_EQ(Ask(kHostB, TOKEN_CMD_GET, u"OneTooMany"), 1) << "another holder";
    EXPECT_EQ(Ask(kHostA, TOKEN_CMD_CLOSE, u"T1"), 1);
    EXPECT_EQ(Ask(kHostA, TOKEN_CMD_GET, u"OneMore"), 1);

    const size_t escaped = hvktest::ProcessLog().size();
    EXPECT_EQ(Ask(kHostB, TOKEN_CMD_GET, u"line\nbreak"), 1);
    EXPECT_EQ(hvktest::CountInLog("line\\x0Abreak", escaped), 1u);

    m_service->SetHolderCheck([](uint64_t connection) { return connection != 2; });
    EXPECT_EQ(Ask(kHostB, TOKEN_CMD_GET, u"Refused"), 0);
    EXPECT_EQ(Ask(kHostA, TOKEN_CMD_CLOSE, u"OneMore"), 1);
}

TEST_F(TokenService, TokensExpireAtTheEleventhTickUnlessKeptActive)
{
    ASSERT_EQ(Ask(kHostA, TOKEN_CMD_GET, u"Left"), 1);
    ASSERT_EQ(Ask(kHostB, TOKEN_CMD_GET, u"Kept"), 1);
    const size_t before = hvktest::ProcessLog().size();
    for (int tick = 1; tick <= 30; ++tick) {
        m_service->AgeOnce();
        if (tick % 5 == 0) {
            EXPECT_EQ(Ask(kHostB, TOKEN_CMD_ACTIVE, u"Kept"), 1) << tick;
        }
        if (tick == 10) {
            EXPECT_EQ(Ask(kHostA, TOKEN_CMD_GET, u"Left"), 1) << "a repeated take keeps the count";
            EXPECT_EQ(m_service->TokenCount(), 2u);
        }
        if (tick == 11) {
            EXPECT_EQ(m_service->TokenCount(), 1u);
            EXPECT_EQ(hvktest::CountInLog("[NetToken] " + Line(kHostA) + " Inactive the token of Left\n", before), 1u);
            EXPECT_EQ(Ask(kHostB, TOKEN_CMD_GET, u"Left"), 1) << "free again";
            EXPECT_EQ(Ask(kHostB, TOKEN_CMD_CLOSE, u"Left"), 1);
        }
    }
    EXPECT_EQ(Ask(kHostB, TOKEN_CMD_ACTIVE, u"Kept"), 1);
    EXPECT_EQ(m_service->TokenCount(), 1u);
}

// Tokens that expire in one tick go one per tick, in descending order of their names
// (without case), and the ones after a removed token lose that tick.
TEST_F(TokenService, TokensExpiringTogetherGoInDescendingOrderOneTickApart)
{
    for (const char16_t* name : {u"alpha", u"Charlie", u"bravo"}) {
        ASSERT_EQ(Ask(kHostA, TOKEN_CMD_GET, name), 1);
    }
    const size_t before = hvktest::ProcessLog().size();
    for (int tick = 1; tick <= 10; ++tick) {
        m_service->AgeOnce();
    }
    EXPECT_EQ(m_service->TokenCount(), 3u);
    const char* expected[] = {"Charlie", "bravo", "alpha"};
    for (int i = 0; i < 3; ++i) {
        m_service->AgeOnce();
        EXPECT_EQ(m_service->TokenCount(), 2u - i) << "tick " << 11 + i;
        EXPECT_EQ(hvktest::CountInLog(" Inactive the token of " + std::string(expected[i]) + "\n", before), 1u);
    }
    const std::string log = hvktest::ProcessLog().substr(before);
    EXPECT_LT(log.find("of Charlie"), log.find("of bravo"));
    EXPECT_LT(log.find("of bravo"), log.find("of alpha"));
}

TEST(TokenNames, CompareWithoutAsciiCaseInDescendingOrder)
{
    TokenNameDescending before;
    EXPECT_FALSE(before(u"Token", u"tOKEN"));
    EXPECT_FALSE(before(u"tOKEN", u"Token"));
    EXPECT_TRUE(before(u"b", u"A"));
    EXPECT_TRUE(before(u"ab", u"A"));
    EXPECT_FALSE(before(u"\u00c4", u"\u00e4")) << "only ASCII letters fold";
    EXPECT_TRUE(before(u"\u00e4", u"\u00c4"));
}

TEST(TokenTick, FromTheEnvironment)
{
    struct Case {
        const char* value;
        uint32_t ms;
    };
    for (const Case& c : {Case{nullptr, 1000}, Case{"50", 50}, Case{"0", 1000}, Case{"-5", 1000}, Case{"12x", 1000},
                          Case{"", 1000}}) {
        hvktest::EnvironmentScope tick("HVK_TOKEN_TICK_MS", c.value ? c.value : "");
        if (c.value && *c.value == 0) {
            setenv("HVK_TOKEN_TICK_MS", "", 1);
        }
        EXPECT_EQ(TokenTickFromEnvironment(), c.ms) << (c.value ? c.value : "unset");
    }
}
