// What the agent makes of its peers' answers: the backup program's answer to the version
// query (tried twelve times, a pause after each failure) as the registration meets it, and
// the server's answer to a check-in.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "ClientFixture.h"
#include "common/NodeMsg.h"

using namespace clienttest;

namespace {

constexpr uint64_t kServerLink = 9;

// Replaces the fixture's answer function with one that numbers the backup queries, so a test can
// decide the result of each try. The counter has its own lock, so it stays right whichever thread
// the agent sends from.
class RepliesTest : public ClientTest {
protected:
    // The backup program answers try n (from 1) as backup says; the server answers the
    // registration with m_registerAnswer and a check-in with the text checkIn.
    void Answer(std::function<RESULT64(int, std::u16string&)> backup, const std::u16string& checkIn = u"")
    {
        // backup and checkIn are captured by value because the function outlives this call; the
        // centre keeps it until the next Answer.
        m_centre->SetAnswer([this, backup, checkIn](const SentMessage& sent, std::u16string& reply) -> RESULT64 {
            if (sent.module == 6 && sent.type == 21) {
                int n = 0;
                {
                    // The lock covers only the counting. backup then runs unlocked with its own
                    // copy of the number.
                    std::lock_guard<std::mutex> lock(m_lock);
                    n = ++m_tries;
                }
                return backup(n, reply);
            }
            if (sent.module == 5 && sent.type == NODEMSG_CLIENT_ADD_HOSTS) {
                reply = JsonDump(m_registerAnswer);
                return 0;
            }
            if (sent.module == 5 && sent.type == NODEMSG_CHECK_AUTH) {
                reply = checkIn;
                return 0;
            }
            return MakeResult(__LINE__, KIND_MC_NO_PEER);
        });
    }
    std::u16string BackupAnswer() const { return JsonDump(m_backupAnswer); }
    int Tries()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_tries;
    }
    void ResetTries()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tries = 0;
    }
    // The fallback 0xdeadbeef keeps a reply object without an ErrorCode from passing as success,
    // which is 0.
    RESULT64 Join()
    {
        return Call(kServerLink, 7, JoinRequest()).value("ErrorCode", uint64_t{0xdeadbeef});
    }

    std::mutex m_lock;
    int m_tries = 0;
};

