/*
 * Tests the module's FTP login check against an FtpPeer on loopback addresses. One test goes
 * through named and anonymous logins in passive and active mode; the other covers retries, a wrong
 * password and arguments that are refused before a connection is made. Reset clears the peer's
 * commands and counters between scenarios, so the expected counts belong to one scenario alone.
 */
#include "FtpPeer.h"
#include "interfaces/IHVKEmail.h"
#include "interfaces/IMsgCenter.h"

#include "ModuleBinding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr uint16_t kPort = 52820;

bool Has(const std::vector<std::string>& lines, const std::string& head) {
    // rfind from position 0 can match only at the start of the line, which makes this a prefix
    // test.
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(head, 0) == 0; });
}

struct Ftp {
    IHVKFtp* imp = static_cast<IHVKFtp*>(LoadImp("HVKEmail.dll", "GetFtpImp"));
    ~Ftp() {
        // A failed ASSERT_NE on imp leaves the test through this destructor, with a null pointer.
        if (imp) {
            imp->Release();
        }
    }
};

TEST(FtpTest, LogsInAndListsInEitherMode) {
    hvktest::FtpPeer peer("127.0.9.20", kPort, {"backup", "ftp-Secret-9", 0});
    Ftp ftp;
    ASSERT_NE(ftp.imp, nullptr);
    struct Case {
        const char16_t* user;
        const char16_t* password;
        uint32_t anonymous;
        uint32_t passive;
        const char* userLine;
        const char* modeCommand;
    };
    // libcurl tries the extended commands first, so EPSV and EPRT are expected on IPv4 as well.
    const Case cases[] = {
        {u"backup", u"ftp-Secret-9", 0, 1, "USER backup", "EPSV"},
        {u"backup", u"ftp-Secret-9", 0, 0, "USER backup", "EPRT"},
        {u"ignored", u"ignored", 1, 1, "USER anonymous", "EPSV"},
        {u"", u"", 1, 0, "USER anonymous", "EPRT"},
    };
    for (const Case& c : cases) {
        peer.Reset({"backup", "ftp-Secret-9", 0});
        EXPECT_EQ(ftp.imp->Connect(u"127.0.9.20", c.user, c.password, kPort, 3, 0, c.anonymous,
                                   kPort, c.passive),
                  0u)
            << c.userLine << " " << c.modeCommand;
        EXPECT_TRUE(Has(peer.Commands(), c.userLine));
        EXPECT_TRUE(Has(peer.Commands(), c.modeCommand));
        // The listing shows that the data connection worked, not just the login; a single
        // connection shows that none of the three permitted retries was used.
        EXPECT_EQ(peer.Listings(), 1);
        EXPECT_EQ(peer.Connections(), 1);
    }
    // "ftp://" as users type it.
    peer.Reset({"backup", "ftp-Secret-9", 0});
    // HostOf strips the scheme in either case and the trailing slash.
    EXPECT_EQ(ftp.imp->Connect(u"FTP://127.0.9.20/", u"backup", u"ftp-Secret-9", kPort, 1, 0, 0,
                               kPort, 1),
              0u);
}

TEST(FtpTest, RetriesAsAskedAndFailsClearly) {
    // "Retry 1": the first attempt and one retry, against a peer that refuses twice.
    hvktest::FtpPeer peer("127.0.9.21", kPort, {"backup", "ftp-Secret-9", 2});
    Ftp ftp;
    ASSERT_NE(ftp.imp, nullptr);
    // (A "421" greeting reads to curl as the server's time-out.)
    EXPECT_EQ(ResultKind(ftp.imp->Connect(u"127.0.9.21", u"backup", u"ftp-Secret-9", kPort, 1, 0,
                                          0, kPort, 1)),
              KIND_MC_TIMEOUT);
    EXPECT_EQ(peer.Connections(), 2);

    // "Retry 2": the third connection logs in, after a pause before each retry.
    peer.Reset({"backup", "ftp-Secret-9", 2});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ftp.imp->Connect(u"127.0.9.21", u"backup", u"ftp-Secret-9", kPort, 2, 0, 0, kPort,
                               1),
              0u);
    EXPECT_EQ(peer.Connections(), 3);
    // Two retries mean two pauses of one second each.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // "Retry 0": one attempt.
    peer.Reset({"backup", "ftp-Secret-9", 1});
    EXPECT_EQ(ResultKind(ftp.imp->Connect(u"127.0.9.21", u"backup", u"ftp-Secret-9", kPort, 0, 0,
                                          0, kPort, 1)),
              KIND_MC_TIMEOUT);
    EXPECT_EQ(peer.Connections(), 1);

    peer.Reset({"backup", "ftp-Secret-9", 0});
    // Connect retries after any failure, a wrong password included, so this case also waits one
    // second.
    EXPECT_EQ(ResultKind(ftp.imp->Connect(u"127.0.9.21", u"backup", u"wrong", kPort, 1, 0, 0,
                                          kPort, 1)),
              KIND_PASSWORD_MISMATCH);

    // Control characters and addresses that are no host name never leave the module.
    peer.Reset({"backup", "ftp-Secret-9", 0});
    // A line break would start a second FTP command, and "/" or "@" would change which host or
    // path the URL names.
    const struct {
        const char16_t* address;
        const char16_t* user;
        const char16_t* password;
    } refused[] = {
        {u"127.0.9.21", u"backup\r\nDELE x", u"p"},
        {u"127.0.9.21", u"backup", u"p\nDELE x"},
        {u"127.0.9.21/x", u"backup", u"p"},
        {u"user@127.0.9.21", u"backup", u"p"},
        {u"", u"backup", u"p"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(ResultKind(ftp.imp->Connect(r.address, r.user, r.password, kPort, 1, 0, 0,
                                              kPort, 1)),
                  KIND_BAD_ARGUMENT);
    }
    // Only the first of the two zero ports causes the refusal; the later one is ignored.
    EXPECT_EQ(ResultKind(ftp.imp->Connect(u"127.0.9.21", u"b", u"p", 0, 1, 0, 0, 0, 1)),
              KIND_BAD_ARGUMENT);
    // Still zero after all the refusals since the last Reset.
    EXPECT_EQ(peer.Connections(), 0);
}

}  // namespace
