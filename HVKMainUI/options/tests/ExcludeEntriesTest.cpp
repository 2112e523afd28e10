/*
 * Checks how typed exclusion texts become list entries, from splitting a path to adding the parts
 * of an input. The tables pair an input with its expected result, and a fake drive resolver stands
 * in for mapped drives, so no network is needed. Normalising, adding and the check of typed input
 * are tested apart because they treat the same text differently: an empty part passes the check
 * but ends the adding.
 */
#include "ExcludeEntries.h"
#include "WinPathSplit.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The cases cover missing parts and misleading separators. A share path has no ':' as its second
// unit, so its server belongs to the folder; ".tmp" is all extension with an empty name;
// "file.tar.gz" is divided at its last dot only.
TEST(WinPathSplitTest, SplitsAsTheRunTimeLibraryDoes) {
    struct Case {
        const char16_t* path;
        WinPathParts parts;
    };
    const Case cases[] = {
        {u"C:\\Temp\\", {u"C:", u"\\Temp\\", u"", u""}},
        {u"C:\\Data\\report.doc", {u"C:", u"\\Data\\", u"report", u".doc"}},
        {u"Z:\\Projects\\", {u"Z:", u"\\Projects\\", u"", u""}},
        {u"C:", {u"C:", u"", u"", u""}},
        {u"C:file.tar.gz", {u"C:", u"", u"file.tar", u".gz"}},
        {u"Cache", {u"", u"", u"Cache", u""}},
        {u".tmp", {u"", u"", u"", u".tmp"}},
        {u"*.tmp", {u"", u"", u"*", u".tmp"}},
        {u"\\\\srv\\data\\x.txt", {u"", u"\\\\srv\\data\\", u"x", u".txt"}},
        {u"a.b/c", {u"", u"a.b/", u"c", u""}},
        {u"%Temp%", {u"", u"", u"%Temp%", u""}},
        {u"", {u"", u"", u"", u""}},
    };
    for (const Case& c : cases) {
        const WinPathParts parts = SplitWinPath(c.path);
        // The length of the path identifies a failing case, as a narrow stream does not print
        // UTF-16 text.
        EXPECT_EQ(parts.drive, c.parts.drive) << std::u16string(c.path).size();
        EXPECT_EQ(parts.folder, c.parts.folder);
        EXPECT_EQ(parts.name, c.parts.name);
        EXPECT_EQ(parts.extension, c.parts.extension);
    }
}

TEST(ExcludeEntriesTest, NormalisesEachKindOfEntry) {
    // A plain word gains a star on both sides, a bare extension one in front, and a text with a
    // wildcard stays as typed. A drive path loses all its trailing backslashes, while a share path
    // keeps them inside the stars.
    const std::map<std::u16string, std::u16string> cases = {
        {u"%Temp%", u"%Temp%"},
        {u"C:\\Data\\", u"C:\\Data"},
        {u"C:\\", u"C:"},
        {u"C:\\\\\\", u"C:"},
        {u".tmp", u"*.tmp"},
        {u"*.tmp", u"*.tmp"},
        {u"report.doc", u"report.doc"},
        {u"Cache", u"*Cache*"},
        {u"Ca?he", u"Ca?he"},
        {u"\\\\srv\\data\\Projects\\", u"*\\\\srv\\data\\Projects\\*"},
    };
    for (const auto& c : cases) {
        std::u16string text;
        EXPECT_EQ(NormalizeExcludeEntry(c.first, &text), 0u);
        EXPECT_EQ(text, c.second);
    }
    // The output starts with a known text to show that a refused entry leaves it alone.
    std::u16string untouched = u"x";
    EXPECT_EQ(NormalizeExcludeEntry(u"", &untouched), kEmptyExcludeEntry);
    EXPECT_EQ(untouched, u"x");
}

// Knows three outcomes: Z is mapped to a share, Y fails with a nonzero code, and any other letter
// succeeds with an empty name, meaning no mapping.
class FakeResolver : public IDriveResolver {
public:
    uint32_t Resolve(char16_t letter, std::u16string* remoteName) override {
        asked += letter;
        // Cleared before the letter is looked at, so a failure also leaves no old name behind.
        remoteName->clear();
        if (letter == u'Z') {
            *remoteName = u"\\\\srv\\data";
        } else if (letter == u'Y') {
            return 1222;  // the connection cannot be read
        }
        return 0;
    }
    std::u16string asked;
};

