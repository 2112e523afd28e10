// The helpers of the installer: command lines split as Windows programs read them, the
// managed computers found by name, install folders mapped onto a computer's disk, and the
// package reader that refuses climbing, absolute and link members before writing anything.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "CommandLine.h"
#include "InstallTarget.h"
#include "PackageFixtures.h"
#include "PackageReader.h"
#include "SettingsTool.h"
#include "TargetProcess.h"
#include "hvktest/Environment.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

using namespace hvkpush;
using pushtest::Member;
namespace fs = std::filesystem;

// SplitCommandLine gets a whole line, program name included, and the test compares the full
// argument vector, so a lost or extra empty argument fails too. The row with ; | $( ) and
// backquotes shows that shell characters are ordinary text here: blanks alone part them.
TEST(CommandLine, SplitAsWindowsProgramsReadTheirs)
{
    // Backslashes count just before a quote: three and a quote give one backslash and a literal
    // quote (a\\\"b becomes a\"b), two and a quote give one backslash and close the quoted part,
    // while a\b\\c stays as it is. A doubled quote inside quotes is one quote. The program name
    // follows a simpler rule: in "t\" the quote closes although a backslash precedes it. An empty
    // line still yields one argument, an empty one.
    const struct {
        std::u16string line;
        std::vector<std::u16string> args;
    } cases[] = {
        {u"/s/PLXCSetting.exe 4 -s 127.0.0.1|127.0.0.2", {u"/s/PLXCSetting.exe", u"4", u"-s", u"127.0.0.1|127.0.0.2"}},
        {u"\"/a b/tool\" 3  -c \"/x y/p.exe\"\t-l PC1", {u"/a b/tool", u"3", u"-c", u"/x y/p.exe", u"-l", u"PC1"}},
        {u"t -t \"D:\\x\\Kivo Zaruvo\"", {u"t", u"-t", u"D:\\x\\Kivo Zaruvo"}},
        {u"t a\\\\\\\"b", {u"t", u"a\\\"b"}},
        {u"t \"a\\\\\" b", {u"t", u"a\\", u"b"}},
        {u"t a\\b\\\\c", {u"t", u"a\\b\\\\c"}},
        {u"t \"say \"\"hi\"\"\"", {u"t", u"say \"hi\""}},
        {u"t a\"b c\"d", {u"t", u"ab cd"}},
        {u"t \"\"", {u"t", u""}},
        {u"t ; touch m | x $(y) `z`", {u"t", u";", u"touch", u"m", u"|", u"x", u"$(y)", u"`z`"}},
        {u"\"t\\\" x", {u"t\\", u"x"}},
        {u"", {u""}},
    };
    for (const auto& c : cases) {
        // The failure message narrows the line unit by unit, which keeps it readable because the
        // rows are plain ASCII.
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << std::string(c.line.begin(), c.line.end());
    }
}

