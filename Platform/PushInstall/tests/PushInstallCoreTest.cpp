// The parts of PushInstall that need no system service: the account file, the parsers of
// /proc/cpuinfo and os-release, and share paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "AccountFile.h"
#include "LocalSystem.h"
#include "SharePath.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

using namespace hvkauth;

TEST(AccountFile, EntriesAreSaltedPbkdf2Hashes)
{
    std::string first;
    std::string second;
    ASSERT_TRUE(MakeAccountEntry("alice", "Secret1", first));
    ASSERT_TRUE(MakeAccountEntry("alice", "Secret1", second));
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix.
    EXPECT_EQ(first.rfind("alice:pbkdf2-sha256:100000:", 0), 0u) << first;
    EXPECT_NE(first, second) << "each entry has its own salt";
    EXPECT_EQ(first.find("Secret1"), std::string::npos);
    // Colons part the fields and each account takes one line, so a name holding a colon, CR or LF
    // would spoil the file. An empty name is refused as well.
    for (const char* bad : {"", "a:b", "a\nb", "a\rb"}) {
        std::string line;
        EXPECT_FALSE(MakeAccountEntry(bad, "x", line)) << bad;
    }
}

TEST(AccountFile, ChecksRightWrongAndUnknownAccounts)
{
    hvktest::TempFolder folder;
    const std::string path = folder.File("accounts");
    std::string error;
    ASSERT_TRUE(WriteAccount(path, "alice", "Secret1", error)) << error;
    ASSERT_TRUE(WriteAccount(path, "bob", "pa:ss word", error)) << error;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds. What is left must be 0600: the
    // owner reads and writes, nobody else does anything.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    struct Case {
        const char* user;
        const char* password;
        uint32_t kind;  // 0: logs on
    };
    // Name and password both match by exact case, and "ali" must not match as the beginning of
    // "alice". An unknown name gives the same kind as a wrong password, so the result does not
    // tell which accounts exist. Bob's password holds a colon and a space, which must not disturb
    // the fields of his line.
    const Case cases[] = {
        {"alice", "Secret1", 0},
        {"bob", "pa:ss word", 0},
        {"alice", "secret1", KIND_PASSWORD_MISMATCH},
        {"alice", "", KIND_PASSWORD_MISMATCH},
        {"Alice", "Secret1", KIND_PASSWORD_MISMATCH},
        {"carol", "Secret1", KIND_PASSWORD_MISMATCH},
        {"", "Secret1", KIND_PASSWORD_MISMATCH},
        {"ali", "Secret1", KIND_PASSWORD_MISMATCH},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResultKind(CheckFileAccount(path, c.user, c.password)), c.kind) << c.user << "/" << c.password;
    }

    // Replacing a password keeps one line per user.
    ASSERT_TRUE(WriteAccount(path, "alice", "Other2", error)) << error;
    EXPECT_EQ(CheckFileAccount(path, "alice", "Other2"), 0u);
    EXPECT_NE(CheckFileAccount(path, "alice", "Secret1"), 0u);
    EXPECT_EQ(CheckFileAccount(path, "bob", "pa:ss word"), 0u);
    const std::string text = hvktest::ReadTextFile(path);
    // One line for alice and one for bob: three would mean that the new password was appended
    // beside the old entry.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);

    // A file that cannot be read is a failure of the check itself, kept apart from a wrong
    // password.
    EXPECT_EQ(ResultKind(CheckFileAccount(folder.File("missing"), "alice", "Other2")), KIND_FAILED);
}

TEST(AccountFile, MalformedLinesNeverLogOn)
{
    hvktest::TempFolder folder;
    const std::string path = folder.File("accounts");
    std::string good;
    ASSERT_TRUE(MakeAccountEntry("eve", "pw", good));
    // Cuts off "eve:" and keeps the scheme, the number 100000 and the last two fields. In the text
    // below, "pbkdf2-sha256:" is 14 characters long, so the search from 14 finds the colon after
    // 100000, at 20. The "zero" line thus gets eve's real last fields and differs from a good
    // entry only by its 0.
    const std::string fields = good.substr(good.find(':') + 1);
    ASSERT_TRUE(hvktest::WriteTextFile(path,
                                       "short:pbkdf2-sha256:100000:AAAA:AAAA\n"
                                       "zero:pbkdf2-sha256:0:" + fields.substr(fields.find(':', 14) + 1) + "\n"
                                       "md5:md5:1:abc:def\n"
                                       "empty:\n"
                                       "eve:" + fields + "\r\n"));
    // The good line comes last, so this also shows that the malformed lines before it do not end
    // the search.
    EXPECT_EQ(CheckFileAccount(path, "eve", "pw"), 0u) << "CRLF line endings are accepted";
    for (const char* user : {"short", "zero", "md5", "empty"}) {
        // A damaged entry counts as a mismatch for that user, not as KIND_FAILED, which is for the
        // check as a whole.
        EXPECT_EQ(ResultKind(CheckFileAccount(path, user, "pw")), KIND_PASSWORD_MISMATCH) << user;
    }
}

