/*
 * Checks where the data folders are placed, which modes they are made with and which existing
 * trees are refused. The fixture points HVK_COMMON_APPDATA at a temporary root, and the tests
 * compare the returned paths and the modes on disk with what they expect. A table of tree builders
 * drives one parameterised test: each row sets up one fault, then the test reads the problem text,
 * asks for both folders and looks at the faulty path again. The environment and the umask belong
 * to the whole process, so the tests of one process must run one after another.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvkos/DataFolder.h"

namespace {

class DataFolder : public ::testing::Test {
protected:
    // The slash is added on purpose: the first test expects CommonDataRoot() to drop it.
    // googletest makes a new fixture object for each test, so every test starts with its own root.
    void SetUp() override { setenv("HVK_COMMON_APPDATA", (m_root.Path() + "/").c_str(), 1); }
    void TearDown() override { unsetenv("HVK_COMMON_APPDATA"); }
    hvktest::TempFolder m_root;
};

// The permission bits only, and those of the target when the path is a link, as stat follows it. A
// missing path gives 0, so a comparison with 0700 fails without a separate check for existence.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace

TEST_F(DataFolder, ProductAndLogFoldersAreCreatedPrivate)
{
    EXPECT_EQ(hvkos::CommonDataRoot(), m_root.Path()) << "trailing slash dropped";
    const std::string product = hvkos::ProductDataFolder();
    EXPECT_EQ(product, m_root.Path() + "/Orvane/HVK");
    EXPECT_EQ(ModeOf(product), 0700u);
    // The folder in between matters as much as the last one: whoever may write to it could rename
    // the product folder and put another in its place.
    EXPECT_EQ(ModeOf(m_root.Path() + "/Orvane"), 0700u);
    const std::string logs = hvkos::LogFolder();
    EXPECT_EQ(logs, product + "/Logs");
    EXPECT_EQ(ModeOf(logs), 0700u);
}

TEST_F(DataFolder, DefaultRootAndUncreatableFolders)
{
    // Unset and empty are separate cases with the same result. Only CommonDataRoot() is asked
    // here, because ProductDataFolder() would try to make folders below the real /var/lib.
    unsetenv("HVK_COMMON_APPDATA");
    EXPECT_EQ(hvkos::CommonDataRoot(), "/var/lib");
    setenv("HVK_COMMON_APPDATA", "", 1);
    EXPECT_EQ(hvkos::CommonDataRoot(), "/var/lib");

    // A file where a folder should be: the product folder cannot be made.
    hvktest::WriteTextFile(m_root.File("blocked"), "x");
    // With a plain file as the root, making a folder below it fails for every user, root included,
    // which mode bits would not ensure.
    setenv("HVK_COMMON_APPDATA", m_root.File("blocked").c_str(), 1);
    EXPECT_EQ(hvkos::ProductDataFolder(), "");
    EXPECT_EQ(hvkos::LogFolder(), "");
    EXPECT_FALSE(hvkos::CreatePrivateFolder(""));
    // Neither "a" nor "a/b" exists yet, so this one call has to make the parents as well.
    EXPECT_TRUE(hvkos::CreatePrivateFolder(m_root.File("a/b/c")));
    EXPECT_TRUE(hvkos::CreatePrivateFolder(m_root.File("a/b/c"))) << "existing is fine";
}

namespace {

// A data tree that a program must refuse, and where the refusal shows.
struct RefusedTree {
    // Becomes part of the test's name, so it must stay distinct from the others once everything
    // but letters and digits has turned into '_'.
    const char* name;
    // Prepares the tree below the root; false when it cannot be made here.
    bool (*make)(const std::string& root);
    const char* refused;  // the path the problem names, below the root
    // The exact text that follows the path and ends the message, with the mode in octal.
    const char* why;
    bool productRefused;  // ProductDataFolder() gives nothing
    bool logsRefused;     // LogFolder() gives nothing
};

std::string Product(const std::string& root) { return root + "/Orvane/HVK"; }

bool PrivateProduct(const std::string& root) { return hvktest::MakePrivateFolders(Product(root)); }

// The mode is set by chmod because the umask cuts what mkdir is given: under 0022, 0777 would come
// out as 0755. The parents stay private, so the last folder is the only fault.
bool FolderWithMode(const std::string& path, mode_t mode)
{
    return hvktest::MakePrivateFolders(path) && chmod(path.c_str(), mode) == 0;
}

// The two flags follow from where the fault lies. At Orvane or HVK it denies both folders, at Logs
// it denies the log folder alone, and deeper down it denies neither and shows in
// DataFolderProblem() only. One write bit is enough: 0703 gives others 3, which is write (2) and
// search (1).
const RefusedTree kRefusedTrees[] = {
    {"product writable by others", [](const std::string& r) { return FolderWithMode(Product(r), 0777); },
     "Orvane/HVK", "is writable by group or others (mode 0777)", true, true},
    {"product writable by its group", [](const std::string& r) { return FolderWithMode(Product(r), 0770); },
     "Orvane/HVK", "is writable by group or others (mode 0770)", true, true},
    {"vendor folder writable by others",
     [](const std::string& r) { return PrivateProduct(r) && chmod((r + "/Orvane").c_str(), 0703) == 0; },
     "Orvane", "is writable by group or others (mode 0703)", true, true},
    {"product is a link to a private folder",
     [](const std::string& r) {
         // The target is itself a private folder of the same user inside the tree, so being a link
         // is the only ground for refusal.
         return hvktest::MakePrivateFolders(r + "/Orvane/real") &&
                symlink((r + "/Orvane/real").c_str(), Product(r).c_str()) == 0;
     },
     "Orvane/HVK", "is a symbolic link", true, true},
    {"Logs is a link to a folder elsewhere",
     [](const std::string& r) {
         return PrivateProduct(r) && hvktest::MakePrivateFolders(r + "/elsewhere") &&
                symlink((r + "/elsewhere").c_str(), (Product(r) + "/Logs").c_str()) == 0;
     },
     "Orvane/HVK/Logs", "is a symbolic link", false, true},
    {"Logs writable by others", [](const std::string& r) { return FolderWithMode(Product(r) + "/Logs", 0777); },
     "Orvane/HVK/Logs", "is writable by group or others (mode 0777)", false, true},
    {"a deeper folder writable by others",
     [](const std::string& r) { return FolderWithMode(Product(r) + "/uxmeter/inner", 0772); },
     "Orvane/HVK/uxmeter/inner", "is writable by group or others (mode 0772)", false, false},
    {"a file that is a link",
     [](const std::string& r) {
         return PrivateProduct(r) && hvktest::WriteTextFile(r + "/outside.ini", "[Host]\n") &&
                symlink((r + "/outside.ini").c_str(), (Product(r) + "/HostId.ini").c_str()) == 0;
     },
     "Orvane/HVK/HostId.ini", "is a symbolic link", false, false},
    {"product of another user",
     [](const std::string& r) {
         // Only root can give a folder away; root's own folders are accepted.
         return geteuid() == 0 && PrivateProduct(r) && chown(Product(r).c_str(), 65534, 65534) == 0;
     },
     "Orvane/HVK", "belongs to another user (uid 65534)", true, true},
};

// DataFolder already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class RefusedTrees : public DataFolder, public ::testing::WithParamInterface<RefusedTree> {};

// Uses lstat and keeps the file type bits, so a link that had been replaced by a folder would give
// a different value.
mode_t LinkOrFolderMode(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace

TEST_P(RefusedTrees, AreRefusedAsTheyAreWithOneLineThatSaysWhy)
{
    const RefusedTree& tree = GetParam();
    const std::string root = m_root.Path();
    // Giving a folder to another user takes root's rights, so for an ordinary user that row is
    // skipped instead of failing.
    if (!tree.make(root)) {
        GTEST_SKIP() << "cannot be set up by this user";
    }
    const std::string refused = root + "/" + tree.refused;
    // Taken before the first hvkos call, since those calls make folders and could have changed the
    // path.
    const mode_t before = LinkOrFolderMode(refused);

    const std::string problem = hvkos::DataFolderProblem();
    EXPECT_EQ(problem, "the data folder cannot be used: " + refused + " " + tree.why);
    EXPECT_EQ(problem.find('\n'), std::string::npos);
    EXPECT_EQ(hvkos::ProductDataFolder().empty(), tree.productRefused);
    EXPECT_EQ(hvkos::LogFolder().empty(), tree.logsRefused);
    EXPECT_EQ(LinkOrFolderMode(refused), before) << "refused, not repaired";
}

INSTANTIATE_TEST_SUITE_P(DataFolder, RefusedTrees, ::testing::ValuesIn(kRefusedTrees),
                         [](const ::testing::TestParamInfo<RefusedTree>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c) {
                                 // googletest accepts only letters, digits and '_' here: "product
                                 // writable by others" becomes "product_writable_by_others". The
                                 // cast is needed because isalnum is undefined for negative char
                                 // values.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

TEST_F(DataFolder, FoldersBelowTheProductAreCheckedWhenMadeButTheRootIsNot)
{
    // The root is the system's (a temporary folder, /var/lib): open to all, or a link.
    ASSERT_EQ(chmod(m_root.Path().c_str(), 0777), 0);
    // Asking for the problem also makes the tree: nothing has created it before this call, and the
    // next line finds it with mode 0700.
    EXPECT_EQ(hvkos::DataFolderProblem(), "");
    EXPECT_EQ(ModeOf(m_root.Path() + "/Orvane/HVK"), 0700u);
    const std::string linked = m_root.File("linked-root");
    ASSERT_EQ(symlink(m_root.Path().c_str(), linked.c_str()), 0);
    setenv("HVK_COMMON_APPDATA", linked.c_str(), 1);
    EXPECT_EQ(hvkos::DataFolderProblem(), "");
    EXPECT_EQ(hvkos::ProductDataFolder(), linked + "/Orvane/HVK");

    // A folder a module makes below the product folder is refused once others may write to it;
    // one outside the product's tree is the caller's business.
    const std::string store = hvkos::ProductDataFolder() + "/uxmeter";
    ASSERT_TRUE(hvkos::CreatePrivateFolder(store));
    ASSERT_EQ(chmod(store.c_str(), 0757), 0);
    EXPECT_FALSE(hvkos::CreatePrivateFolder(store));
    // The fault is in the parent, yet the call for the new folder below it must fail too.
    EXPECT_FALSE(hvkos::CreatePrivateFolder(store + "/deeper"));
    const std::string other = m_root.File("mc");
    ASSERT_TRUE(hvkos::CreatePrivateFolder(other));
    ASSERT_EQ(chmod(other.c_str(), 0777), 0);
    EXPECT_TRUE(hvkos::CreatePrivateFolder(other));

    EXPECT_TRUE(hvkos::IsInProductFolder(linked + "/Orvane/HVK"));
    EXPECT_TRUE(hvkos::IsInProductFolder(linked + "/Orvane/HVK/uxmeter/counters.ini"));
    // HVKX begins with the same text as the product folder, so a plain prefix comparison would
    // wrongly accept it.
    EXPECT_FALSE(hvkos::IsInProductFolder(linked + "/Orvane/HVKX/a.ini"));
    EXPECT_FALSE(hvkos::IsInProductFolder(linked + "/names.ini"));
}

// The test support makes data folders the programs accept, whatever the umask of the shell
// that runs the tests.
TEST_F(DataFolder, TestSupportFoldersArePrivateWhateverTheUmask)
{
    // This umask leaves the group's write bit on: a folder asked for with 0777 becomes 0775, which
    // the checks above refuse.
    const mode_t previous = umask(0002);
    const bool written = hvktest::WriteTextFile(m_root.Path() + "/Orvane/HVK/netwire.ini", "[Computer]\n");
    const bool made = hvktest::MakePrivateFolders(m_root.Path() + "/Orvane/HVK/backup-program/files");
    // Put back before the assertions, because a failed ASSERT leaves the test at once and later
    // tests would run under the changed umask.
    umask(previous);
    ASSERT_TRUE(written);
    ASSERT_TRUE(made);
    EXPECT_EQ(ModeOf(m_root.Path() + "/Orvane"), 0700u);
    EXPECT_EQ(ModeOf(m_root.Path() + "/Orvane/HVK"), 0700u);
    EXPECT_EQ(ModeOf(m_root.Path() + "/Orvane/HVK/netwire.ini"), 0600u);
    EXPECT_EQ(ModeOf(m_root.Path() + "/Orvane/HVK/backup-program/files"), 0700u);
    EXPECT_EQ(hvkos::DataFolderProblem(), "");
}
