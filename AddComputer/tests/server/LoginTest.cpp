// Console logins: the slow-down of a source address that keeps failing (on its own with a
// clock of the test, then through the login handler), and the stored password forms of the
// console account (the older form upgraded by a login, a password change, a wrong name).
#include "ServerFixture.h"

#include <openssl/evp.h>

#include <cstdio>
#include <vector>

#include "ConsolePassword.h"
#include "KstString.h"
#include "hvktest/Environment.h"
#include "interfaces/IHvkDB.h"

namespace {

using Clock = CLoginThrottle::Clock;
using std::chrono::milliseconds;

// A throttle on a clock the test moves.
struct ThrottleRig {
    explicit ThrottleRig(CLoginThrottle::Schedule schedule = {}) : throttle(schedule)
    {
        throttle.SetClock([this] { return now; });
        throttle.SetAnswerDelay([this](uint32_t ms) { delays.push_back(ms); });
    }
    // One login of source whose check gives result (when it is checked); how long its
    // answer waits, and whether it was checked.
    long long Attempt(const std::string& source, RESULT64 result, bool* checked = nullptr)
    {
        CLoginThrottle::Ticket ticket = throttle.Admit(source);
        if (checked)
            *checked = ticket.check;
        throttle.Finish(ticket, result);
        return std::chrono::duration_cast<milliseconds>(ticket.answerAt - now).count();
    }

    Clock::time_point now = Clock::now();
    std::vector<uint32_t> delays;
    CLoginThrottle throttle;
};

constexpr RESULT64 kWrong = 0x249001c;

TEST(LoginThrottle, ALoopOfWrongLoginsIsAnsweredOnAGrowingSchedule)
{
    ThrottleRig rig;
    // A client that tries again as soon as each answer arrives.
    std::vector<long long> waits;
    Clock::time_point fifth;
    for (int i = 1; i <= 14; ++i) {
        bool checked = false;
        const long long wait = rig.Attempt("127.0.0.5", kWrong, &checked);
        EXPECT_TRUE(checked) << "a lone client's every login is checked, " << i;
        waits.push_back(wait);
        rig.now += milliseconds(wait);
        if (i == 5)
            fifth = rig.now;
    }
    EXPECT_EQ(waits, (std::vector<long long>{0, 0, 0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000,
                                             30000, 30000}));
    // Answers within the first minute after the fifth failure.
    int answers = 0;
    Clock::time_point at = fifth;
    for (size_t i = 5; i < waits.size(); ++i) {
        at += milliseconds(waits[i]);
        answers += at - fifth <= std::chrono::minutes(1);
    }
    EXPECT_LE(answers, 10);
}

TEST(LoginThrottle, OneCheckAtATimeOnceThrottledAndASuccessResets)
{
    ThrottleRig rig;
    // Seven logins at once from a new address: five are checked, the others are not.
    std::vector<CLoginThrottle::Ticket> burst;
    for (int i = 0; i < 7; ++i)
        burst.push_back(rig.throttle.Admit("127.0.0.6"));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(burst[i].check, i < 5) << i;
        EXPECT_EQ(burst[i].answerAt > rig.now, i >= 5) << i;
    }
    for (auto& t : burst)
        rig.throttle.Finish(t, kWrong);

    // Throttled: one is checked (answered at its slot); one beside it is refused unchecked
    // and answered no sooner.
    CLoginThrottle::Ticket first = rig.throttle.Admit("127.0.0.6");
    CLoginThrottle::Ticket beside = rig.throttle.Admit("127.0.0.6");
    EXPECT_TRUE(first.check);
    EXPECT_FALSE(beside.check);
    EXPECT_EQ(beside.waitSeconds, 1u) << "the wait it is told";
    EXPECT_GE(beside.answerAt, first.answerAt);
    EXPECT_EQ(first.answerAt - rig.now, milliseconds(1000));
    rig.throttle.DelayAnswer(first);
    EXPECT_EQ(rig.delays, std::vector<uint32_t>{1000});
    rig.throttle.Finish(beside, kWrong);  // a refused login changes nothing

    // Another address is not affected.
    EXPECT_EQ(rig.Attempt("127.0.0.7", kWrong), 0);

    // Right at its slot: the address starts afresh, its next failures are free again.
    rig.throttle.Finish(first, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rig.Attempt("127.0.0.6", kWrong), 0) << i;
    EXPECT_EQ(rig.Attempt("127.0.0.6", kWrong), 1000);
}

