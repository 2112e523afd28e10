// The agent's handler of module 5: who may send, the join and its registration, the
// account check.
#include <gtest/gtest.h>

#include "ClientFixture.h"

using namespace clienttest;

namespace {
// The fake centre records a send on a connection as "#" and the number, so this link shows up as
// "#7".
constexpr uint64_t kServerLink = 7;
constexpr uint64_t kOtherLink = 9;
}  // namespace

// Binds the computer over link 7 first, so that a stranger's call has a binding to damage. The
// forget comes last because it removes the address, the pin and the status that the loop compares
// against.
TEST_F(ClientTest, OnlyThePinnedServerMayForgetOrProbe)
{
    MakeAgent(FastTimings());
    ConnectServer(kServerLink);
    m_centre->SetAddress(kServerLink, u"127.0.0.32");
    // The default of 1 makes a reply without an "ErrorCode" fail the check for 0; where a refusal
    // is expected, a default of 0 does the same.
    ASSERT_EQ(Call(kServerLink, 7, JoinRequest()).value("ErrorCode", uint64_t{1}), 0u);
    ASSERT_EQ(PinFileKey(), kKeyA);
    JsonValue probe = JsonValue::object();
    probe["UserName"] = kAccount;
    probe["Password"] = kPassword;

    // Who may not: the backup program holding this computer's own key, a "{server}" peer
    // with another key (as a candidate and as a link the centre admitted unpinned), a
    // peer with the server's name but another key, and a connection the centre does not know.
    const struct {
        uint64_t connection;
        const char16_t* name;
        std::string key;
        // PEERCONN_ bits; 0 is a link that is neither a candidate nor one this computer opened.
        uint32_t flags;
    } strangers[] = {
        {21, u"ORVANE_HVK_PIPE_MSG", m_centre->localKey, PEERCONN_OUTGOING},
        {22, u"{server}UNITSERVER", kKeyB, PEERCONN_CANDIDATE},
        {23, u"{server}OTHER", kKeyB, PEERCONN_OUTGOING},
        {24, u"{server}UNITSERVER", kKeyC, 0},
        {25, u"{server}LOCAL", m_centre->localKey, 0},
        {0, u"", "", 0},
    };
    for (const auto& c : strangers) {
        if (c.connection != 0) {
            // Connection 0 stays out of the centre's table, so asking for its key fails instead of
            // giving a state.
            m_centre->AddPeer(c.connection, c.name, c.key, c.flags);
        }
        EXPECT_EQ(Call(c.connection, 30, probe).value("ErrorCode", uint64_t{0}), 0x3ea0005u) << c.connection;
        // An accepted forget gives null as well, so this proves little alone: the ini, the pins
        // and the status below show that the forget was refused.
        EXPECT_TRUE(Call(c.connection, 26, JsonValue::object()).is_null()) << c.connection;
        // Link 22 is left out because a candidate may join with another key: a join that passed
        // would move the pin to key B and spoil the later rows.
        if ((c.flags & PEERCONN_CANDIDATE) == 0) {
            JsonValue reply = Call(c.connection, 7, JoinRequest());
            EXPECT_EQ(reply.value("ErrorCode", uint64_t{0}), 0x3ea0005u) << "only a candidate may join";
            // A refused sender is not told the host id, while a permitted sender whose join is
            // faulty still gets it.
            EXPECT_FALSE(reply.contains("id"));
        }
        // The binding is kept in the ini, the pin file, the centre's pin and the status. Reading
        // them after each stranger shows a partial forget at the row that caused it.
        EXPECT_EQ(Ini(u"Server", u"ip"), "127.0.0.32") << c.connection << " unbound the computer";
        EXPECT_EQ(PinFileKey(), kKeyA) << c.connection;
        EXPECT_EQ(m_centre->ServerPin(), kKeyA) << c.connection;
        EXPECT_EQ(m_agent->Status(), 0) << c.connection;
    }
    // Other types are not this handler's: nothing written.
    EXPECT_TRUE(Call(kServerLink, 18, JsonValue::object()).is_null());

    // The pinned server may.
    EXPECT_EQ(Call(kServerLink, 30, probe).value("ErrorCode", uint64_t{1}), 0u);
    // The probe above has to come before this call, which removes the pin that the probe relies
    // on.
    Call(kServerLink, 26, JsonValue::object());
    EXPECT_EQ(Ini(u"Server", u"ip"), "<none>");
    EXPECT_EQ(PinFileKey(), "<none>");
    EXPECT_EQ(m_centre->ServerPin(), "") << "the centre forgets the key too";
    EXPECT_EQ(m_agent->Status(), -1);
}

