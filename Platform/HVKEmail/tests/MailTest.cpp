/*
 * Drives the mail module through its exported factory against an SMTP peer on a loopback address,
 * and checks what reached the server as well as what the calls returned. Connect checks the
 * account on connections of its own and SendMail then opens another, which is where the expected
 * connection counts come from. Two test authorities are made once for the suite, so that a peer
 * can present a certificate of one while the module is told to trust the other. When the tests are
 * over, the files in the data folder are searched for the passwords.
 */
#include "MailMessage.h"
#include "SmtpPeer.h"
#include "TestCertificates.h"
#include "interfaces/IHVKEmail.h"
#include "interfaces/IMsgCenter.h"

#include "ModuleBinding.h"
#include "hvktest/DataRootEnvironment.h"
#include "hvktest/Environment.h"
#include "hvktest/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kAddress = "127.0.9.10";
// The default argument of Mail::Connect repeats this text as UTF-16; the two must stay equal, or
// logins fail and the log search looks for the wrong word.
constexpr const char* kPassword = "Pa55-word-never-logged";

// Globals of one file are initialised in order of definition, so this environment is registered
// before g_logCheck and torn down after it. Swapping the two would remove the logs before they are
// searched. GoogleTest owns both objects, so nothing here deletes them.
auto* const g_data = static_cast<hvktest::DataRootEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new hvktest::DataRootEnvironment("hvk-email-")));

// After every mail and FTP test of the binary (environments end in reverse order, so this
// runs before the data folder goes): no password reached a log line.
class NoSecretInLogs : public ::testing::Environment {
public:
    void TearDown() override {
        const std::string root = g_data->Root();
        // With no folder to search, the check has to fail instead of passing for want of files.
        ASSERT_FALSE(root.empty());
        size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            ++files;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            // The passwords are searched as plain text and in the forms SMTP sends. AUTH PLAIN
            // encodes NUL, account, NUL and password as one string, and AUTH LOGIN encodes the
            // password alone. The length 20 is 1 + 18 + 1; without it the literal would end at its
            // leading NUL.
            for (const std::string& secret :
                 {std::string(kPassword), std::string("ftp-Secret-9"),
                  hvkmail::Base64(std::string("\0admin@example.test\0", 20) + kPassword),
                  hvkmail::Base64(kPassword)}) {
                EXPECT_EQ(text.str().find(secret), std::string::npos) << entry.path();
            }
        }
        EXPECT_GT(files, 0u);  // the servers' replies were logged
    }
};
auto* const g_logCheck = ::testing::AddGlobalTestEnvironment(new NoSecretInLogs);

struct Mail {
    IHVKEmailImp* imp = static_cast<IHVKEmailImp*>(LoadImp("HVKEmail.dll", "GetImp"));
    ~Mail() {
        if (imp) {
            imp->Release();
        }
    }
    // Passes empty reserved strings and a fixed display name, which the From header is compared
    // with later. imp must not be null.
    RESULT64 Connect(uint16_t port, const char16_t* user, uint32_t ssl,
                     const char16_t* password = u"Pa55-word-never-logged") {
        return imp->Connect(u"127.0.9.10", port, user, password, ssl, u"", u"", u"", u"Kivo Console");
    }
};

// Servers that present the tests' own authority are trusted only by a module built with
// HVK_EMAIL_TEST_CA_HOOK (test.sh builds it so); elsewhere the tests that need it skip.
#ifdef HVK_EMAIL_TEST_CA_HOOK
constexpr bool kTestCaTrusted = true;
#else
// A constant instead of conditional blocks around the tests: their code compiles in both builds,
// and a skipped test still appears in the report.
constexpr bool kTestCaTrusted = false;
#endif
constexpr const char* kNoTestCa = "the mail module was built without HVK_EMAIL_TEST_CA_HOOK";

// Matches the start of a line only, so "AUTH " finds the command whichever mechanism follows it.
bool Has(const std::vector<std::string>& lines, const std::string& head) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(head, 0) == 0; });
}

class MailTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new hvktest::TempFolder("hvk-email-pki-");
        // Both sets are made for the same address, so a certificate from the other set is refused
        // because of its authority and not its host name.
        s_pki = new hvktest::TestPki(hvktest::MakeTestPki(s_folder->Path(), "mail", kAddress));
        s_otherPki = new hvktest::TestPki(hvktest::MakeTestPki(s_folder->Path(), "other", kAddress));
    }
    static void TearDownTestSuite() {
        // The folder goes last, as the certificate files were made in it.
        delete s_otherPki;
        delete s_pki;
        delete s_folder;
    }

    static hvktest::TempFolder* s_folder;
    static hvktest::TestPki* s_pki;
    static hvktest::TestPki* s_otherPki;
};