// Three text checks that later steps rely on: numbers from settings, the address list given after
// -s, and the folder given after -t.
TEST(InstallTarget, NumbersAddressListsAndInstallFolders)
{
    uint32_t value = 0;
    EXPECT_TRUE(ParseNumber("1326", value));
    EXPECT_EQ(value, 1326u);
    EXPECT_TRUE(ParseNumber("0x80070005", value));
    EXPECT_EQ(value, 0x80070005u);
    // A number must fill the whole text, without sign, blank or trailing letter. 0x100000000 is
    // one more than 32 bits hold, so it is refused rather than cut to 0.
    for (const char* bad : {"", "-1", "+1", " 1", "1x", "0x100000000", "abc"}) {
        EXPECT_FALSE(ParseNumber(bad, value)) << bad;
    }

    EXPECT_TRUE(IsAddressList("127.0.4.1"));
    EXPECT_TRUE(IsAddressList("127.0.4.1|10.1.2.3"));
    // The bar separates addresses and may not leave an empty one, so a trailing bar is refused.
    // Computer names and other separators are refused as well.
    for (const char* bad : {"", "|", "127.0.4.1|", "HVK-SERVER", "127.0.4.1;x", "127.0.4.1 127.0.4.2"}) {
        EXPECT_FALSE(IsAddressList(bad)) << bad;
    }

    // The mapping is given nothing but the computer's folder; no such folder has to exist on the
    // disk for this test.
    InstallTarget target;
    target.folder = "/t/127.0.4.9";
    // The drive becomes a folder below disk/ in upper case, either slash separates, and doubled or
    // trailing slashes vanish: e:/a//b/ ends as disk/E/a/b. Without a drive, C is taken. Parts
    // that are . or .., a colon after the drive, a bare drive and an empty text are refused. Shell
    // characters stay as part of the folder name.
    const struct {
        std::string windows;
        std::string mapped;  // empty: refused
    } folders[] = {
        {"D:\\x\\Kivo Zaruvo", "/t/127.0.4.9/disk/D/x/Kivo Zaruvo"},
        {"e:/a//b/", "/t/127.0.4.9/disk/E/a/b"},
        {"\\Program Files\\Kivo Zaruvo", "/t/127.0.4.9/disk/C/Program Files/Kivo Zaruvo"},
        {"C:\\$(touch m); x|y\\Kivo Zaruvo", "/t/127.0.4.9/disk/C/$(touch m); x|y/Kivo Zaruvo"},
        {"C:\\a\\..\\..\\etc", ""},
        {"C:\\.\\a", ""},
        {"C:\\a:b", ""},
        {"C:\\", ""},
        {"", ""},
    };
    for (const auto& f : folders) {
        std::string out;
        // One comparison covers both outcomes: an empty mapped text expects false, and then the
        // content of out is left unchecked.
        EXPECT_EQ(MapInstallFolder(target, f.windows, out), !f.mapped.empty()) << f.windows;
        if (!f.mapped.empty()) {
            EXPECT_EQ(out, f.mapped);
        }
    }
}

// A name is looked up in the names file, and the address found there names the folder below the
// root. Both steps must succeed, and the name itself never becomes part of the path.
TEST(InstallTarget, NamesLeadToTheFolderOfTheirAddressOnly)
{
    hvktest::TempFolder root("hvk-targets-");
    // FAR has an address but no folder is made for it, so the lookup succeeds and the search for
    // the computer must still fail.
    ASSERT_TRUE(hvktest::WriteTextFile(root.File("names.ini"), "[names]\nPC9=127.0.4.9\nFAR=127.0.4.99\n"));
    hvktest::EnvironmentScope names("HVK_NAMES_FILE", root.File("names.ini"));
    ASSERT_TRUE(hvktest::WriteTextFile(root.File("127.0.4.9/target.ini"),
                                       "[Computer]\nName=PC9\nOSName=Windows 10 Pro\n[Target]\nOSLanguage=1033\n"
                                       "ReachPort=52399\nAgentPort=52398\nBackupVersion=13.0\n"
                                       "[Faults]\nConnectError=0x800706BA\nCopyError=112\nInstallExit=11\nNoResult=1\n"));
    InstallTarget target;
    std::string why;
    // The file says PC9 and the search says pc9: names match without regard to case.
    ASSERT_TRUE(FindTarget(root.Path(), "pc9", target, why)) << why;
    EXPECT_EQ(target.folder, root.Path() + "/127.0.4.9");
    EXPECT_EQ(target.address, "127.0.4.9");
    EXPECT_EQ(target.net.computerName, u"PC9");
    EXPECT_EQ(target.net.osName, u"Windows 10 Pro");
    EXPECT_EQ(target.osLanguage, 1033u);
    EXPECT_EQ(target.reachPort, 52399);
    EXPECT_EQ(target.agentPort, 52398);
    EXPECT_EQ(target.backupVersion, "13.0");
    EXPECT_EQ(target.faults.connectError, 0x800706BAu);
    EXPECT_EQ(target.faults.copyError, 112u);
    EXPECT_TRUE(target.faults.installExitSet);
    EXPECT_EQ(target.faults.installExit, 11);
    EXPECT_TRUE(target.faults.noResult);
    // A root that ends in a slash must give the same folder text, without a doubled slash.
    ASSERT_TRUE(FindTarget(root.Path() + "/", "127.0.4.9", target, why)) << why;
    EXPECT_EQ(target.folder, root.Path() + "/127.0.4.9");

    // A folder named otherwise is never reached, whatever the name says.
    ASSERT_TRUE(hvktest::MakePrivateFolders(root.File("secret")));
    // These fail for different reasons: no folder for the address, an unknown name, a path that
    // climbs, or a folder that does exist but is not named by an address.
    for (const char* name : {"FAR", "127.0.4.98", "../secret", "secret", "127.0.4.9/..", "PC9;x", "", "-l"}) {
        EXPECT_FALSE(FindTarget(root.Path(), name, target, why)) << name;
    }
    // Without a root even a known name is refused. The secret folder exists but holds no
    // target.ini, so loading it fails.
    EXPECT_FALSE(FindTarget("", "PC9", target, why));
    EXPECT_FALSE(LoadTarget(root.File("secret"), target, why));
}