TEST(ExcludeEntriesTest, AddsThePartsOfAnInput) {
    struct Case {
        const char16_t* input;
        std::vector<std::u16string> rowsBefore;
        std::vector<std::u16string> added;
    };
    const Case cases[] = {
        {u"C:\\Temp\\|*.bak|Cache", {}, {u"C:\\Temp", u"*.bak", u"*Cache*"}},
        // An empty part ends the adding; what came before stays.
        {u"a||b", {}, {u"*a*"}},
        {u"a|   |b", {}, {u"*a*"}},
        {u"", {}, {}},
        // A mapped drive is replaced by its share; the result has no ":\" and no ".".
        {u"Z:\\Projects\\", {}, {u"*\\\\srv\\data\\Projects\\*"}},
        // A drive whose connection cannot be read ends the adding.
        {u"a|Y:\\x|b", {}, {u"*a*"}},
        // Exact duplicates are skipped, another letter case is another entry.
        {u"C:\\Temp", {u"C:\\Temp"}, {}},
        {u"c:\\temp", {u"C:\\Temp"}, {u"c:\\temp"}},
        {u"x|x", {}, {u"*x*"}},
        // Inner white space is simplified, outer trimmed.
        {u"  my   file.txt  ", {}, {u"my file.txt"}},
    };
    for (const Case& c : cases) {
        FakeResolver resolver;
        std::vector<std::u16string> rows = c.rowsBefore;
        const std::vector<std::u16string> added = AddExcludeEntries(c.input, &rows, resolver);
        EXPECT_EQ(added, c.added) << std::u16string(c.input).size();
        // The rows must be the earlier ones followed by the added ones in input order, and the
        // returned list must hold the new ones alone.
        std::vector<std::u16string> expectedRows = c.rowsBefore;
        expectedRows.insert(expectedRows.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(rows, expectedRows);
    }
}

// The limits differ by kind: a drive path of 260 units is taken and one of 261 is not, and a
// pattern of 1024 units is refused. The closing "*.ok" shows that an overlong part is skipped
// without ending the adding, unlike an empty part.
TEST(ExcludeEntriesTest, AnEntryLongerThanItsRecordKeyIsNotAdded) {
    FakeResolver resolver;
    std::vector<std::u16string> rows;
    const std::u16string longPath = u"C:\\" + std::u16string(258, u'p');    // 261 units
    const std::u16string fittingPath = u"C:\\" + std::u16string(257, u'q'); // 260 units
    const std::u16string longPattern = u"*." + std::u16string(1022, u'x');  // 1024 units
    AddExcludeEntries(longPath + u"|" + fittingPath + u"|" + longPattern + u"|*.ok", &rows,
                      resolver);
    EXPECT_EQ(rows, (std::vector<std::u16string>{fittingPath, u"*.ok"}));
    // The production resolver knows no mapped drive.
    std::u16string remote = u"x";
    EXPECT_EQ(LocalDriveResolver().Resolve(u'Z', &remote), 0u);
    EXPECT_TRUE(remote.empty());
}

TEST(ExcludeEntriesTest, TypedInputCheck) {
    // Two backslashes may open a share path, but three may not, and a doubled one after a drive is
    // refused. One bad part fails the whole input, as "C:\Data|C:Temp\x:\" shows. "a||b" passes,
    // yet a wholly empty input does not.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"C:\\Temp", true},
        {u"C:\\", true},
        {u"C:\\\\Temp", false},
        {u"C:x:\\", false},
        {u"ab:\\c", false},
        {u"\\\\server\\d:\\data", true},
        {u"\\\\\\server\\d:\\data", false},
        {u"*.tmp|C:\\Data", true},
        {u"C:\\Data|C:Temp\\x:\\", false},
        // Parts without ":\" are not looked at; the check simplifies each part first.
        {u"Cache|%Temp%|\\\\srv\\x", true},
        {u"  C:\\Temp  |  a  ", true},
        {u"a||b", true},
        {u":\\", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExcludeInputPasses(c.first), c.second) << std::u16string(c.first).size();
    }
}

}  // namespace
