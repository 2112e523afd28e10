// The lease-token agent as hvk-agent hosts it: programs of its own computer ask, it forwards
// to the service with the computer's id; every other peer is refused.
#include <gtest/gtest.h>

#include <cstring>

#include "KstString.h"
#include "NetTokenAgent.h"
#include "NetTokenService.h"
#include "TokenRequest.h"
#include "TokenTestSupport.h"
#include "hvktest/ProcessLog.h"
#include "hvktest/ScriptedCentre.h"

using namespace nettoken;
using namespace tokentest;

namespace {

// The host id that the scripted centre gives as this computer's own; the tests look for it as the
// caller of forwarded requests.
const std::u16string kSelf = u"C0FFEE00000000000000000000C0DE";
const std::u16string kOwnAddress = u"127.0.3.21";

// Sets an agent on a scripted centre with one acceptable connection, 1, and others that each fail
// for one reason, so a test picks its case by connection number.
class TokenAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Connection 4 alone has a foreign address. 2, 3 and 5 share the computer's own, so their
        // refusal must come from the name and not from the address.
        m_addresses = {{1, kOwnAddress}, {2, kOwnAddress}, {3, kOwnAddress}, {4, u"127.0.3.22"}, {5, kOwnAddress}};
        // Looks the address up at call time; a connection that is not in the map, such as 6, gets
        // an empty one.
        m_centre.addressOf = [this](uint64_t c) { return m_addresses.count(c) ? m_addresses[c] : std::u16string(); };
        m_centre.localHostId = [](NETHOSTID* id) -> RESULT64 {
            *id = hvktest::ScriptedCentre::Id(kSelf);
            return 0;
        };
        // The service grants whatever reaches it.
        m_centre.send = [](const hvktest::ScriptedCentre::Send&, void* reply, uint32_t* replyBytes) -> RESULT64 {
            const int32_t granted = 1;
            std::memcpy(reply, &granted, 4);
            *replyBytes = 4;
            return 0;
        };
        // The matching address is second in the list, so the agent has to search all its addresses
        // and not just the first.
        m_agent = new CHVKNetTokenAgent(&m_centre, [] { return std::vector<std::u16string>{u"10.9.9.9", kOwnAddress}; });
        // The call-back must be registered before the Connect calls below, or the agent would
        // learn no names.
        ASSERT_EQ(m_centre.CallBackCount(), 1u);
        m_centre.Connect(1, u"PROGRAM0000000000000000000001");     // a program of this computer
        m_centre.Connect(2, u"{server}5E4E4000000000000000000001");
        m_centre.Connect(3, u"{MANAGER}C0501E000000000000000001");
        m_centre.Connect(4, u"PROGRAM0000000000000000000004");     // another computer's
        // 5 was never announced.
    }
    void TearDown() override
    {
        // Releasing the agent must also take its call-back off the centre, which the count of 0
        // confirms.
        m_agent->Release();
        EXPECT_EQ(m_centre.CallBackCount(), 0u);
    }

    // Sends one request and returns the first reply word. Both words start as kUntouched, so a
    // request left unanswered can be told from an answer of 0, 1 or -1.
    int32_t Ask(uint64_t connection, const std::vector<uint8_t>& request, uint32_t type, uint32_t replyBytes = 4)
    {
        int32_t answer[2] = {kUntouched, kUntouched};
        EXPECT_EQ(m_agent->OnCall(connection, 50, type, reinterpret_cast<const char16_t*>(request.data()),
                                  static_cast<uint32_t>(request.size()), reinterpret_cast<char16_t*>(answer),
                                  &replyBytes),
                  0u);
        return answer[0];
    }

    hvktest::ScriptedCentre m_centre;
    std::map<uint64_t, std::u16string> m_addresses;
    CHVKNetTokenAgent* m_agent = nullptr;
};

}  // namespace

TEST_F(TokenAgent, ForwardsItsProgramsRequestsWithTheComputersId)
{
    const std::vector<uint8_t> local = LocalRequest(TOKEN_CMD_ACTIVE, u"Backup-Lock");
    // The 1 comes from the scripted send, which shows that the service's answer reaches the
    // program's reply.
    EXPECT_EQ(Ask(1, local, TOKEN_CMD_ACTIVE), 1);
    const auto sends = m_centre.Sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].module, 50u);
    EXPECT_EQ(sends[0].type, static_cast<uint32_t>(TOKEN_CMD_ACTIVE));
    EXPECT_FALSE(sends[0].targeted) << "to its own service";
    EXPECT_EQ(sends[0].capacity, 4u);
    EXPECT_EQ(sends[0].timeoutSeconds, 5u);
    // Compared byte for byte with a request built by the test's own helper, not by the function
    // under test.
    EXPECT_EQ(sends[0].data, ForwardedRequest(TOKEN_CMD_ACTIVE, kSelf, u"Backup-Lock"));
    TokenRequest parsed;
    // The service's parser must accept what the agent produced, so the two roles agree on the
    // layout.
    EXPECT_TRUE(ParseForwardedRequest(sends[0].data.data(), static_cast<uint32_t>(sends[0].data.size()),
                                      TOKEN_CMD_ACTIVE, parsed));
    EXPECT_EQ(parsed.name, u"Backup-Lock");
    EXPECT_EQ(HostIdText(parsed.caller), kSelf);
}