// The variables of this process are treated in three ways: the names file is passed on, the data
// folder is replaced by the computer's own, and the module folder is dropped.
TEST(InstallTarget, ProgramsThereSeeTheComputerNotThisProcess)
{
    hvktest::EnvironmentScope names("HVK_NAMES_FILE", "/n/names.ini");
    hvktest::EnvironmentScope data("HVK_COMMON_APPDATA", "/service/data");
    hvktest::EnvironmentScope modules("HVK_MODULE_DIR", "/service/bin");
    InstallTarget target;
    target.folder = "/t/127.0.4.9";
    const std::vector<std::string> env = TargetEnvironment(target);
    const auto has = [&](const std::string& entry) { return std::find(env.begin(), env.end(), entry) != env.end(); };
    EXPECT_TRUE(has("HVK_PUSH_TARGET=/t/127.0.4.9"));
    EXPECT_TRUE(has("HVK_COMMON_APPDATA=/t/127.0.4.9/data"));
    EXPECT_TRUE(has("HVK_NAMES_FILE=/n/names.ini"));
    // The old value must be gone, not just followed by the new one: with two entries of one name,
    // a program could read either.
    EXPECT_FALSE(has("HVK_COMMON_APPDATA=/service/data"));
    for (const std::string& entry : env) {
        // rfind from position 0 can match at the start alone, so a result of 0 means that the
        // entry begins with this name.
        EXPECT_NE(entry.rfind("HVK_MODULE_DIR=", 0), 0u) << "the service's module folder stays here";
    }
}

// Makes numbered packages and target folders below one temporary folder, so the cases of a test
// don't see each other's files.
class PackageReader : public ::testing::Test {
protected:
    std::string Package(const std::vector<Member>& members)
    {
        const std::string path = m_folder.File("package-" + std::to_string(++m_count) + ".exe");
        EXPECT_TRUE(pushtest::WritePackage(path, members));
        return path;
    }
    // Takes the number of the latest package, so call it after Package for a new folder; two calls
    // with no package between them return the same one.
    std::string Into()
    {
        const std::string path = m_folder.File("into-" + std::to_string(m_count));
        EXPECT_TRUE(hvktest::MakePrivateFolders(path));
        return path;
    }
    hvktest::TempFolder m_folder{"hvk-package-"};
    int m_count = 0;
};