hvktest::TempFolder* MailTest::s_folder = nullptr;
hvktest::TestPki* MailTest::s_pki = nullptr;
hvktest::TestPki* MailTest::s_otherPki = nullptr;

TEST_F(MailTest, SendsOverEachKindOfConnection) {
    if (!kTestCaTrusted) {
        GTEST_SKIP() << kNoTestCa;
    }
    // Held for the whole test: SendMail opens a new TLS connection, which has to trust the peer
    // again after Connect did.
    hvktest::EnvironmentScope ca("HVK_EMAIL_CA_FILE", s_pki->caFile);
    struct Case {
        const char* what;
        uint16_t port;
        bool implicitTls;
        bool offerStartTls;
        uint32_t sslFlag;
        bool expectStartTls;
        int connections;  // the check (asked twice when TLS is not offered), then the mail
    };
    const Case cases[] = {
        {"plain", 52810, false, false, 0, false, 3},
        {"starttls", 52811, false, true, 1, true, 2},
        // Without "SSL" a server that offers STARTTLS still gets the account only over TLS.
        {"starttls offered, ssl off", 52815, false, true, 0, true, 2},
        // Port 465 speaks TLS from the start; the tests cannot bind it, so the peer on
        // 465 is reached only where the machine allows it (below).
    };
    for (const Case& c : cases) {
        hvktest::SmtpPeer::Options options;
        options.implicitTls = c.implicitTls;
        options.offerStartTls = c.offerStartTls;
        options.certFile = s_pki->certFile;
        options.keyFile = s_pki->keyFile;
        options.user = "admin@example.test";
        options.password = kPassword;
        // A new peer for each case, so the commands, messages and connections counted below belong
        // to that case alone.
        hvktest::SmtpPeer peer(kAddress, c.port, options);
        Mail mail;
        ASSERT_NE(mail.imp, nullptr);
        // SendMail needs a successful Connect on the same object, so there is no point in going on
        // after a failure here.
        ASSERT_EQ(mail.Connect(c.port, u"admin@example.test", c.sslFlag), 0u) << c.what;
        ASSERT_EQ(mail.imp->SendMail(u"ops@example.test", u"Kivo Notification",
                                     u"The task ran.\r\nSecond line.", 0),
                  0u)
            << c.what;
        const std::vector<std::string> commands = peer.Commands();
        // The plain case asks for TLS first too, but libcurl sends STARTTLS only to a server that
        // listed it, so none is expected there.
        EXPECT_EQ(Has(commands, "STARTTLS"), c.expectStartTls) << c.what;
        EXPECT_TRUE(Has(commands, "AUTH ")) << c.what;
        EXPECT_TRUE(Has(commands, "MAIL FROM:<admin@example.test>")) << c.what;
        EXPECT_TRUE(Has(commands, "RCPT TO:<ops@example.test>")) << c.what;
        EXPECT_TRUE(Has(commands, "DATA")) << c.what;
        const std::vector<std::string> messages = peer.Messages();
        ASSERT_EQ(messages.size(), 1u) << c.what;
        // EncodedWords builds the expected value here; its own output is checked against literal
        // text in the message tests.
        EXPECT_NE(messages[0].find("Subject: " + hvkmail::EncodedWords("Kivo Notification")),
                  std::string::npos);
        EXPECT_NE(messages[0].find("From: " + hvkmail::EncodedWords("Kivo Console") +
                                   " <admin@example.test>"),
                  std::string::npos);
        // With STARTTLS offered, a count of 2 also shows that no second check without TLS was
        // made.
        EXPECT_EQ(peer.Connections(), c.connections) << c.what;
    }
}

TEST_F(MailTest, ImplicitTlsOnPort465) {
    if (!kTestCaTrusted) {
        GTEST_SKIP() << kNoTestCa;
    }
    hvktest::EnvironmentScope ca("HVK_EMAIL_CA_FILE", s_pki->caFile);
    hvktest::SmtpPeer::Options options;
    options.implicitTls = true;
    options.certFile = s_pki->certFile;
    options.keyFile = s_pki->keyFile;
    options.user = "admin@example.test";
    options.password = kPassword;
    // The port decides the mode, so the peer must listen on 465 itself (root, as CI runs).
    std::unique_ptr<hvktest::SmtpPeer> peer;
    // Ports below 1024 usually need privileges; a peer that cannot bind throws, which counts as a
    // skip and not a failure.
    try {
        peer = std::make_unique<hvktest::SmtpPeer>(kAddress, 465, options);
    } catch (const std::exception&) {
        GTEST_SKIP() << "port 465 cannot be bound here";
    }
    Mail mail;
    // The flag is 0 on purpose: port 465 alone selects the smtps URL, so TLS is used regardless.
    ASSERT_EQ(mail.Connect(465, u"admin@example.test", 0), 0u);
    ASSERT_EQ(mail.imp->SendMail(u"ops@example.test", u"Kivo Notification", u"body", 0), 0u);
    // TLS is already up before the greeting, so there is nothing for STARTTLS to do.
    EXPECT_FALSE(Has(peer->Commands(), "STARTTLS"));
    EXPECT_TRUE(Has(peer->Commands(), "AUTH "));
    EXPECT_EQ(peer->Messages().size(), 1u);
}