// Drops one field at a time from a whole request, so that each code can be tied to the field that
// is missing.
TEST_F(ClientTest, JoinRefusesIncompleteRequestsAndStillAnswersItsId)
{
    MakeAgent(FastTimings());
    ConnectServer(kServerLink);
    const struct {
        const char* drop;
        uint64_t code;
    } cases[] = {
        {"ip", 0x1a0002}, {"user", 0x1c0002}, {"password", 0x1d0002}, {"serverPort", 0x1e0002},
        {"serverName", 0x1f0002}, {"serverID", 0x200002},
    };
    for (const auto& c : cases) {
        JsonValue request = JoinRequest();
        request.erase(c.drop);
        // The same link serves for all the cases, so a join refused for its fields must leave the
        // connection able to send another.
        JsonValue reply = Call(kServerLink, 7, request);
        EXPECT_EQ(reply.value("ErrorCode", uint64_t{0}), c.code) << c.drop;
        EXPECT_EQ(reply.value("id", std::string()), N(m_centre->hostId)) << c.drop;
    }
    JsonValue badPort = JoinRequest();
    badPort["serverPort"] = "4700";
    EXPECT_EQ(Call(kServerLink, 7, badPort).value("ErrorCode", uint64_t{0}), 0x1e0002u) << "a port is a number";
    // Port numbers end at 65535; cut to 16 bits without a check, 70000 would pass as port 4464.
    badPort["serverPort"] = 70000;
    EXPECT_EQ(Call(kServerLink, 7, badPort).value("ErrorCode", uint64_t{0}), 0x1e0002u) << "and a port";
    JsonValue reply = CallText(kServerLink, 7, u"not json");
    EXPECT_EQ(reply.value("ErrorCode", uint64_t{0}), 0x140002u);
    EXPECT_EQ(reply.value("id", std::string()), N(m_centre->hostId));
    // None of the nine refused joins got as far as type 8, the registration.
    EXPECT_EQ(m_centre->CountSent(5, 8), 0u);
    EXPECT_EQ(Ini(u"Server", u"ip"), "<none>");
    EXPECT_EQ(m_agent->Status(), -1);
}

TEST_F(ClientTest, JoinRegistersThisComputerAndKeepsTheBinding)
{
    MakeAgent(FastTimings());
    ConnectServer(kServerLink);
    m_centre->SetAddress(kServerLink, u"127.0.0.32");
    JsonValue reply = Call(kServerLink, 7, JoinRequest());
    EXPECT_EQ(reply.value("ErrorCode", uint64_t{1}), 0u);
    EXPECT_EQ(reply.value("id", std::string()), N(m_centre->hostId));

    // A copy held in a variable, because the pointer taken below points into it and would dangle
    // if Sent() were walked as a temporary.
    std::vector<SentMessage> sent = m_centre->Sent();
    const SentMessage* registration = nullptr;
    for (const auto& s : sent) {
        // The join queries the backup program too, so the registration is found by its module and
        // type and not by its position.
        if (s.module == 5 && s.type == 8) {
            registration = &s;
        }
    }
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(N(registration->peer), "#7") << "sent on the join's own connection";
    JsonValue doc;
    ASSERT_TRUE(JsonParse(doc, registration->text));
    EXPECT_EQ(doc.value("HOSTID", std::string()), N(m_centre->hostId));
    // Two addresses are in play: this one comes out of the request, while the server's address in
    // the ini is that of the connection.
    EXPECT_EQ(doc.value("IP", std::string()), "10.1.2.3") << "the address as the server sent it";
    EXPECT_EQ(doc.value("ComputerName", std::string()), "UNITPC");
    EXPECT_EQ(doc.value("OSVersion", 0), 6);
    EXPECT_EQ(doc.value("mac", std::string()), "02-00-00-00-00-31");
    EXPECT_EQ(doc.value("KVRV", 0), 3);
    EXPECT_EQ(doc.value("KVVersion", std::string()), "13.1");
    EXPECT_EQ(doc.value("KVHDID", std::string()), "HD-UNIT");
    // The default of -5 keeps a missing state from passing as 0.
    EXPECT_EQ(doc.value("state", -5), 0);
    EXPECT_EQ(doc.value("UserName", std::string()), kAccount);
    EXPECT_EQ(doc.value("UserKey", std::string()), kPassword);
    // Memory and processors depend on the machine that runs the test, so only their form is
    // checked.
    const std::string memory = doc.value("MemorySize", std::string());
    ASSERT_FALSE(memory.empty());
    EXPECT_EQ(memory.back(), 'G');
    EXPECT_TRUE(doc.contains("CPUs") && doc["CPUs"].is_object() && !doc["CPUs"].empty());

    EXPECT_EQ(Ini(u"Server", u"ip"), "127.0.0.32") << "the server's address comes from the connection";
    EXPECT_EQ(Ini(u"Server", u"serverPort"), "45700");
    EXPECT_EQ(Ini(u"Server", u"status"), "0");
    EXPECT_EQ(Ini(u"Client", u"user"), kAccount);
    // The user's name is kept in the ini but the password must not be.
    EXPECT_EQ(Ini(u"Client", u"password"), "<none>");
    EXPECT_EQ(m_agent->Status(), 0);

    // A second join while bound keeps the status and overwrites the server's address; the
    // address comes from the server's name when the connection gives none.
    JsonValue again = JoinRequest();
    // 45701 differs from the first join's 45700, so the ini shows which join wrote last.
    again["serverPort"] = 45701;
    EXPECT_EQ(Call(8, 7, again).value("ErrorCode", uint64_t{1}), 0x3ea0005u) << "8 is no server link";
    // No address is set for link 8, so QueryIPByConn fails and the name after "{server}" has to
    // supply it.
    ConnectServer(8, u"{server}UNITSERVER");
    EXPECT_EQ(Call(8, 7, again).value("ErrorCode", uint64_t{1}), 0u);
    EXPECT_EQ(Ini(u"Server", u"ip"), "127.0.0.32") << "UNITSERVER resolves through the names table";
    EXPECT_EQ(Ini(u"Server", u"serverPort"), "45701");
}

