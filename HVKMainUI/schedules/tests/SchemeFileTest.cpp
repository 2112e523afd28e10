// Scheme files: the exact bytes, reading them back, files the reader must refuse without
// reading past their end, and the template files on disk.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <memory>
#include <random>

#include "DocText.h"
#include "SchemeFile.h"
#include "SchemeTemplate.h"
#include "hvktest/Environment.h"
#include "hvktest/TempFolder.h"

namespace {

using doctest::Doc;
using doctest::Text;

// Checks scheme files in memory first, then as templates on disk. A file is four fixed bytes, a
// 32-bit little-endian length L, the scheme as UTF-16LE text of L bytes, and the clean-up text in
// the rest; Utf16Le builds such texts independently of the writer. Most tests take a good file
// from BuildSchemeFile, damage a copy and pass it to the reader through Read. The disk tests hand
// WriteSchemeTemplate a function that reports free space, so they can fake a full volume.
std::vector<uint8_t> Utf16Le(const std::string& ascii)
{
    std::vector<uint8_t> out;
    for (char c : ascii) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// The bytes in a heap block of exactly their size, so ASan sees any read beyond them.
struct ExactBlock {
    explicit ExactBlock(const std::vector<uint8_t>& bytes) : size(bytes.size()), data(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)])
    {
        // A vector may own more memory than its size, where a stray read would go unnoticed, so
        // the reader gets this copy instead.
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

bool Read(const std::vector<uint8_t>& bytes, CJBuilder& scheme, CJBuilder& preserve)
{
    // The block is freed on return, so the documents must not keep pointers into it; the callers
    // compare their text afterwards.
    ExactBlock block(bytes);
    return ReadSchemeFile(block.data.get(), block.size, scheme, preserve);
}

// The inner members are not in sorted order, and Text sorts them, so tests compare with Text of
// the parsed document and not with this string.
const char* kScheme = R"({"backuptype":1,"scheme":[{"scheduletype":5,"eventtype":1}]})";
// With a single member this string equals its own Text output and can be compared directly.
const char* kPreserve = R"({"preserveunittype":0})";

TEST(SchemeFile, GoldenBytesAndRoundTrip)
{
    CJBuilder scheme = Doc(R"({"backuptype":1})");
    CJBuilder preserve = Doc(kPreserve);
    const std::vector<uint8_t> bytes = BuildSchemeFile(scheme, preserve);
    // The length 34 covers the scheme text and its terminator but not the header: 16 characters
    // plus one terminator, two bytes each.
    std::vector<uint8_t> expected = {0x56, 0x66, 0x6D, 0x71, 34, 0, 0, 0};
    const std::vector<uint8_t> schemeText = Utf16Le(R"({"backuptype":1})");
    const std::vector<uint8_t> preserveText = Utf16Le(kPreserve);
    expected.insert(expected.end(), schemeText.begin(), schemeText.end());
    expected.insert(expected.end(), preserveText.begin(), preserveText.end());
    EXPECT_EQ(bytes, expected);

    CJBuilder bigScheme = Doc(kScheme);
    CJBuilder bigPreserve = Doc(R"({"imagemerging":false,"preservefirst":true,"preservenumber":5,"preserveunittype":2})");
    const std::vector<uint8_t> file = BuildSchemeFile(bigScheme, bigPreserve);
    CJBuilder readScheme, readPreserve;
    ASSERT_TRUE(Read(file, readScheme, readPreserve));
    EXPECT_EQ(Text(readScheme), Text(bigScheme));
    EXPECT_EQ(Text(readPreserve), Text(bigPreserve));

    // A null document is written as its terminator alone and read back as null.
    CJBuilder none;
    const std::vector<uint8_t> empty = BuildSchemeFile(none, bigPreserve);
    // L is 2 here, the two bytes of the terminator.
    EXPECT_EQ(empty[4], 2);
    ASSERT_TRUE(Read(empty, readScheme, readPreserve));
    // readScheme still held the document of the previous read, so null shows that reading an empty
    // text clears it.
    EXPECT_TRUE(readScheme.Value().is_null());
    EXPECT_EQ(Text(readPreserve), Text(bigPreserve));
}

TEST(SchemeFile, RefusedFilesLeaveTheDocumentsAlone)
{
    CJBuilder scheme = Doc(kScheme);
    CJBuilder preserve = Doc(kPreserve);
    const std::vector<uint8_t> good = BuildSchemeFile(scheme, preserve);
    // Both helpers work on a copy, so each case differs from the good file in one respect.
    auto changed = [&good](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    auto withLength = [&good](uint32_t length) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i) {
            // The lowest byte goes first, whatever the byte order of the machine running the test.
            bytes[4 + i] = static_cast<uint8_t>(length >> (8 * i));
        }
        return bytes;
    };
    // Seven bytes is one short of the header. A length of size - 7 is one more than the size - 8
    // bytes that follow the header. With 0xFFFFFFFF, adding the 8 header bytes in 32 bits would
    // wrap round to 7 and look small enough, so the reader's bounds check must not overflow.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"seven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 7)},
        {"vfmq", changed(0, 'v')},
        {"second byte", changed(1, 'F')},
        {"third byte", changed(2, 'n')},
        {"fourth byte", changed(3, 'Q')},
        {"L beyond the file", withLength(static_cast<uint32_t>(good.size() - 7))},
        {"L of four billion", withLength(0xFFFFFFFFu)},
    };
    for (const auto& c : cases) {
        // Marked documents make a refusal that changes nothing distinguishable from one that
        // clears its outputs.
        CJBuilder readScheme = Doc(R"({"untouched":1})");
        CJBuilder readPreserve = Doc(R"({"untouched":2})");
        EXPECT_FALSE(Read(c.bytes, readScheme, readPreserve)) << c.what;
        EXPECT_EQ(Text(readScheme), R"({"untouched":1})") << c.what;
        EXPECT_EQ(Text(readPreserve), R"({"untouched":2})") << c.what;
    }
}