// FastTimings allows only two tries, so the default count is put back and the pause cut to 1 ms,
// which keeps the retries short. Each case then counts the queries that one join causes.
TEST_F(RepliesTest, TheBackupProgramIsAskedTwelveTimesBeforeARegistrationFails)
{
    ClientTimings timings = FastTimings();
    timings.backupTries = ClientTimings{}.backupTries;  // the product's count
    timings.backupPauseMs = 1;
    ASSERT_EQ(timings.backupTries, 12);
    MakeAgent(timings);
    ConnectServer(kServerLink);
    m_centre->SetAddress(kServerLink, u"127.0.0.32");

    const std::u16string answer = BackupAnswer();
    // An answer that arrives but cannot be used, being no JSON or lacking the hardware id, is
    // retried just like no answer. The join then fails with the code of the step that failed.
    struct Case {
        const char* what;
        std::function<RESULT64(int, std::u16string&)> backup;
        RESULT64 expected;
        int tries;
    } cases[] = {
        {"no such peer, every time", [](int, std::u16string&) { return MakeResult(__LINE__, KIND_MC_NO_PEER); },
         0x1cf007b, 12},
        {"an answer that is no JSON", [](int, std::u16string& r) { r = u"KV 13.1"; return RESULT64{0}; },
         0x1d30002, 12},
        {"an answer without the hardware id",
         [](int, std::u16string& r) { r = u"{\"KVReleaseVersion\":3,\"KVVersion\":\"13.1\"}"; return RESULT64{0}; },
         0x1d70002, 12},
        {"the twelfth try answers",
         [answer](int n, std::u16string& r) {
             // Tries 1 to 11 fail and the twelfth succeeds, so the last try still counts: an agent
             // that stopped after 11 would return an error here.
             if (n < 12)
                 return MakeResult(__LINE__, KIND_MC_NO_PEER);
             r = answer;
             return RESULT64{0};
         },
         0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case shares one agent and one counter, so the count starts again from 0 for each.
        ResetTries();
        m_centre->Clear();
        Answer(c.backup);
        EXPECT_EQ(Join(), c.expected);
        EXPECT_EQ(Tries(), c.tries);
        EXPECT_EQ(m_centre->CountSent(5, NODEMSG_CLIENT_ADD_HOSTS), c.expected == 0 ? 1u : 0u)
            << "the registration goes out only with the program's version";
    }
}

// A join first gives the agent a binding with status 0. Each unusable check-in reply must then
// return its own error, announce the loss locally and leave that binding as it was.
TEST_F(RepliesTest, CheckInRepliesWithoutTheAccountFailAndKeepTheBinding)
{
    MakeAgent(FastTimings());
    ConnectServer(kServerLink);
    m_centre->SetAddress(kServerLink, u"127.0.0.32");
    const std::u16string answer = BackupAnswer();
    // Holds its own copy of the good backup answer, so the version query keeps succeeding and a
    // failure can come only from the check-in reply.
    auto backup = [answer](int, std::u16string& r) {
        r = answer;
        return RESULT64{0};
    };
    Answer(backup);
    ASSERT_EQ(Join(), 0u);
    ASSERT_EQ(m_agent->Status(), 0);

    // A field of the wrong type counts as missing: UserKey as the number 7 gives the same code as
    // no UserKey. A refusal by the server is handed on unchanged, so 34013301 comes back as it was
    // sent.
    struct Case {
        const char* what;
        const char16_t* reply;
        RESULT64 expected;
    } cases[] = {
        {"no UserKey", u"{\"ErrorCode\":0,\"netstate\":0,\"UserName\":\"tester\"}", 0x4a20002},
        {"no UserName", u"{\"ErrorCode\":0,\"netstate\":0,\"UserKey\":\"Right-Pass1\"}", 0x4a10002},
        {"no netstate", u"{\"ErrorCode\":0,\"UserName\":\"tester\",\"UserKey\":\"Right-Pass1\"}", 0x4a00002},
        {"a UserKey that is no text", u"{\"ErrorCode\":0,\"netstate\":0,\"UserName\":\"tester\",\"UserKey\":7}",
         0x4a20002},
        {"the server refuses", u"{\"ErrorCode\":34013301}", 34013301},
        {"no JSON", u"ErrorCode 0", 0x49c0002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(backup, c.reply);
        // Both counts grow from case to case, so they are noted here and compared by difference.
        // The host state count is compared with 0 instead, because no such post is expected at any
        // point in this test.
        const size_t lost = m_centre->CountPosts(LOCAL_NOTICE_MODULE, NODE_NOTICE_SERVER_LOST);
        const size_t sent = m_centre->CountSent(5, NODEMSG_CHECK_AUTH);
        EXPECT_EQ(m_agent->CheckAuthSimple(), c.expected);
        EXPECT_EQ(m_centre->CountPosts(LOCAL_NOTICE_MODULE, NODE_NOTICE_SERVER_LOST), lost + 1)
            << "the local modules hear that the server is lost although it answered";
        EXPECT_EQ(m_centre->CountPosts(5, NODEMSG_HOST_STATE), 0u) << "nothing is reported";
        EXPECT_EQ(m_agent->Status(), 0) << "the binding stays";
        // The second call shows that a failure does not block the next check-in. Each call sends
        // one message, hence sent + 2 below.
        EXPECT_EQ(m_agent->CheckAuthSimple(), c.expected);
        EXPECT_EQ(m_centre->CountSent(5, NODEMSG_CHECK_AUTH), sent + 2) << "the next check-in tries again";
    }

    // The full check-in reads its answer the same way.
    Answer(backup, cases[0].reply);
    // The release, version and hardware id passed here are the same values as in m_backupAnswer.
    // The reply is that of the first case, without UserKey, so the same code 0x4a20002 is
    // expected.
    int32_t release = 3, netstate = -1;
    std::u16string user, password;
    EXPECT_EQ(m_agent->CheckAuth(u"13.1", &release, u"HD-UNIT", &netstate, user, password, true), 0x4a20002u);
    JsonValue full;
    // The check-in is the last message sent, so nothing else may be sent before this line. Its
    // GetIp flag shows which form of check-in went out.
    ASSERT_TRUE(JsonParse(full, m_centre->Sent().back().text));
    EXPECT_TRUE(full.value("GetIp", false)) << "it was the full check-in";
}

}  // namespace