// Fails a join in three ways after a good one: at the logon check, at the server's answer and at
// the backup query.
TEST_F(ClientTest, FailedRegistrationUnbindsWithoutTouchingTheFile)
{
    MakeAgent(FastTimings());
    ConnectServer(kServerLink);
    m_centre->SetAddress(kServerLink, u"127.0.0.32");
    ASSERT_EQ(Call(kServerLink, 7, JoinRequest()).value("ErrorCode", uint64_t{1}), 0u);
    ASSERT_EQ(m_agent->Status(), 0);
    const std::string before = Ini(u"Server", u"serverPort");

    // The computer's logon check refuses the account.
    JsonValue reply = Call(kServerLink, 7, JoinRequest("wrong"));
    EXPECT_EQ(reply.value("ErrorCode", uint64_t{0}), 0x17f001cu);
    // A failed join from the pinned server unbinds; the same failure from a candidate with another
    // key leaves the binding alone.
    EXPECT_EQ(m_agent->Status(), -1);
    // The server refuses the registration: its code is the join's.
    m_registerAnswer["ErrorCode"] = 0x1c5008b;
    JsonValue refused = JoinRequest();
    // A port of its own: if a failed join wrote the file, 45777 would show, where 45700 would hide
    // the write.
    refused["serverPort"] = 45777;
    EXPECT_EQ(Call(kServerLink, 7, refused).value("ErrorCode", uint64_t{0}), 0x1c5008bu);
    // No backup program: the query fails and so does the join.
    m_registerAnswer["ErrorCode"] = 0;
    // The server's answer is back at 0, so the code below can only come from the missing backup
    // program.
    m_backupAnswer = JsonValue();
    EXPECT_EQ(Call(kServerLink, 7, refused).value("ErrorCode", uint64_t{0}), 0x1cf007bu);
    EXPECT_EQ(Ini(u"Server", u"serverPort"), before) << "no failed join writes the file";
    EXPECT_EQ(m_agent->Status(), -1);
}

// No join is needed first: a connected server link is enough for message 30.
TEST_F(ClientTest, AccountCheckSplitsUserAndDomain)
{
    MakeAgent(FastTimings());
    ConnectServer(kServerLink);
    const struct {
        // The forms are "user@domain" and "domain/user". Both marks together, one mark twice or an
        // empty user part is refused as malformed before it counts as a wrong password.
        const char* user;
        const char* password;
        uint64_t code;  // exact, or a kind below 0x4000
    } cases[] = {
        {"tester", kPassword, 0},
        {"tester@UNITGROUP", kPassword, 0},
        {"UNITPC/tester", kPassword, 0},
        {"tester", "wrong", KIND_PASSWORD_MISMATCH},
        {"tester@OTHERDOMAIN", kPassword, KIND_PASSWORD_MISMATCH},
        {"a@b/c", kPassword, 0x2010002},
        {"a@b@c", kPassword, 0x2010002},
        {"@UNITGROUP", kPassword, 0x2010002},
        {"UNITGROUP\\tester", kPassword, KIND_PASSWORD_MISMATCH},  // one part: a user of that name
    };
    for (const auto& c : cases) {
        JsonValue request = JsonValue::object();
        request["HostId"] = N(m_centre->hostId);
        request["UserName"] = c.user;
        request["Password"] = c.password;
        // 0 is success here, so a reply without a code must default to something else.
        const uint64_t code = Call(kServerLink, 30, request).value("ErrorCode", uint64_t{0xdead});
        // KIND_ rows compare the kind alone, so the place in the code may change; 0x2010002 lies
        // above 0x4000 and is compared whole.
        if (c.code < 0x4000) {
            EXPECT_EQ(ResultKind(code), c.code) << c.user;
        } else {
            EXPECT_EQ(code, c.code) << c.user;
        }
    }
    // Each request lacks one of the two fields and gets that field's own code. "HostId" is absent
    // as well, which the probes of the first test show to be allowed.
    JsonValue request = JsonValue::object();
    request["Password"] = kPassword;
    EXPECT_EQ(Call(kServerLink, 30, request).value("ErrorCode", uint64_t{0}), 0x880002u);
    request = JsonValue::object();
    request["UserName"] = kAccount;
    EXPECT_EQ(Call(kServerLink, 30, request).value("ErrorCode", uint64_t{0}), 0x890002u);
}
