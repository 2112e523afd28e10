/*
 * Checks the ini functions against real files in a temporary folder: reading with defaults,
 * editing in place, refusing text that would break the format, and replacing the file as a whole.
 * Many tests compare the complete file text after a write, so the order of lines and the spelling
 * of names count as well as the values. The later tests fork children to get ended process ids and
 * a writer killed halfway, then look at which temporary files remain. The last one compares the
 * same link target inside and outside the product folder.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "hvktest/Environment.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvkos/IniFile.h"

using hvkos::IniReadInt;
using hvkos::IniReadString;
using hvkos::IniWriteString;

class IniFile : public ::testing::Test {
protected:
    hvktest::TempFolder m_dir;
    // Declared after m_dir, which must exist first, as members are initialised in the order of
    // declaration. The file itself is not there until a test writes it.
    std::string m_path = m_dir.File("settings.ini");
};

TEST_F(IniFile, MissingFileSectionOrKeyReadsTheDefault)
{
    EXPECT_EQ(IniReadString(m_path, u"net", u"PORT", u"dflt"), u"dflt");
    EXPECT_EQ(IniReadInt(m_path, u"net", u"PORT", 4700), 4700);
    hvktest::WriteTextFile(m_path, "[net]\nPORT=1\n");
    EXPECT_EQ(IniReadString(m_path, u"other", u"PORT", u"d"), u"d");
    EXPECT_EQ(IniReadString(m_path, u"net", u"ClientPort", u"d"), u"d");
}

TEST_F(IniFile, ReadsAsTheProfileFunctionsDo)
{
    // The text starts with a UTF-8 byte order mark and mixes CRLF with LF line ends; neither may
    // end up in a name or a value.
    hvktest::WriteTextFile(m_path,
                   "\xEF\xBB\xBF; a comment\r\n"
                   "[Net]\r\n"
                   "  Port = 4700  \r\n"
                   "list=a, b ,c d\r\n"
                   "empty=\r\n"
                   "hex=0x1F\r\n"
                   "lead=12abc\r\n"
                   "word=abc\r\n"
                   "neg=-5\r\n"
                   "no equals sign\r\n"
                   "[names]\n"
                   "PC1=127.0.0.11\n"
                   "caf\xc3\xa9=x\n");
    EXPECT_EQ(IniReadString(m_path, u"NET", u"port", u""), u"4700") << "any letter case, trimmed";
    EXPECT_EQ(IniReadString(m_path, u"net", u"list", u""), u"a, b ,c d") << "commas and blanks kept";
    EXPECT_EQ(IniReadString(m_path, u"net", u"empty", u"d"), u"");
    EXPECT_EQ(IniReadInt(m_path, u"net", u"port", 0), 4700);
    // An empty value is found as text, yet as a number it gives the default, unlike "word" below,
    // which has text but no digits and gives 0.
    EXPECT_EQ(IniReadInt(m_path, u"net", u"empty", 9), 9);
    EXPECT_EQ(IniReadInt(m_path, u"net", u"hex", 0), 31);
    // The number ends at the first character that is not a digit, so "12abc" reads as 12.
    EXPECT_EQ(IniReadInt(m_path, u"net", u"lead", 0), 12);
    EXPECT_EQ(IniReadInt(m_path, u"net", u"word", 9), 0);
    EXPECT_EQ(IniReadInt(m_path, u"net", u"neg", 0), -5);
    EXPECT_EQ(IniReadString(m_path, u"names", u"pc1", u""), u"127.0.0.11");
    // The file holds the bytes C3 A9, which is U+00E9, while the key asked for ends in its
    // capital, U+00C9.
    EXPECT_EQ(IniReadString(m_path, u"names", u"CAF\u00c9", u""), u"x") << "non-ASCII letters fold too";
}

TEST_F(IniFile, WritesCreateReplaceAndDelete)
{
    ASSERT_TRUE(IniWriteString(m_path, u"net", u"PORT", u"4700"));
    ASSERT_TRUE(IniWriteString(m_path, u"net", u"list", u" a, b c "));
    ASSERT_TRUE(IniWriteString(m_path, u"other", u"k", u"v"));
    ASSERT_TRUE(IniWriteString(m_path, u"NET", u"port", u"4800"));  // replaces, any case
    // The replaced key keeps its place and its first spelling: written as "port" in "NET", it
    // still stands as PORT in [net]. The outer blanks of the list are gone in the file too.
    EXPECT_EQ(hvktest::ReadTextFile(m_path), "[net]\nPORT=4800\nlist=a, b c\n[other]\nk=v\n");
    EXPECT_EQ(IniReadString(m_path, u"net", u"list", u""), u"a, b c");

    ASSERT_TRUE(IniWriteString(m_path, u"net", u"PORT", nullptr));  // null value: delete key
    EXPECT_EQ(IniReadString(m_path, u"net", u"PORT", u"gone"), u"gone");
    // Deleting what is not there counts as success, for a key here and for a section at the end.
    EXPECT_TRUE(IniWriteString(m_path, u"net", u"absent", nullptr));
    ASSERT_TRUE(IniWriteString(m_path, u"net", nullptr, nullptr));  // null key: delete section
    EXPECT_EQ(hvktest::ReadTextFile(m_path), "[other]\nk=v\n");
    EXPECT_TRUE(IniWriteString(m_path, u"never", nullptr, nullptr));
}

TEST_F(IniFile, NewKeysGoToTheEndOfTheirSectionAndKeepOtherLines)
{
    hvktest::WriteTextFile(m_path, "; keep me\n[a]\nx=1\n\n[b]\ny=2\n");
    ASSERT_TRUE(IniWriteString(m_path, u"a", u"z", u"3"));
    // The new key goes after the last key of [a] and before the blank line, so the gap between the
    // sections stays where it was.
    EXPECT_EQ(hvktest::ReadTextFile(m_path), "; keep me\n[a]\nx=1\nz=3\n\n[b]\ny=2\n");
}

TEST_F(IniFile, LineBreaksInNamesOrValuesAreRefused)
{
    // Written as it stands, this value would add a section and a key of its own to the file.
    EXPECT_FALSE(IniWriteString(m_path, u"s", u"k", u"a\n[evil]\nk=1"));
    EXPECT_FALSE(IniWriteString(m_path, u"s", u"k\nx", u"v"));
    // A ']' would end the section name early, and a '=' in a key would move the rest of the key
    // into the value.
    EXPECT_FALSE(IniWriteString(m_path, u"s]x", u"k", u"v"));
    EXPECT_FALSE(IniWriteString(m_path, u"s", u"a=b", u"v"));
    EXPECT_FALSE(IniWriteString(m_path, u"", u"k", u"v"));
    struct stat st {};
    EXPECT_NE(stat(m_path.c_str(), &st), 0) << "nothing was written";
}

TEST_F(IniFile, NewFilesArePrivateAndExistingModesKept)
{
    ASSERT_TRUE(IniWriteString(m_path, u"s", u"k", u"v"));
    struct stat st {};
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A write replaces the file by a rename, so the old mode survives only if it is carried over
    // to the new file; otherwise 0600 would come back.
    chmod(m_path.c_str(), 0644);
    ASSERT_TRUE(IniWriteString(m_path, u"s", u"k", u"w"));
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Missing folders are not made for the caller; the write fails.
    EXPECT_FALSE(IniWriteString(m_dir.File("no/such/folder.ini"), u"s", u"k", u"v"));
}

TEST_F(IniFile, ConcurrentWritersLoseNothing)
{
    // Each write puts back the whole file, so two writers that read the same state would each drop
    // the other's key. Four threads with 25 keys each must leave 100 keys, kaA to kdY, which also
    // differ when letter case is ignored.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) {
                const std::u16string key = u"k" + std::u16string(1, char16_t(u'a' + t)) +
                                           std::u16string(1, char16_t(u'A' + i));
                IniWriteString(m_path, u"s", key.c_str(), u"1");
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i) {
            const std::u16string key = u"k" + std::u16string(1, char16_t(u'a' + t)) +
                                       std::u16string(1, char16_t(u'A' + i));
            EXPECT_EQ(IniReadString(m_path, u"s", key, u""), u"1");
        }
    }
}

namespace {

// A process id that no process has any more: a child that has ended and been reaped.
pid_t EndedProcessId()
{
    const pid_t child = fork();
    if (child == 0) {
        // _exit skips the exit handlers and stream buffers the child inherited from the test
        // program.
        _exit(0);
    }
    int status = 0;
    // The wait is what frees the id: an ended child that has not been reaped still counts as a
    // process.
    waitpid(child, &status, 0);
    return child;
}

// Uses lstat, so a link counts as existing even when its target does not.
bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

// A writer killed in the middle of its write leaves its temporary file; the next write of
// that ini removes it, and the ini itself never held half a write.
TEST_F(IniFile, AWriterKilledMidWriteLeavesNothingForGood)
{
    ASSERT_TRUE(IniWriteString(m_path, u"keep", u"A", u"1"));
    // 65536 characters of one byte each in UTF-8, 16 times the limit of 4096 bytes set below.
    const std::u16string big(64 * 1024, u'x');
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Past 4 KiB of file the kernel ends the writer with SIGXFSZ, within its write.
        const rlimit noCore{0, 0};
        // SIGXFSZ would otherwise write a core dump. Both limits are set in the child alone, so
        // the test process keeps its own.
        setrlimit(RLIMIT_CORE, &noCore);
        const rlimit small{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &small);
        IniWriteString(m_path, u"keep", u"big", big.c_str());
        // Reached only if the write was not cut off; the child then ends normally and the check
        // for the signal fails.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    const std::string leftover = m_path + ".tmp-" + std::to_string(child);
    ASSERT_TRUE(Exists(leftover)) << "the killed writer left its temporary file";
    // The child died before its rename, so the ini still has its old content and the key reads as
    // missing.
    EXPECT_EQ(IniReadString(m_path, u"keep", u"big", u"none"), u"none");

    ASSERT_TRUE(IniWriteString(m_path, u"keep", u"B", u"2"));
    EXPECT_FALSE(Exists(leftover));
    EXPECT_EQ(hvktest::ReadTextFile(m_path), "[keep]\nA=1\nB=2\n");
}

TEST_F(IniFile, OnlyTemporaryFilesOfWritersNoLongerRunningAreRemoved)
{
    const std::string ended = std::to_string(EndedProcessId());
    // A file goes only when its name is this ini's name, ".tmp-" and a complete decimal id of no
    // other running process. "12ab" is not all digits, and the number of twenty nines is too large
    // for a process id, so both files stay.
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {"settings.ini.tmp-" + ended, true},
        // Under the write lock no write of this process is under way: an earlier process
        // with the same id left it.
        {"settings.ini.tmp-" + std::to_string(getpid()), true},
        {"settings.ini.tmp-" + std::to_string(getppid()), false},  // a writer still running
        {"settings.ini.tmp-1", false},                              // one of another user
        {"settings.ini.tmp-12ab", false},
        {"settings.ini.tmp-", false},
        {"settings.ini.tmp-99999999999999999999", false},
        {"other.ini.tmp-" + ended, false},
        {"settings.ini.bak", false},
    };
    for (const auto& c : cases) {
        // All the files are in place before the single write below, so one write has to sort out
        // the whole set.
        ASSERT_TRUE(hvktest::WriteTextFile(m_dir.File(c.name), "[half\n"));
    }
    ASSERT_TRUE(IniWriteString(m_path, u"s", u"k", u"v"));
    for (const auto& c : cases) {
        EXPECT_EQ(Exists(m_dir.File(c.name)), !c.removed) << c.name;
    }
}

// In the product folder nothing is a link: an ini there is never read or replaced through
// one. Elsewhere (settings beside the programs) a link is followed as before.
TEST_F(IniFile, NoLinksAreFollowedInTheProductFolder)
{
    // Makes Orvane/HVK below m_dir the product folder, while beside.ini in m_dir itself lies
    // outside it.
    hvktest::EnvironmentScope root("HVK_COMMON_APPDATA", m_dir.Path());
    const std::string product = m_dir.File("Orvane/HVK");
    const std::string target = m_dir.File("target.ini");
    ASSERT_TRUE(hvktest::WriteTextFile(target, "[Host]\nId=planted\n"));
    ASSERT_TRUE(hvktest::MakePrivateFolders(product));
    // Both links lead to the same file, so only their location can explain the different results.
    for (const std::string& link : {product + "/HostId.ini", m_dir.File("beside.ini")}) {
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    }
    // The refused link reads like a missing file: the caller gets its default, not the planted id.
    EXPECT_EQ(IniReadString(product + "/HostId.ini", u"Host", u"Id", u"none"), u"none");
    EXPECT_FALSE(IniWriteString(product + "/HostId.ini", u"Host", u"Id", u"mine"));
    // The refused write must not have reached the target through the link either.
    EXPECT_EQ(hvktest::ReadTextFile(target), "[Host]\nId=planted\n");
    EXPECT_EQ(IniReadString(m_dir.File("beside.ini"), u"Host", u"Id", u"none"), u"planted");
}