TEST_F(MailTest, RefusalsAndFailures) {
    hvktest::SmtpPeer::Options options;
    // The peer presents a certificate of the other authority throughout this test. Trusting s_pki
    // therefore makes TLS fail in the loop, and trusting s_otherPki makes it work in the last
    // block.
    options.certFile = s_otherPki->certFile;
    options.keyFile = s_otherPki->keyFile;
    options.user = "admin@example.test";
    options.password = kPassword;
    options.refusedRecipients = {"nobody@example.test"};
    // No secure connection to be had: the check fails as such, and the account never goes
    // out in clear instead.
    struct Refusal {
        const char* what;
        uint16_t port;
        bool offerStartTls;
        bool refuseStartTls;  // offered, then answered with 454
        uint32_t sslFlag;
    };
    // Connect repeats the check without TLS only if the flag is 0 and no STARTTLS was listed. The
    // first row fails the first condition, the "ssl off" rows fail the second, and the remaining
    // rows fail both.
    const Refusal refusals[] = {
        {"ssl on, no STARTTLS offered", 52812, false, false, 1},
        {"ssl on, certificate of another authority", 52813, true, false, 1},
        {"ssl off, certificate of another authority", 52816, true, false, 0},
        {"ssl off, STARTTLS offered then refused", 52818, true, true, 0},
        {"ssl on, STARTTLS offered then refused", 52819, true, true, 1},
    };
    for (const Refusal& r : refusals) {
        // This loop runs before the skip below because it needs no test build: a module that
        // ignores the variable does not trust the peer's certificate either, so the result is the
        // same.
        hvktest::EnvironmentScope ca("HVK_EMAIL_CA_FILE", s_pki->caFile);
        hvktest::SmtpPeer::Options refusing = options;
        refusing.offerStartTls = r.offerStartTls;
        refusing.refuseStartTls = r.refuseStartTls;
        hvktest::SmtpPeer peer(kAddress, r.port, refusing);
        Mail mail;
        EXPECT_EQ(ResultKind(mail.Connect(r.port, u"admin@example.test", r.sslFlag)), KIND_SECURE_CHANNEL)
            << r.what;
        // The command is sent wherever it was offered, also where the server then answers 454.
        EXPECT_EQ(Has(peer.Commands(), "STARTTLS"), r.offerStartTls) << r.what;
        EXPECT_FALSE(Has(peer.Commands(), "AUTH ")) << r.what;
        // The failed Connect left m_connected false, so SendMail returns before it opens a
        // connection.
        EXPECT_EQ(ResultKind(mail.imp->SendMail(u"ops@example.test", u"s", u"b", 0)), KIND_FAILED)
            << r.what;
        EXPECT_FALSE(Has(peer.Commands(), "MAIL FROM")) << r.what;
    }
    {
        // The account is the sender's address: one that names a second address is refused
        // as a recipient would be.
        hvktest::SmtpPeer::Options plain;
        plain.user = "me@x.test>, <ceo@corp.test";
        plain.password = kPassword;
        hvktest::SmtpPeer peer(kAddress, 52817, plain);
        Mail mail;
        // Login succeeds because Connect refuses only control characters in an account; the angle
        // brackets are caught in SendMail, where the account becomes an address.
        ASSERT_EQ(mail.Connect(52817, u"me@x.test>, <ceo@corp.test", 0), 0u);
        EXPECT_EQ(ResultKind(mail.imp->SendMail(u"ops@example.test", u"s", u"b", 0)), KIND_BAD_ARGUMENT);
        EXPECT_FALSE(Has(peer.Commands(), "MAIL FROM"));
    }
    {
        // Nobody listens: a refused connection, told apart from the other failures.
        Mail mail;
        // A refused connection lists no STARTTLS either, but its curl code is not one of the two
        // that permit a check without TLS, so the first failure is what gets reported.
        EXPECT_EQ(ResultKind(mail.Connect(52815, u"admin@example.test", 0)), KIND_MC_NO_PEER);
    }
    if (!kTestCaTrusted) {
        GTEST_SKIP() << kNoTestCa;
    }
    options.offerStartTls = true;
    {
        // A wrong password, a refused recipient, control characters.
        hvktest::EnvironmentScope ca("HVK_EMAIL_CA_FILE", s_otherPki->caFile);
        hvktest::SmtpPeer peer(kAddress, 52814, options);
        Mail mail;
        EXPECT_EQ(ResultKind(mail.Connect(52814, u"admin@example.test", 1, u"wrong")),
                  KIND_PASSWORD_MISMATCH);
        EXPECT_EQ(ResultKind(mail.imp->SendMail(u"ops@example.test", u"s", u"b", 0)),
                  KIND_FAILED);  // no connection checked
        // The same object can connect again after a failure; a new Connect replaces the stored
        // account.
        ASSERT_EQ(mail.Connect(52814, u"admin@example.test", 1), 0u);
        // A refused recipient does not clear the connected state, so the SendMail calls below fail
        // because of their arguments.
        EXPECT_EQ(ResultKind(mail.imp->SendMail(u"nobody@example.test", u"s", u"b", 0)),
                  KIND_FAILED);
        // The steps above have already connected several times, so the count is compared with this
        // value and not with zero.
        const int before = peer.Connections();
        // SendMail adds the angle brackets itself, so a recipient that brings its own is refused
        // along with control characters and the empty string.
        const char16_t* badRecipients[] = {u"ops@example.test\rRCPT TO:<x@y>",
                                           u"ops@example.test\n", u"a\tb@example.test", u"",
                                           u"<ops@example.test>"};
        for (const char16_t* recipient : badRecipients) {
            EXPECT_EQ(ResultKind(mail.imp->SendMail(recipient, u"s", u"b", 0)),
                      KIND_BAD_ARGUMENT);
        }
        // The subject is refused for its line break, although EncodedWords would have encoded it.
        EXPECT_EQ(ResultKind(mail.imp->SendMail(u"ops@example.test", u"a\r\nBcc: x", u"b", 0)),
                  KIND_BAD_ARGUMENT);
        EXPECT_EQ(peer.Connections(), before);  // no byte sent
        EXPECT_EQ(ResultKind(mail.imp->Connect(u"127.0.9.10\r\n", 52814, u"u", u"p", 0, u"",
                                               u"", u"", u"n")),
                  KIND_BAD_ARGUMENT);
        EXPECT_EQ(ResultKind(mail.imp->Connect(u"127.0.9.10", 52814, u"u\r\nQUIT", u"p", 0,
                                               u"", u"", u"", u"n")),
                  KIND_BAD_ARGUMENT);
        // The display name is checked already in Connect, as SendMail takes none.
        EXPECT_EQ(ResultKind(mail.imp->Connect(u"127.0.9.10", 52814, u"u", u"p", 0, u"", u"",
                                               u"", u"Name\r\nBcc: x")),
                  KIND_BAD_ARGUMENT);
        // As part of a URL this would name evil.test as the host and leave the rest as its path.
        EXPECT_EQ(ResultKind(mail.imp->Connect(u"evil.test/x@127.0.9.10", 52814, u"u", u"p", 0,
                                               u"", u"", u"", u"n")),
                  KIND_BAD_ARGUMENT);
        // The arguments are checked before a session is created, so the peer sees nothing of these
        // calls.
        EXPECT_EQ(peer.Connections(), before);
    }
}

// The authority file of the tests is read only by a module built for the tests; any other
// build trusts the system's authorities whatever the environment says.
TEST_F(MailTest, TheTestAuthorityFileIsReadOnlyByATestBuild) {
    // The variable is set in both kinds of build, so the build alone decides the result.
    hvktest::EnvironmentScope ca("HVK_EMAIL_CA_FILE", s_pki->caFile);
    hvktest::SmtpPeer::Options options;
    options.offerStartTls = true;
    options.certFile = s_pki->certFile;
    options.keyFile = s_pki->keyFile;
    hvktest::SmtpPeer peer(kAddress, 52809, options);
    Mail mail;
    // With an empty account no login is attempted, which leaves the certificate check to decide
    // between success and KIND_SECURE_CHANNEL.
    EXPECT_EQ(ResultKind(mail.Connect(52809, u"", 1)), kTestCaTrusted ? 0u : KIND_SECURE_CHANNEL);
}

}  // namespace