TEST(SchemeFile, TextsEndAtTheirTerminatorOrTheirSpan)
{
    CJBuilder scheme = Doc(kScheme);
    CJBuilder preserve = Doc(kPreserve);
    const std::vector<uint8_t> good = BuildSchemeFile(scheme, preserve);
    CJBuilder readScheme, readPreserve;

    // L = size - 8: the whole file is the scheme, the clean-up text is empty.
    std::vector<uint8_t> bytes = good;
    const uint32_t all = static_cast<uint32_t>(good.size() - 8);
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<uint8_t>(all >> (8 * i));
    }
    ASSERT_TRUE(Read(bytes, readScheme, readPreserve));
    // The scheme's span now includes the clean-up text as well, so equality shows that reading
    // stops at the first terminator.
    EXPECT_EQ(Text(readScheme), Text(scheme));
    EXPECT_TRUE(readPreserve.Value().is_null());

    // Without its last terminator the clean-up text still ends with the file.
    bytes = good;
    bytes.resize(bytes.size() - 2);
    ASSERT_TRUE(Read(bytes, readScheme, readPreserve));
    EXPECT_EQ(Text(readPreserve), kPreserve);

    // An odd M drops its last byte; an odd L too, which cuts the scheme's terminator off.
    bytes = good;
    bytes.push_back('x');
    ASSERT_TRUE(Read(bytes, readScheme, readPreserve));
    EXPECT_EQ(Text(readPreserve), kPreserve);
    bytes = good;
    // The scheme has 60 characters, so L drops from 122 to 121. Without the odd byte 120 remain,
    // exactly the text without its terminator.
    bytes[4] = static_cast<uint8_t>(bytes[4] - 1);
    ASSERT_TRUE(Read(bytes, readScheme, readPreserve));
    EXPECT_EQ(Text(readScheme), Text(scheme));

    // Text that is no JSON gives an empty document and no refusal.
    std::vector<uint8_t> notJson = {0x56, 0x66, 0x6D, 0x71, 4, 0, 0, 0, '{', 0, 0, 0, 'x', 0};
    // An old document is put in first, so that null below proves it was replaced.
    readScheme = Doc(R"({"old":1})");
    ASSERT_TRUE(Read(notJson, readScheme, readPreserve));
    EXPECT_TRUE(readScheme.Value().is_null());
    EXPECT_TRUE(readPreserve.Value().is_null());
}