TEST_F(PackageReader, UnpacksFilesAndFoldersAsPacked)
{
    // The leading ./ is dropped on unpacking, and the mode packed with hvk-agent must leave it
    // executable, since it is later started as a program.
    const std::string package = Package({{"VERSION", Member::File, "1.2.3\n"},
                                          {"./hvk-agent", Member::File, "#!/bin/sh\n", 0755},
                                          {"tasks", Member::Folder, "", 0755},
                                          {"tasks/x.so", Member::File, std::string(100000, 'x'), 0644}});
    const std::string into = Into();
    std::string why;
    int error = -1;
    ASSERT_TRUE(UnpackPackage(package, into, why, error)) << why;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(hvktest::ReadTextFile(into + "/VERSION"), "1.2.3\n");
    EXPECT_EQ(hvktest::ReadTextFile(into + "/tasks/x.so").size(), 100000u);
    EXPECT_EQ(access((into + "/hvk-agent").c_str(), X_OK), 0);
    struct stat st {};
    ASSERT_EQ(stat((into + "/tasks/x.so").c_str(), &st), 0);
    // Packed as 0644, the file must come out without the 0044 part: group and others get no access
    // whatever the package says.
    EXPECT_EQ(st.st_mode & 0077, 0u) << "nothing for others";

    // Unpacked again over itself: the files are replaced.
    ASSERT_TRUE(UnpackPackage(Package({{"VERSION", Member::File, "2.0\n"}}), into, why, error)) << why;
    EXPECT_EQ(hvktest::ReadTextFile(into + "/VERSION"), "2.0\n");
}

// Each bad member stands between two good ones. A reader that checked while writing would already
// have left VERSION behind, which the test for an empty folder would catch.
TEST_F(PackageReader, RefusesClimbingAbsoluteAndLinkMembersBeforeWritingAnything)
{
    // This is where both climbing names would land: from into-1, ../outside leads to the parent,
    // and a/../../outside goes down one and up two to the same place.
    const std::string outside = m_folder.File("outside");
    const struct {
        const char* what;
        Member bad;
    } cases[] = {
        {"climbing", {"../outside", Member::File, "x"}},
        {"climbing inside", {"a/../../outside", Member::File, "x"}},
        {"absolute", {outside, Member::File, "x"}},
        {"symbolic link", {"link", Member::Symlink, outside}},
        {"link to a folder", {"up", Member::Symlink, ".."}},
        {"hard link", {"hard", Member::Hardlink, "VERSION"}},
    };
    for (const auto& c : cases) {
        const std::string package =
            Package({{"VERSION", Member::File, "1\n"}, c.bad, {"after", Member::File, "y"}});
        const std::string into = Into();
        std::string why;
        int error = -1;
        EXPECT_FALSE(CheckPackage(package, why)) << c.what;
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(UnpackPackage(package, into, why, error)) << c.what;
        // error starts as -1, so 0 proves that the call set it, and tells a refusal from a failed
        // write.
        EXPECT_EQ(error, 0) << "a refused package is no write failure";
        EXPECT_TRUE(fs::is_empty(into)) << c.what << ": nothing is written";
        EXPECT_FALSE(fs::exists(outside)) << c.what;
    }
    std::string why;
    int error = 0;
    EXPECT_FALSE(CheckPackage(m_folder.File("missing.exe"), why));
    ASSERT_TRUE(hvktest::WriteTextFile(m_folder.File("text.exe"), "not an archive at all"));
    EXPECT_FALSE(UnpackPackage(m_folder.File("text.exe"), Into(), why, error));
    EXPECT_FALSE(CheckPackage(Package({}), why)) << "an empty package";
}

// A program started on a computer gets its three standard descriptors and nothing else of
// the starting process, even descriptors that process opened without close-on-exec (a
// listening socket held by an agent that outlives the service would keep its port taken).
TEST(TargetProcess, StartedProgramHoldsOnlyItsStandardDescriptors)
{
    // Opened without O_CLOEXEC, and the socket without SOCK_CLOEXEC, so a plain fork and exec
    // would hand both on to the program.
    const int plainFile = open("/dev/null", O_RDONLY);
    const int plainSocket = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(plainFile, 0);
    ASSERT_GE(plainSocket, 0);
    ProgramRun run;
    // The shell puts its own process number for $$, so the listing shows the descriptors of the
    // very process that RunAndWait started.
    run.argv = {"/bin/sh", "-c", "ls /proc/$$/fd"};
    run.env = {"PATH=/usr/bin:/bin"};
    RunOutcome outcome;
    int error = 0;
    const bool started = RunAndWait(run, outcome, error);
    // Closed after the run, so that they were open while the program started, and before the
    // assertion, which would leave the test without closing them.
    close(plainFile);
    close(plainSocket);
    ASSERT_TRUE(started) << error;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "0\n1\n2\n");
}