// Answers that leave at once (no timer to hold them) do not buy more checks: a client that
// retries immediately has one password checked per slot all the same.
TEST(LoginThrottle, ImmediateRetriesGetOneCheckPerSlot)
{
    ThrottleRig rig;
    for (int i = 0; i < 5; ++i)
        rig.Attempt("127.0.0.10", kWrong);
    const int slots[] = {0, 1000, 2000, 4000};
    for (int step : slots) {
        rig.now += milliseconds(step);
        int checks = 0;
        for (int i = 0; i < 50; ++i) {
            bool checked = false;
            const long long wait = rig.Attempt("127.0.0.10", kWrong, &checked);
            checks += checked;
            EXPECT_GT(wait, 0) << step << "/" << i;
            rig.now += milliseconds(step / 100);  // well inside the slot
        }
        rig.now -= milliseconds(50 * (step / 100));
        EXPECT_EQ(checks, 1) << "slot after " << step << " ms";
    }
}

TEST(LoginThrottle, OnlyWrongPasswordsCountAndIdleAddressesAreForgotten)
{
    ThrottleRig rig;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(rig.Attempt("127.0.0.8", 0x23e0075), 0) << "no account row is no guess";
    for (int i = 0; i < 5; ++i)
        rig.Attempt("127.0.0.8", kWrong);
    EXPECT_EQ(rig.Attempt("127.0.0.8", kWrong), 1000);
    rig.now += LOGIN_FORGET_AFTER + std::chrono::seconds(5);
    EXPECT_EQ(rig.Attempt("127.0.0.8", kWrong), 0);
}