TEST(SchemeFile, SeededMutationsReadWithoutFault)
{
    CJBuilder scheme = Doc(kScheme);
    CJBuilder preserve = Doc(kPreserve);
    const std::vector<uint8_t> good = BuildSchemeFile(scheme, preserve);
    // The fixed seed repeats the same mutations on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20260513);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = good;
        const int changes = std::uniform_int_distribution<int>(1, 6)(random);
        for (int i = 0; i < changes; ++i) {
            switch (std::uniform_int_distribution<int>(0, 3)(random)) {
            case 0:
                // Earlier changes in the same round may have emptied the file, and size() - 1
                // would then wrap round to a huge index.
                if (!bytes.empty()) {
                    bytes[std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random)] =
                        static_cast<uint8_t>(random());
                }
                break;
            case 1:
                // The new size is at most the old one, so this cuts the file, possibly down to
                // nothing.
                bytes.resize(std::uniform_int_distribution<size_t>(0, bytes.size())(random));
                break;
            case 2:
                // The upper bound is size() itself, because inserting at the end is allowed.
                bytes.insert(bytes.begin() + std::uniform_int_distribution<size_t>(0, bytes.size())(random),
                             static_cast<uint8_t>(random()));
                break;
            default:
                // The length field gets a case of its own, since it decides where the texts are
                // split. It occupies bytes 4 to 7, so the file must have at least 8.
                if (bytes.size() >= 8) {
                    bytes[4 + std::uniform_int_distribution<int>(0, 3)(random)] = static_cast<uint8_t>(random());
                }
                break;
            }
        }
        CJBuilder readScheme, readPreserve;
        // A mutated file may be accepted or refused, so the result is ignored; the test fails
        // through a crash or a sanitizer report.
        Read(bytes, readScheme, readPreserve);
    }
}

TEST(SchemeTemplateFiles, NamesForTheTitle)
{
    // The name runs from the last separator, slash or backslash, to the last dot:
    // "/a/b\c.d.scheme" gives "c.d". A name without a dot is taken whole, and a path without any
    // separator gives no name.
    const struct {
        const char* path;
        bool found;
        const char* name;
    } cases[] = {
        {"/home/u/Documents/PLX Template/My.Plan.scheme", true, "My.Plan"},
        {"/x/Weekly.scheme", true, "Weekly"},
        {"C:\\Users\\u\\Weekly.scheme", true, "Weekly"},
        {"/a/b\\c.d.scheme", true, "c.d"},
        {"/a/noextension", true, "noextension"},
        {"Weekly.scheme", false, ""},
    };
    for (const auto& c : cases) {
        QString name;
        EXPECT_EQ(SchemeTemplateName(c.path, name), c.found) << c.path;
        if (c.found) {
            EXPECT_EQ(name, QString(c.name)) << c.path;
        }
    }
}

