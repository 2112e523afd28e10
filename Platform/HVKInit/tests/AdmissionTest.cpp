// The rules a hello must pass, one table per role: the name the peer gave, the key it
// showed, how the connection came about, the pins and the connections that already hold
// the name.
#include <gtest/gtest.h>

#include "IMsgCenter.h"
#include "PeerAdmission.h"

using namespace hvkmc;

namespace {

// These keys matter only by being equal or different. Which one is the centre's own is set by
// Configure in each test: kOwn for the server and the console, kAgent for the agent and the pipe
// program.
const std::string kOwn(64, 'a');
const std::string kAgent(64, 'b');
const std::string kOther(64, 'c');
const std::string kServer(64, 'd');
const std::u16string kAgentId = u"0A1B2C3D4E5F";

// Refused and KeyChanged both mean that admit is false; they differ in the refusedKind that Check
// expects with it.
enum class Outcome { Admitted, Candidate, Refused, KeyChanged };

// The tables fill this by position, so the field order is part of every row. The two neighbouring
// bools, outgoing then add, would swap without a compiler error.
struct Case {
    const char* what;
    std::u16string name;
    std::string key;
    bool outgoing;
    bool add;
    // Connections that already hold the name, each as its id and the key it showed: {4, kAgent} is
    // connection 4 with the agent's key.
    std::vector<NameHolder> holders;
    Outcome expected;
    std::vector<uint64_t> replaces;
};

// Builds fresh facts for each case and calls Decide through a const reference, so a table's rows
// share nothing but the configured role and pins.
void Check(const PeerAdmission& admission, const Case& c)
{
    HelloFacts hello;
    hello.name = c.name;
    hello.key = c.key;
    hello.outgoing = c.outgoing;
    hello.add = c.add;
    Verdict v = admission.Decide(hello, c.holders);
    switch (c.expected) {
    case Outcome::Admitted:
        // A candidate verdict also has admit set, so the flag must be checked as well, or a
        // candidate would pass for a full admission.
        EXPECT_TRUE(v.admit && !v.candidate) << c.what << ": " << v.reason;
        break;
    case Outcome::Candidate:
        EXPECT_TRUE(v.admit && v.candidate) << c.what;
        break;
    case Outcome::Refused:
        EXPECT_FALSE(v.admit) << c.what;
        EXPECT_EQ(v.refusedKind, KIND_MC_NO_PEER) << c.what;
        break;
    case Outcome::KeyChanged:
        EXPECT_FALSE(v.admit) << c.what;
        EXPECT_EQ(v.refusedKind, KIND_MC_PEER_KEY_CHANGED) << c.what;
        break;
    }
    // Compared for every outcome, so a refusal or a candidate must not name connections to replace
    // either. The order of the ids counts too.
    EXPECT_EQ(v.replaces, c.replaces) << c.what;
}

}  // namespace

TEST(MsgCenterAdmission, ServerRole)
{
    PeerAdmission a;
    a.Configure(CenterRole::Server, u"{server}S1", kOwn);
    a.SetPin(kAgentId, kAgent);
    const std::u16string lower = u"0a1b2c3d4e5f";
    // A pin binds the name after folding: other letter case or added blanks still give KeyChanged.
    // The add row shows the exception, where another key is admitted over the pin and holder 4
    // stays. With the same key, holders 4 and 6 are both replaced, in that order.
    const Case cases[] = {
        {"pinned agent, its key", kAgentId, kAgent, false, false, {}, Outcome::Admitted, {}},
        {"pinned agent, another key", kAgentId, kOther, false, false, {}, Outcome::KeyChanged, {}},
        {"pinned agent in other letter case", lower, kOther, false, false, {}, Outcome::KeyChanged, {}},
        {"pinned agent with a trailing blank", kAgentId + u" ", kOther, false, false, {}, Outcome::KeyChanged, {}},
        {"pinned agent with blanks inside", u" 0A1B2C\u00A03D4E5F\u3000", kOther, false, false, {},
         Outcome::KeyChanged, {}},
        {"pinned agent reached by a plain Connect", kAgentId, kOther, true, false, {}, Outcome::KeyChanged, {}},
        {"an add's connection, another key", kAgentId, kOther, true, true, {{4, kAgent}}, Outcome::Admitted, {}},
        {"second link, same key", kAgentId, kAgent, false, false, {{4, kAgent}, {6, kAgent}}, Outcome::Admitted,
         {4, 6}},
        {"unpinned agent, another live key", u"FFEE", kOther, false, false, {{4, kAgent}}, Outcome::Refused, {}},
        {"unpinned agent, alone", u"FFEE", kOther, false, false, {}, Outcome::Admitted, {}},
        {"console", u"{manager}M1", kOther, false, false, {}, Outcome::Admitted, {}},
        {"another server", u"{server}S2", kOther, false, false, {}, Outcome::Admitted, {}},
        {"the pipe name from a stranger", u"ORVANE_HVK_PIPE_MSG", kOther, false, false, {}, Outcome::Refused, {}},
        {"the pipe name, our own key", u"ORVANE_HVK_PIPE_MSG", kOwn, false, false, {}, Outcome::Admitted, {}},
        {"the pipe name in other case", u"orvane_hvk_pipe_msg", kOther, false, false, {}, Outcome::Refused, {}},
        {"the pipe name on an add", u"ORVANE_HVK_PIPE_MSG", kOther, true, true, {}, Outcome::Refused, {}},
        {"no certificate", u"{manager}M1", std::string(), false, false, {}, Outcome::Refused, {}},
    };
    for (const Case& c : cases) {
        Check(a, c);
    }
    EXPECT_EQ(a.StateOf(kAgentId, kAgent), PEERKEY_PINNED);
    EXPECT_EQ(a.StateOf(kAgentId, kOther), PEERKEY_UNPINNED);
    // The centre's own key is reported as local even under a name pinned to a different key.
    EXPECT_EQ(a.StateOf(kAgentId, kOwn), PEERKEY_LOCAL);
    EXPECT_EQ(a.StateOf(kAgentId, std::string()), PEERKEY_NONE);
    // The pin was set under the upper-case name and is cleared under the lower-case one. The next
    // check repeats the facts that gave KeyChanged in the table and now expects admission.
    a.ClearPin(u"0a1b2c3d4e5f");
    Check(a, {"pin forgotten", kAgentId, kOther, false, false, {}, Outcome::Admitted, {}});
}