// Services, consoles, connections it was never told of and other computers' programs get
// the invalid-parameter line and no reply; nothing is forwarded.
TEST_F(TokenAgent, RefusesPeersOtherThanItsOwnPrograms)
{
    const std::vector<uint8_t> local = LocalRequest(TOKEN_CMD_GET, u"T");
    // In turn: a service, a console, a program at another address, a connection never announced,
    // and one with neither name nor address.
    for (uint64_t connection : {2, 3, 4, 5, 6}) {
        // Marks the end of the log so far, so that only lines of this request are counted. The 12
        // bytes expected in the line are 4 for the command, 4 for the length and 4 for "T" with
        // its terminator.
        const size_t before = hvktest::ProcessLog().size();
        EXPECT_EQ(Ask(connection, local, TOKEN_CMD_GET), kUntouched) << connection;
        // The line of the first refusal from an address; the next ones are only counted.
        EXPECT_LE(hvktest::CountInLog("[NetTokenAgent] Invalid parameter,0,(12 ==> 4) from ", before), 1u)
            << connection;
    }
    // A connection that is gone is no longer its program's.
    m_centre.Disconnect(1, u"PROGRAM0000000000000000000001");
    // The address of connection 1 is still the computer's own; only its name has gone, and that is
    // enough to refuse it.
    EXPECT_EQ(Ask(1, local, TOKEN_CMD_GET), kUntouched);
    EXPECT_TRUE(m_centre.Sends().empty());
}

TEST_F(TokenAgent, AnswersMinusOneWhenTheServiceCannotBeReached)
{
    // Fails without writing to the reply, so the -1 asserted below is the one the agent put there
    // before sending.
    m_centre.send = [](const hvktest::ScriptedCentre::Send&, void*, uint32_t*) -> RESULT64 {
        return (RESULT64(1) << 16) | KIND_MC_NO_PEER;
    };
    const size_t before = hvktest::ProcessLog().size();
    EXPECT_EQ(Ask(1, LocalRequest(TOKEN_CMD_GET, u"T"), TOKEN_CMD_GET), -1);
    EXPECT_EQ(hvktest::CountInLog("[NetTokenAgent] SendSyncMsg error,0x10016\n", before), 1u);

    // With no host id to give, the agent must stop before the send, and the program still sees -1.
    m_centre.localHostId = nullptr;
    EXPECT_EQ(Ask(1, LocalRequest(TOKEN_CMD_GET, u"T"), TOKEN_CMD_GET), -1);
    EXPECT_EQ(hvktest::CountInLog("[NetTokenAgent] GetLocalHostId error,0x10016\n", before), 1u);
}