TEST(SchemeTemplateFiles, SavedAndLoadedOnDisk)
{
    hvktest::TempFolder home("hvk-schedules-home-");
    hvktest::EnvironmentScope homeScope("HOME", home.Path());
    // Qt's standard paths can take a moved documents folder from the settings under
    // XDG_CONFIG_HOME, so this points into the temporary home too and the user's own setup cannot
    // affect the result.
    hvktest::EnvironmentScope configScope("XDG_CONFIG_HOME", home.Path() + "/.config");
    EXPECT_EQ(SchemeTemplateFolder(), QString::fromStdString(home.Path() + "/Documents/PLX Template"));
    ASSERT_TRUE(MakeSchemeTemplateFolder());  // "Documents" itself is missing: made too
    EXPECT_TRUE(QFileInfo(SchemeTemplateFolder()).isDir());
    EXPECT_TRUE(MakeSchemeTemplateFolder());  // already there

    CJBuilder scheme = Doc(kScheme);
    CJBuilder preserve = Doc(kPreserve);
    const std::vector<uint8_t> bytes = BuildSchemeFile(scheme, preserve);
    const QString path = SchemeTemplateFolder() + "/Weekly.scheme";
    // The remaining checks read this file again, so the test stops here if it was not saved.
    ASSERT_EQ(WriteSchemeTemplate(path, bytes, VolumeFreeBytes), TemplateSave::Saved);
    CJBuilder readScheme, readPreserve;
    ASSERT_TRUE(ReadSchemeTemplate(path, readScheme, readPreserve));
    EXPECT_EQ(Text(readScheme), Text(scheme));
    EXPECT_EQ(Text(readPreserve), kPreserve);

    // Too little space: nothing is written and the earlier file stays as it was.
    const QString folder = SchemeTemplateFolder();
    QString askedFor;
    // The smallest complete file, 12 bytes: the header, L = 2, and two texts that are bare
    // terminators. It differs from the saved template, so an overwrite would show.
    const std::vector<uint8_t> other = {0x56, 0x66, 0x6D, 0x71, 2, 0, 0, 0, 0, 0, 0, 0};
    auto tooSmall = [&askedFor, &other](const QString& volumeFolder) {
        askedFor = volumeFolder;
        // One byte less than the file needs, 11 for 12, to test the exact limit.
        return static_cast<qint64>(other.size() - 1);
    };
    EXPECT_EQ(WriteSchemeTemplate(path, other, tooSmall), TemplateSave::InsufficientSpace);
    // Free space is asked for the containing folder, not the file, which may not exist yet.
    EXPECT_EQ(askedFor, folder);
    EXPECT_EQ(WriteSchemeTemplate(folder + "/New.scheme", other, tooSmall), TemplateSave::InsufficientSpace);
    EXPECT_FALSE(QFile::exists(folder + "/New.scheme"));
    ASSERT_TRUE(ReadSchemeTemplate(path, readScheme, readPreserve));
    EXPECT_EQ(Text(readScheme), Text(scheme));

    // A network path is not asked about.
    bool asked = false;
    auto noteAsked = [&asked](const QString&) {
        asked = true;
        // Zero free bytes would refuse the file if the question were asked. The results of the two
        // writes are not checked, as only the question matters here.
        return static_cast<qint64>(0);
    };
    WriteSchemeTemplate("//server/share/x.scheme", other, noteAsked);
    WriteSchemeTemplate("\\\\server\\share\\x.scheme", other, noteAsked);
    EXPECT_FALSE(asked);

    // Files that cannot be read are refused.
    CJBuilder kept = Doc(R"({"kept":true})");
    EXPECT_FALSE(ReadSchemeTemplate(folder + "/missing.scheme", kept, readPreserve));
    QFile emptyFile(folder + "/empty.scheme");
    ASSERT_TRUE(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();
    EXPECT_FALSE(ReadSchemeTemplate(emptyFile.fileName(), kept, readPreserve));
    EXPECT_FALSE(ReadSchemeTemplate(folder, kept, readPreserve));
    // The same document went through all three refused reads, so one comparison covers them.
    EXPECT_EQ(Text(kept), R"({"kept":true})");
}

// Reports 2^40 bytes free, so that lack of space cannot be the reason a write fails. The cast
// comes before the shift because a 32-bit int cannot be shifted by 40.
qint64 Plenty(const QString&) { return static_cast<qint64>(1) << 40; }

// Root writes into any folder, so a test run as root makes the write in a child process
// that runs as "nobody".
int WriteAsUser(const QString& path, const std::vector<uint8_t>& bytes)
{
    if (geteuid() != 0) {
        return static_cast<int>(WriteSchemeTemplate(path, bytes, Plenty));
    }
    const pid_t child = fork();
    if (child == 0) {
        // The group has to change first: once the user id is no longer root, the process may not
        // change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(100);
        }
        // The outcome travels to the parent as the exit status. _exit skips exit handlers and
        // stdio flushing, which belong to the parent's test run.
        _exit(static_cast<int>(WriteSchemeTemplate(path, bytes, Plenty)));
    }
    int status = 0;
    // A failed fork is tested first, because waitpid with -1 would wait for any child. An exit
    // status lies between 0 and 255, so -1 cannot be confused with a result from the child.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(SchemeTemplateFiles, FoldersThatCannotTakeTheFile)
{
    hvktest::TempFolder folder("hvk-schedules-");
    const std::vector<uint8_t> bytes = {0x56, 0x66, 0x6D, 0x71, 2, 0, 0, 0, 0, 0, 0, 0};
    auto plenty = Plenty;
    // A "folder" that is a file.
    QFile plain(QString::fromStdString(folder.File("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The path runs through a regular file, so opening fails for every user, root included, and no
    // child process is needed.
    EXPECT_EQ(WriteSchemeTemplate(plain.fileName() + "/x.scheme", bytes, plenty), TemplateSave::OpenFailed);
    // A folder without write permission, beside one with it.
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    const std::string open = folder.File("open");
    const std::string locked = folder.File("locked");
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    // mkdir's mode is reduced by the umask, 0777 to 0755 with a umask of 022, so the write
    // permission for others is set explicitly.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    // The writable folder is the control: it shows that the failure in the locked one comes from
    // its permissions and not from the change of user.
    EXPECT_EQ(WriteAsUser(QString::fromStdString(open + "/x.scheme"), bytes), static_cast<int>(TemplateSave::Saved));
    EXPECT_EQ(WriteAsUser(QString::fromStdString(locked + "/x.scheme"), bytes), static_cast<int>(TemplateSave::OpenFailed));
    // Gives the owner write permission back, which deleting anything inside the folder would need.
    chmod(locked.c_str(), 0700);
    EXPECT_EQ(TemplateSaveMessage(TemplateSave::OpenFailed), "Failed to open file.");
    EXPECT_EQ(TemplateSaveMessage(TemplateSave::WriteFailed), "Failed to write file.");
    EXPECT_EQ(TemplateSaveMessage(TemplateSave::InsufficientSpace), "There is insufficient space on the target location.");
    EXPECT_EQ(TemplateSaveMessage(TemplateSave::Saved), "Template saved successfully");
}

}  // namespace