TEST(LocalSystem, ParsesCpuInfoOfBothKinds)
{
    const std::string x86 =
        "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel name\t: Intel(R) Core(TM) i7 CPU @ 3.40GHz\n"
        "cpu MHz\t\t: 3399.998\ncpu cores\t: 4\n\n"
        "processor\t: 1\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel name\t: Intel(R) Core(TM) i7 CPU @ 3.40GHz\n"
        "cpu MHz\t\t: 1200.000\ncpu cores\t: 4\n";
    const std::vector<CpuEntry> entries = ParseCpuInfo(x86);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Intel(R) Core(TM) i7 CPU @ 3.40GHz");
    EXPECT_EQ(entries[0].vendor, "GenuineIntel");
    // The text says 3399.998, so the clock is rounded to the nearest MHz; cutting off the fraction
    // would give 3399.
    EXPECT_EQ(entries[0].mhz, 3400u);
    EXPECT_EQ(entries[0].cores, 4u);
    EXPECT_EQ(entries[0].family, 6u);
    EXPECT_EQ(entries[1].index, 1u);
    EXPECT_EQ(entries[1].mhz, 1200u);

    const std::string arm = "processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\n\n"
                            "processor\t: 1\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\n\nHardware\t: BCM\n";
    const std::vector<CpuEntry> armEntries = ParseCpuInfo(arm);
    // The closing "Hardware" block has no processor line and must not become a third entry.
    ASSERT_EQ(armEntries.size(), 2u);
    // Without a vendor_id line the implementer code serves as the vendor. Name and clock stay
    // empty and 0, and BogoMIPS must not be taken for the clock.
    EXPECT_EQ(armEntries[1].vendor, "0x41");
    EXPECT_TRUE(armEntries[1].name.empty());
    EXPECT_EQ(armEntries[1].mhz, 0u);
    EXPECT_TRUE(ParseCpuInfo("").empty());
}

TEST(LocalSystem, ParsesOsRelease)
{
    const auto values = ParseOsRelease(
        "# comment\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME='Debian'\nVERSION_ID=\"12\"\n"
        "ID=debian\nQUOTED=\"say \\\"hi\\\"\"\n=novalue\nbroken line\n");
    EXPECT_EQ(values.at("PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(values.at("NAME"), "Debian");
    EXPECT_EQ(values.at("VERSION_ID"), "12");
    EXPECT_EQ(values.at("ID"), "debian");
    EXPECT_EQ(values.at("QUOTED"), "say \"hi\"");
    // Double-quoted, single-quoted and bare values make up the five. The comment, the line with an
    // empty key and the line without an equals sign are dropped without failing the rest.
    EXPECT_EQ(values.size(), 5u);
}

TEST(SharePath, ParsesSharesAndRefusesWhatCouldEscapeThem)
{
    struct Case {
        std::u16string path;
        bool ok;
        const char* url;
    };
    // The accepted rows fix the escaping: a space becomes %20, ü its two UTF-8 bytes, and a
    // percent sign %25, so "a%2F.." stays one name and cannot turn into a slash later. Refused are
    // a missing or empty server or share, "." and ".." parts, control characters, and "@" or ":"
    // in the server, which a URL would read as a user or a port.
    const Case cases[] = {
        {u"\\\\server\\backup", true, "smb://server/backup"},
        {u"\\\\server\\backup\\daily\\pc 1\\", true, "smb://server/backup/daily/pc%201"},
        {u"//127.0.0.1/backup/folder", true, "smb://127.0.0.1/backup/folder"},
        {u"\\\\server\\c$\\Daten\\Büro", true, "smb://server/c$/Daten/B%C3%BCro"},
        {u"\\\\server\\backup\\a%2F..", true, "smb://server/backup/a%252F.."},
        {u"\\\\server", false, nullptr},
        {u"\\\\server\\", false, nullptr},
        {u"\\\\\\server\\share", false, nullptr},
        {u"\\\\server\\\\share", false, nullptr},
        {u"\\\\server\\share\\..\\other", false, nullptr},
        {u"\\\\server\\share\\.\\x", false, nullptr},
        {u"\\\\user@server\\share", false, nullptr},
        {u"\\\\server:445\\share", false, nullptr},
        {u"\\\\server\\sh\x01re", false, nullptr},
        {u"/local/folder", false, nullptr},
        {u"C:\\Backup", false, nullptr},
        {u"", false, nullptr},
    };
    for (const Case& c : cases) {
        SharePath share;
        EXPECT_EQ(ParseSharePath(c.path, share), c.ok) << (c.url ? c.url : "refused case");
        if (c.ok) {
            EXPECT_EQ(BuildSmbUrl(share), c.url);
        }
    }
}

TEST(SharePath, SplitsDomainAccounts)
{
    std::string domain;
    std::string user;
    SplitAccount("OFFICE\\backup", domain, user);
    EXPECT_EQ(domain, "OFFICE");
    EXPECT_EQ(user, "backup");
    SplitAccount("backup@office.example", domain, user);
    // The domain still holds "OFFICE" from the call before, so this also shows that the output is
    // cleared. Only a backslash splits; a name with "@" stays whole.
    EXPECT_EQ(domain, "");
    EXPECT_EQ(user, "backup@office.example");
}