// Requests that break the format: the line, no reply, nothing forwarded, and both roles
// go on serving.
TEST(TokenRequests, InvalidRequestsAreLeftUnanswered)
{
    // One way to break a request. type and replyBytes go to OnCall as they are, and change edits
    // the well-formed request; where it is null, only the reply size is wrong.
    struct Case {
        const char* what;
        uint32_t type;
        uint32_t replyBytes;
        std::function<void(std::vector<uint8_t>& request, bool forwarded)> change;
    };
    // The edits follow the two layouts: the name's length field lies at 4 in a local request and
    // at 84 in a forwarded one, after the command and the 80-byte caller. Sizes 7 and 87 are each
    // one byte short of the fixed part. Lengths 3, 1000 and 0 are odd, past the end and empty.
    // Writing 'x' two bytes before the end destroys the terminator.
    const Case cases[] = {
        {"type 3", 3, 4, [](std::vector<uint8_t>& r, bool) { PutU32(r, 0, 3); }},
        {"reply of 8 bytes", 0, 8, nullptr},
        {"reply of 0 bytes", 0, 0, nullptr},
        {"shorter than the fixed part", 0, 4, [](std::vector<uint8_t>& r, bool f) { r.resize(f ? 87 : 7); }},
        {"odd name length", 0, 4, [](std::vector<uint8_t>& r, bool f) { PutU32(r, f ? 84 : 4, 3); }},
        {"name length past the end", 0, 4, [](std::vector<uint8_t>& r, bool f) { PutU32(r, f ? 84 : 4, 1000); }},
        {"name length 0", 0, 4, [](std::vector<uint8_t>& r, bool f) { PutU32(r, f ? 84 : 4, 0); }},
        {"name without terminator", 0, 4, [](std::vector<uint8_t>& r, bool) { r[r.size() - 2] = 'x'; }},
        {"command other than the type", 0, 4, [](std::vector<uint8_t>& r, bool) { PutU32(r, 0, 2); }},
        {"caller without terminator", 0, 4,
         [](std::vector<uint8_t>& r, bool f) {
             // Fills the whole caller field, leaving no zero unit to end the id.
             if (f) std::memset(r.data() + 4, 'A', 80);
         }},
        {"empty caller", 0, 4,
         [](std::vector<uint8_t>& r, bool f) {
             if (f) std::memset(r.data() + 4, 0, 80);
         }},
    };
    hvktest::ScriptedCentre centre;
    // Accepts every sender, so a refusal by the service can only come from the format check.
    centre.checkConnection = [](uint64_t, const NETHOSTID*) -> RESULT64 { return 0; };
    // Each case from an address of its own: a refusal's line is written for the first of its
    // kind from an address, then once per thousand (RefusalLog.h).
    std::u16string address = kOwnAddress;
    // Reads the variable at each call, so assigning address in the loop moves the connection to a
    // new source.
    centre.addressOf = [&address](uint64_t) { return address; };
    centre.localHostId = [](NETHOSTID* id) -> RESULT64 {
        *id = hvktest::ScriptedCentre::Id(kSelf);
        return 0;
    };
    // A tick of 0 starts no ageing thread, so nothing but the requests can change the token count.
    auto* service = new CHVKNetToken(&centre, 0);
    // Its own address follows the same variable; the agent therefore takes connection 1 for a
    // local program in every case, and only the format can fail.
    auto* agent = new CHVKNetTokenAgent(&centre, [&address] { return std::vector<std::u16string>{address}; });
    centre.Connect(1, u"PROGRAM0000000000000000000001");

    for (const Case& c : cases) {
        for (bool forwarded : {false, true}) {
            // A local request has no caller field, so the two caller cases apply to the service
            // alone.
            if (!forwarded && std::string(c.what).find("caller") != std::string::npos) {
                continue;
            }
            address = u"127.0.4." + Utf8ToUtf16(std::to_string(2 * (&c - cases) + (forwarded ? 1 : 0) + 1));
            std::vector<uint8_t> request =
                forwarded ? ForwardedRequest(0, kSelf, u"Name") : LocalRequest(0, u"Name");
            if (c.change) {
                c.change(request, forwarded);
            }
            IFuncLocalImp* role = forwarded ? static_cast<IFuncLocalImp*>(service) : agent;
            int32_t answer[2] = {kUntouched, kUntouched};
            // A copy, because OnCall gets a pointer to it; the check below shows that a refusal
            // leaves the size as it was.
            uint32_t replyBytes = c.replyBytes;
            const size_t before = hvktest::ProcessLog().size();
            EXPECT_EQ(role->OnCall(1, 50, c.type, reinterpret_cast<const char16_t*>(request.data()),
                                   static_cast<uint32_t>(request.size()), reinterpret_cast<char16_t*>(answer),
                                   &replyBytes),
                      0u)
                << c.what;
            EXPECT_EQ(answer[0], kUntouched) << c.what << (forwarded ? " (service)" : " (agent)");
            // The second word would show a write past the 4-byte reply, above all in the case that
            // offers 8 bytes.
            EXPECT_EQ(answer[1], kUntouched) << c.what;
            EXPECT_EQ(replyBytes, c.replyBytes) << c.what;
            // Both roles log through the same function, so the prefix is the agent's even for the
            // service. For "type 3" the sizes read (18 ==> 4) from the agent and (98 ==> 4) from
            // the service.
            EXPECT_EQ(hvktest::CountInLog("[NetTokenAgent] Invalid parameter," + std::to_string(c.type) + ",(" +
                                              std::to_string(request.size()) + " ==> " +
                                              std::to_string(c.replyBytes) + ") from " + Utf16ToUtf8(address) +
                                              " (1 from there so far)\n",
                                          before),
                      1u)
                << c.what;
        }
    }
    EXPECT_TRUE(centre.Sends().empty());
    // No malformed request may have left a token behind, although most of them ask to get one.
    EXPECT_EQ(service->TokenCount(), 0u);
    // A module other than 50 is passed over without a word.
    const std::vector<uint8_t> good = ForwardedRequest(0, kSelf, u"Name");
    int32_t answer = kUntouched;
    uint32_t replyBytes = 4;
    EXPECT_EQ(service->OnCall(1, 51, 0, reinterpret_cast<const char16_t*>(good.data()),
                              static_cast<uint32_t>(good.size()), reinterpret_cast<char16_t*>(&answer), &replyBytes),
              0u);
    EXPECT_EQ(answer, kUntouched);
    // Both still serve.
    EXPECT_EQ(service->OnCall(1, 50, 0, reinterpret_cast<const char16_t*>(good.data()),
                              static_cast<uint32_t>(good.size()), reinterpret_cast<char16_t*>(&answer), &replyBytes),
              0u);
    // Granted as a first taking: "Name" was still free after all the refused requests for it.
    EXPECT_EQ(answer, 1);
    // Both roles are released while centre and address still exist, since the destructors call the
    // centre and the agent's address function refers to that variable.
    agent->Release();
    service->Release();
}
