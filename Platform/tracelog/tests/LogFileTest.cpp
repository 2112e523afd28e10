/*
 * Checks rotation, retention, link handling and the size setting against real files in a temporary
 * data root. The rotation test plants aged files of other processes, writes numbered lines through
 * CLogFile, and works out from the length of one written line which files and which line numbers
 * must be left. The helpers create ended process ids, set file times and read names and modes back
 * for comparison.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "LogFile.h"
#include "LogRetention.h"
#include "hvkos/DataFolder.h"
#include "hvktest/Environment.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace {

// Has to equal the file name of the test executable: CLogFile takes its program name from
// /proc/self/exe, and planted files under another name would not be counted with its own.
const char kProgram[] = "tracelog_tests";

pid_t EndedProcessId()
{
    const pid_t child = fork();
    // _exit ends the child at once, without running the exit handlers and static destructors it
    // inherited from the test process.
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    // Waiting reaps the child; until then it would remain as a zombie and its id would still be in
    // use.
    waitpid(child, &status, 0);
    return child;
}

// A log file of another process, last written hoursAgo.
void Plant(const std::string& folder, const std::string& name, int hoursAgo)
{
    const std::string path = folder + "/" + name;
    ASSERT_TRUE(hvktest::WriteTextFile(path, "old line\n"));
    // The first time is the access time, the second the modification time; retention sorts by the
    // second.
    const timespec when[2] = {{time(nullptr) - hoursAgo * 3600, 0}, {time(nullptr) - hoursAgo * 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), when, 0), 0);
}

std::vector<std::string> FileNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    // Mode 0 also stands for a missing file, which the rotation test uses to check whether a file
    // exists. lstat reports on a link itself, not on its target.
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class LogFile : public ::testing::Test {
protected:
    hvktest::DataRoot m_root{"hvk-tracelog-"};
    // MaxFileBytes reads the variable at each call, so the small limit applies to the CLogFile
    // objects made in the tests and 300 short lines are enough for several rotations.
    hvktest::EnvironmentScope m_size{"HVK_LOG_MAX_BYTES", "2000"};
};

}  // namespace

TEST_F(LogFile, RotatesPastItsSizeAndKeepsTheNewestFilesOfTheProgram)
{
    const std::string logs = hvkos::LogFolder();
    ASSERT_FALSE(logs.empty());
    const std::string ended = std::to_string(EndedProcessId());
    // The parent process serves as another program run that is still alive, so its current file
    // must survive while its rotated one may go.
    const std::string running = std::to_string(getppid());
    const std::string me = std::to_string(getpid());
    Plant(logs, std::string(kProgram) + "." + ended + ".log", 1);
    Plant(logs, std::string(kProgram) + "." + ended + ".3.log", 2);
    Plant(logs, std::string(kProgram) + "." + running + ".2.log", 3);
    Plant(logs, std::string(kProgram) + "." + running + ".log", 4);  // still written to
    Plant(logs, "other_program." + ended + ".log", 5);

    CLogFile file;
    constexpr int kLines = 300;
    for (int i = 0; i < kLines; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "line %04d of the test\n", i);
        file.AppendLines(text);
    }

    // Every line has the same length (its stamp names this thread): so many fit a file.
    const std::string prefix = std::string(kProgram) + "." + me;
    const size_t lineBytes = hvktest::ReadTextFile(CLogFile::CurrentPath()).find('\n') + 1;
    const size_t stampBytes = lineBytes - std::strlen("line 0000 of the test\n");
    // Also guards the arithmetic: with no line feed found, npos + 1 gives a lineBytes of 0, and
    // the division below must not be reached.
    ASSERT_GT(lineBytes, 40u);
    const size_t perFile = 2000 / lineBytes;
    const unsigned rotated = static_cast<unsigned>((kLines + perFile - 1) / perFile - 1);
    ASSERT_GE(rotated, 5u);
    std::vector<std::string> kept;  // oldest first
    // Four rotated files and the current one make up the five kept; for 8 rotations these are
    // numbers 5 to 8.
    for (unsigned n = rotated - 3; n <= rotated; ++n) {
        kept.push_back(tracelog::RotatedLogName(kProgram, getpid(), n));
    }
    kept.push_back(prefix + ".log");
    std::vector<std::string> expected = kept;
    // Older than the five kept, yet it stays because its process runs. The other three planted
    // files of this program go, among them the rotated file of the running process.
    expected.push_back(std::string(kProgram) + "." + running + ".log");
    expected.push_back("other_program." + ended + ".log");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FileNames(logs), expected);

    // The kept files hold the last lines in order, none lost between them, none over the size.
    std::string text;
    for (const std::string& name : kept) {
        const std::string one = hvktest::ReadTextFile(logs + "/" + name);
        EXPECT_LE(one.size(), 2000u) << name;
        EXPECT_EQ(ModeOf(logs + "/" + name), 0600u) << name;
        text += one;
    }
    std::istringstream lines(text);
    std::string line;
    int first = -1;
    int next = -1;
    while (std::getline(lines, line)) {
        const size_t at = line.find("] line ");
        ASSERT_NE(at, std::string::npos) << line;
        // The marker "] line " is 7 characters long, so the four digits start right behind it.
        const int number = std::stoi(line.substr(at + 7, 4));
        EXPECT_TRUE(next < 0 || number == next) << line;
        first = first < 0 ? number : first;
        next = number + 1;
    }
    EXPECT_EQ(next, kLines);
    // Files before the oldest kept one held perFile lines each: with 8 rotations and 37 lines a
    // file, 4 files are gone and the first line left is 148.
    EXPECT_EQ(static_cast<size_t>(first), (rotated - 4) * perFile);

    // A text larger than a whole file is not cut: it goes whole into a fresh file.
    const std::string big(5000, 'b');
    // The current file already holds lines, so this text forces one more rotation. That makes
    // number rotated + 1 and pushes the oldest kept file out of the five.
    file.AppendLines(big);
    const std::string current = hvktest::ReadTextFile(CLogFile::CurrentPath());
    EXPECT_EQ(current.size(), stampBytes + big.size() + 1);
    EXPECT_EQ(current.substr(current.size() - big.size() - 1), big + "\n");
    EXPECT_NE(ModeOf(logs + "/" + tracelog::RotatedLogName(kProgram, getpid(), rotated + 1)), 0u);
    EXPECT_EQ(ModeOf(logs + "/" + kept.front()), 0u) << "the oldest went";
}

// Nothing below the product folder is written through a link.
TEST_F(LogFile, NeverWritesThroughALink)
{
    const std::string outside = m_root.Root() + "/outside";
    ASSERT_TRUE(hvktest::MakePrivateFolders(outside));
    const std::string product = m_root.ProductFolder();
    ASSERT_TRUE(hvktest::MakePrivateFolders(product));
    const std::string logs = product + "/Logs";

    // Logs itself a link to a folder elsewhere.
    ASSERT_EQ(symlink(outside.c_str(), logs.c_str()), 0);
    CLogFile().AppendLines("into a linked folder\n");
    EXPECT_TRUE(FileNames(outside).empty());

    // The file of this process a link to a file elsewhere.
    ASSERT_EQ(unlink(logs.c_str()), 0);
    // unlink took away the link and left the outside folder alone; a real folder now stands in its
    // place, so the next check concerns the file alone.
    ASSERT_TRUE(hvktest::MakePrivateFolders(logs));
    const std::string target = outside + "/target";
    ASSERT_TRUE(hvktest::WriteTextFile(target, "untouched\n"));
    ASSERT_EQ(symlink(target.c_str(), CLogFile::CurrentPath().c_str()), 0);
    // O_NOFOLLOW makes open fail when the last part of the path is a link, so EnsureOpen returns
    // false and the line is dropped.
    CLogFile().AppendLines("through a linked file\n");
    EXPECT_EQ(hvktest::ReadTextFile(target), "untouched\n");
}

TEST(LogSize, TenMebibytesUnlessTheEnvironmentNamesAPositiveNumber)
{
    // "1" is valid although no line fits it: an empty file takes a text of any size, so each later
    // call would rotate. "abc" has no digits, so parsing stops at its first character and the
    // default holds.
    const std::map<std::string, uint64_t> cases = {
        {"", tracelog::kDefaultMaxFileBytes},     {"4096", 4096},
        {"1", 1},                                 {"0", tracelog::kDefaultMaxFileBytes},
        {"-5", tracelog::kDefaultMaxFileBytes},   {"12k", tracelog::kDefaultMaxFileBytes},
        {"abc", tracelog::kDefaultMaxFileBytes},
    };
    EXPECT_EQ(tracelog::kDefaultMaxFileBytes, 10u * 1024 * 1024);
    for (const auto& c : cases) {
        hvktest::EnvironmentScope size("HVK_LOG_MAX_BYTES", c.first);
        EXPECT_EQ(tracelog::MaxFileBytes(), c.second) << "'" << c.first << "'";
    }
}