TEST(LoginThrottle, TheTableOfAddressesIsBounded)
{
    ThrottleRig rig;
    for (size_t i = 0; i < LOGIN_MAX_SOURCES + 50; ++i) {
        rig.Attempt("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), kWrong);
        rig.now += milliseconds(1);
    }
    EXPECT_EQ(rig.throttle.SourceCount(), LOGIN_MAX_SOURCES);
    // An address without a place that keeps failing shares the slow-down of the others.
    for (int i = 0; i < 5; ++i)
        rig.Attempt("127.0.0.9", kWrong);
    for (size_t i = 0; i < 100; ++i) {
        rig.Attempt("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256), kWrong);
        rig.now += milliseconds(1);
    }
    EXPECT_GT(rig.Attempt("127.0.0.9", kWrong), 0);
    EXPECT_EQ(rig.throttle.SourceCount(), LOGIN_MAX_SOURCES);
}

// A full table: an entry whose only content is one failure gives its place once it has not
// been seen for LOGIN_ONE_FAILURE_KEPT; one with more failures keeps it. The addresses without
// a place have every login checked: a right password answered at once (its address then has a
// place among the proven ones), a wrong one late once they failed as often as one address may.
TEST(LoginThrottle, AFullTableGivesWayToANewAddressOrChecksItInTheSharedEntry)
{
    for (uint32_t failuresEach : {1u, 2u}) {
        ThrottleRig rig;
        for (size_t i = 0; i < LOGIN_MAX_SOURCES; ++i) {
            for (uint32_t k = 0; k < failuresEach; ++k)
                rig.Attempt("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), kWrong);
        }
        rig.now += LOGIN_ONE_FAILURE_KEPT + std::chrono::seconds(1);
        CLoginThrottle::Ticket t = rig.throttle.Admit("192.168.7.1");
        EXPECT_TRUE(t.check);
        EXPECT_EQ(t.place, failuresEach == 1 ? CLoginThrottle::Place::Own : CLoginThrottle::Place::Shared)
            << failuresEach << " failures each";
        rig.throttle.Finish(t, kWrong);
    }

    ThrottleRig rig;
    for (size_t i = 0; i < LOGIN_MAX_SOURCES; ++i) {
        for (uint32_t k = 0; k < LOGIN_FREE_FAILURES + 1; ++k)
            rig.Attempt("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), kWrong);
    }
    std::vector<long long> waits;
    for (int i = 0; i < 7; ++i) {
        bool checked = false;
        waits.push_back(rig.Attempt("10.9.0." + std::to_string(i), kWrong, &checked));
        EXPECT_TRUE(checked) << i;
    }
    EXPECT_EQ(waits, (std::vector<long long>{0, 0, 0, 0, 0, 1000, 2000}));
    bool checked = false;
    EXPECT_EQ(rig.Attempt("10.9.1.1", 0, &checked), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(rig.throttle.Admit("10.9.1.1").place, CLoginThrottle::Place::Proven);
    EXPECT_EQ(rig.throttle.ProvenCount(), 1u);
}

TEST(LoginThrottle, TheScheduleComesFromTheEnvironmentWhenItIsValid)
{
    struct Case {
        const char* value;  // empty: unset
        long long first, longest;
    };
    const Case cases[] = {
        {"", 1000, 30000},    {"100,3000", 100, 3000}, {"50,50", 50, 50},     {"100", 1000, 30000},
        {"0,10", 1000, 30000}, {"20,10", 1000, 30000},  {"10,", 1000, 30000},  {"x,10", 1000, 30000},
        {"-5,10", 1000, 30000},
    };
    for (const Case& c : cases) {
        hvktest::EnvironmentScope scope(LOGIN_WAIT_VARIABLE, c.value);
        const CLoginThrottle::Schedule s = CLoginThrottle::ScheduleFromEnvironment();
        EXPECT_EQ(s.first.count(), c.first) << c.value;
        EXPECT_EQ(s.longest.count(), c.longest) << c.value;
    }
}

class LoginTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        CLoginThrottle& throttle = m_server->LoginThrottle();
        throttle.SetClock([this] { return m_now; });
        throttle.SetAnswerDelay([this](uint32_t ms) { m_delays.push_back(ms); });
    }
    RESULT64 Login(uint64_t connection, const std::string& user, const std::u16string& password)
    {
        JsonValue request = JsonValue::object();
        request["user"] = user;
        request["password"] = JsonFromWide(password);
        request["consoleId"] = "C";
        return ErrorCode(Call(connection, 19, request));
    }
    std::string StoredPassword()
    {
        CQueryVector<CDBItem_1<std::string>> rows;
        CDBAccess access;
        EXPECT_EQ(access.Query(u"select password from UIUser", &rows), 0u);
        return rows.size() == 1 ? rows[0]->m_v1 : std::string("(rows: ") + std::to_string(rows.size()) + ")";
    }
    void StoreOlderForm(const std::u16string& password)
    {
        const std::string input = "admin" + std::string(HVKDB_LOGIN_SALT) + Utf16ToUtf8(password);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        ASSERT_EQ(EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr), 1);
        std::string hex;
        char two[3];
        for (unsigned int i = 0; i < length; ++i) {
            std::snprintf(two, sizeof two, "%02x", digest[i]);
            hex += two;
        }
        CDBAccess access;
        ASSERT_EQ(access.Exec(u"update UIUser set password = ? where ID = 1", false, {DbValue(Utf8ToUtf16(hex))}), 0u);
        ASSERT_EQ(StoredPassword(), hex);
    }

    Clock::time_point m_now = Clock::now();
    std::vector<uint32_t> m_delays;
};

TEST_F(LoginTest, WrongLoginsFromOneAddressWaitAndTheRightOneIsAcceptedAtItsSlot)
{
    m_center->SetAddress(1, u"127.0.0.5");
    m_center->SetAddress(2, u"127.0.0.6");
    Connect(1, u"{manager}SLOW");
    Connect(2, u"{manager}OTHER");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Login(1, "admin", u"guess"), kWrong) << i;
    EXPECT_TRUE(m_delays.empty());
    EXPECT_EQ(Login(1, "admin", u"guess"), kWrong);
    EXPECT_EQ(m_delays, std::vector<uint32_t>{1000});

    // The other address logs in at once.
    EXPECT_EQ(Login(2, "admin", DefaultPassword()), 0u);
    EXPECT_EQ(m_delays.size(), 1u);

    // Once the wait has passed, the right password is accepted (answered at the next slot)
    // and the address starts afresh.
    m_now += milliseconds(1000);
    EXPECT_EQ(Login(1, "admin", DefaultPassword()), 0u);
    EXPECT_EQ(CheckConsoleLogin(1), 0u);
    EXPECT_EQ(m_delays, (std::vector<uint32_t>{1000, 2000}));
    EXPECT_EQ(Login(1, "admin", u"guess"), kWrong);
    EXPECT_EQ(m_delays.size(), 2u);
}

// A login beside the one checked in its address's slot is refused unchecked: it is answered
// as throttled, with the wait, never as a wrong password, even with the right one.
TEST_F(LoginTest, ALoginRefusedUncheckedIsAnsweredAsThrottledWithItsWait)
{
    m_center->SetAddress(1, u"127.0.0.5");
    Connect(1, u"{manager}SLOW");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Login(1, "admin", u"guess"), kWrong) << i;
    const RESULT64 refused = Login(1, "admin", DefaultPassword());
    EXPECT_EQ(refused, LoginThrottledResult(2)) << std::hex << refused;
    EXPECT_EQ(ResultKind(refused), KIND_LOGIN_THROTTLED);
    EXPECT_EQ(ResultPlace(refused), 2u) << "the wait after six failures";
    EXPECT_NE(CheckConsoleLogin(1), 0u);
}