TEST(MsgCenterAdmission, AgentRole)
{
    PeerAdmission a;
    a.Configure(CenterRole::Agent, kAgentId, kAgent);
    // Without a pin the direction decides for a server: one that reaches the agent is just a
    // candidate, while one the agent dialled is admitted.
    const Case unpinned[] = {
        {"a server reaching us, no pin", u"{server}S1", kServer, false, false, {}, Outcome::Candidate, {}},
        {"our link to a server, no pin", u"{server}S1", kServer, true, false, {}, Outcome::Admitted, {}},
        {"a console", u"{manager}M1", kOther, false, false, {}, Outcome::Admitted, {}},
    };
    for (const Case& c : unpinned) {
        Check(a, c);
    }
    // The agent's server pin is filed under one fixed name, not under a server id. That is why
    // kServer is accepted below as S1 and as S9.
    a.SetPin(MC_SERVER_PIN_NAME, kServer);
    // With the pin set, a wrong key has two results: a candidate when the server came to us,
    // KeyChanged when we dialled it. The agent's own key does not stand in for the pinned one, so
    // it too gives a candidate.
    const Case pinned[] = {
        {"the pinned server reaching us", u"{server}S1", kServer, false, false, {}, Outcome::Admitted, {}},
        {"the pinned key under another server id", u"{server}S9", kServer, false, false, {}, Outcome::Admitted, {}},
        {"another server reaching us", u"{server}S2", kOther, false, false, {}, Outcome::Candidate, {}},
        {"our link to another server", u"{SERVER}S2", kOther, true, false, {}, Outcome::KeyChanged, {}},
        {"our link to the pinned server", u"{server}S1", kServer, true, false, {}, Outcome::Admitted, {}},
        {"our own key naming a server", u"{server}S3", kAgent, false, false, {}, Outcome::Candidate, {}},
        {"the pipe name from a stranger", u"ORVANE_HVK_PIPE_MSG", kOther, false, false, {}, Outcome::Refused, {}},
        {"the pipe name, our own key", u"ORVANE_HVK_PIPE_MSG", kAgent, false, false, {}, Outcome::Admitted, {}},
        // Agents keep no one-connection rule: that is the server's.
        {"another agent twice", u"FFEE", kOther, false, false, {{3, kServer}}, Outcome::Admitted, {}},
    };
    for (const Case& c : pinned) {
        Check(a, c);
    }
    EXPECT_EQ(a.StateOf(u"{server}S7", kServer), PEERKEY_PINNED);
}

TEST(MsgCenterAdmission, ThePipeProgramTalksOnlyToItsOwnKey)
{
    PeerAdmission a;
    // The role is Agent as before; what differs is that the centre's own name is the pipe name.
    // The server row below would be a candidate for an ordinary agent and is refused here.
    a.Configure(CenterRole::Agent, u"ORVANE_HVK_PIPE_MSG", kAgent);
    Check(a, {"its agent", kAgentId, kAgent, true, false, {}, Outcome::Admitted, {}});
    Check(a, {"another agent", kAgentId, kOther, true, false, {}, Outcome::Refused, {}});
    Check(a, {"a server", u"{server}S1", kOther, false, false, {}, Outcome::Refused, {}});
}

TEST(MsgCenterAdmission, AConsoleMayPinItsServer)
{
    // For a console the pin is optional: any server key passes until one is set, and from then on
    // a different key on its own link gives KeyChanged.
    PeerAdmission a;
    a.Configure(CenterRole::Console, u"{manager}M1", kOwn);
    Check(a, {"no pin", u"{server}S1", kServer, true, false, {}, Outcome::Admitted, {}});
    a.SetPin(MC_SERVER_PIN_NAME, kServer);
    Check(a, {"the pinned key", u"{server}S1", kServer, true, false, {}, Outcome::Admitted, {}});
    Check(a, {"a changed key", u"{server}S1", kOther, true, false, {}, Outcome::KeyChanged, {}});
}