TEST_F(LoginTest, TheDefaultRowIsInTheCurrentFormAndAWrongNameFails)
{
    const std::string stored = StoredPassword();
    EXPECT_EQ(stored.rfind("pbkdf2-sha256:100000:", 0), 0u) << stored;
    Connect(1, u"{manager}C1");
    EXPECT_EQ(Login(1, "root", DefaultPassword()), kWrong);
    EXPECT_EQ(Login(1, "Admin", DefaultPassword()), kWrong);
    EXPECT_NE(CheckConsoleLogin(1), 0u);
    EXPECT_EQ(Login(1, "admin", DefaultPassword()), 0u);
    EXPECT_EQ(StoredPassword(), stored) << "a current form is not written again";
}

TEST_F(LoginTest, ARowInTheOlderFormLogsInAndIsStoredInTheCurrentForm)
{
    StoreOlderForm(DefaultPassword());
    const std::string older = StoredPassword();
    Connect(1, u"{manager}C1");
    EXPECT_EQ(Login(1, "root", DefaultPassword()), kWrong);
    EXPECT_EQ(Login(1, "admin", u"guess"), kWrong);
    EXPECT_EQ(StoredPassword(), older) << "failed logins leave the row alone";

    EXPECT_EQ(Login(1, "admin", DefaultPassword()), 0u);
    const std::string current = StoredPassword();
    EXPECT_EQ(current.rfind("pbkdf2-sha256:", 0), 0u) << current;
    EXPECT_EQ(hvkpass::CheckConsolePassword(current, u"admin", u"admin", DefaultPassword()),
              hvkpass::ConsoleCheck::Match);
    Connect(2, u"{manager}C2");
    EXPECT_EQ(Login(2, "admin", DefaultPassword()), 0u);
    EXPECT_EQ(Login(2, "root", DefaultPassword()), kWrong);
}

TEST_F(LoginTest, APasswordChangeFromTheOlderFormStoresTheCurrentForm)
{
    StoreOlderForm(DefaultPassword());
    EXPECT_EQ(m_db->ChangePassword(u"guess", u"Next#2"), 0x262001cu);
    ASSERT_EQ(m_db->ChangePassword(DefaultPassword(), u"Next#2"), 0u);
    const std::string stored = StoredPassword();
    EXPECT_EQ(hvkpass::CheckConsolePassword(stored, u"admin", u"admin", u"Next#2"), hvkpass::ConsoleCheck::Match)
        << stored;
    EXPECT_EQ(m_db->CheckLogin(u"admin", DefaultPassword()), kWrong);
    EXPECT_EQ(m_db->CheckLogin(u"admin", u"Next#2"), 0u);
}

// A password is stored only when a login can carry it: 127 characters (as the console's
// window) are taken; longer ones are refused with their code, the stored one unchanged.
TEST_F(LoginTest, ANewPasswordLongerThanALoginTakesIsRefusedAndTheOldOneStillLogsIn)
{
    struct Row {
        size_t units;
        RESULT64 code;
    };
    m_center->SetAddress(1, u"127.0.0.7");
    Connect(1, u"{manager}C1");
    ASSERT_EQ(Login(1, "admin", DefaultPassword()), 0u);
    std::u16string current = DefaultPassword();
    for (const Row& row : {Row{128, DB_E_CHANGEPW_TOO_LONG}, Row{2100, DB_E_CHANGEPW_TOO_LONG}, Row{127, 0}}) {
        SCOPED_TRACE(row.units);
        std::u16string next;
        for (size_t i = 0; i < row.units; ++i)
            next += static_cast<char16_t>(i % 3 == 0 ? u'\u00e9' : u'a' + i % 26);
        JsonValue request = JsonValue::object();
        request["OldPassword"] = JsonFromWide(current);
        request["NewPassword"] = JsonFromWide(next);
        EXPECT_EQ(ErrorCode(Call(1, 20, request)), row.code);
        const std::string stored = StoredPassword();
        if (row.code == 0) {
            EXPECT_EQ(Login(1, "admin", next), 0u) << "the new password logs in";
            EXPECT_EQ(Login(1, "admin", current), kWrong);
            current = next;
        } else {
            EXPECT_EQ(Login(1, "admin", current), 0u) << "the old password still logs in";
            EXPECT_EQ(hvkpass::CheckConsolePassword(stored, u"admin", u"admin", next), hvkpass::ConsoleCheck::Mismatch);
        }
    }
}

}  // namespace
