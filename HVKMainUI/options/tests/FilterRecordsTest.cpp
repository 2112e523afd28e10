/*
 * Checks how exclusion entries and file-type groups are stored in the option document and read
 * back. The tests build a CJBuilder in memory, either empty or from literal JSON text, call the
 * writers or readers on it, and then inspect raw members through JsonGet calls or the
 * ExcludeRecord and the group table that the readers return. Raw inspection pins the stored
 * layout, while the round trips pin that readers and writers agree on it. Each test makes its own
 * documents, so no state passes from one test to another.
 */
#include "FilterRecords.h"

#include "Json.h"

#include <gtest/gtest.h>

namespace {

CJBuilder Parse(const std::u16string& text) {
    // The length is in bytes: two for each UTF-16 unit, plus two for the terminating null.
    return CJBuilder(text.c_str(), static_cast<unsigned>(text.size() * 2 + 2));
}

std::u16string TextOf(CJBuilder& doc) {
    // The text is fetched after Serialize. A null text becomes an empty string here, because a
    // std::u16string must not be constructed from a null pointer.
    doc.Serialize();
    return doc.GetText() ? std::u16string(doc.GetText()) : std::u16string();
}

TEST(FilterRecordsTest, WritesEachEntryIntoTheKeyOfItsKind) {
    CJBuilder doc;
    // Of these five, only "C:\Temp" lands in "wszPath". The share, the variable, the wildcard and
    // the bare drive "C:" without a backslash all go to "wszTypeFilter".
    WriteFileFilter(doc, {u"C:\\Temp", u"\\\\server\\share", u"%Temp%", u"*.tmp", u"C:"});
    CJsonRef filter = doc[u"FILE_FILTER"];
    uint32_t magic = 0;
    ASSERT_TRUE(JsonGetUInt(filter[u"nMagic"], magic));
    EXPECT_EQ(magic, 3925994242u);
    // 3925994242 is above 2147483647, so a signed 32-bit store would come back here as -368973054.
    int64_t wide = 0;
    ASSERT_TRUE(JsonGetInt64(filter[u"nMagic"], wide));
    EXPECT_EQ(wide, 3925994242);  // zero-extended, not negative
    uint32_t count = 0;
    ASSERT_TRUE(JsonGetUInt(filter[u"nItemCount"], count));
    EXPECT_EQ(count, 5u);

    const struct {
        const char16_t* key;
        const char16_t* path;
        const char16_t* type;
    } expected[] = {
        {u"0", u"C:\\Temp", u""},       {u"1", u"", u"\\\\server\\share"},
        {u"2", u"", u"%Temp%"},         {u"3", u"", u"*.tmp"},
        {u"4", u"", u"C:"},
    };
    for (const auto& e : expected) {
        std::u16string path;
        std::u16string type;
        ASSERT_TRUE(JsonGetString(filter[e.key][u"wszPath"], path));
        ASSERT_TRUE(JsonGetString(filter[e.key][u"wszTypeFilter"], type));
        EXPECT_EQ(path, e.path);
        EXPECT_EQ(type, e.type);
        EXPECT_EQ(JsonSize(filter[e.key][u"dwRsvd"]), 4u);
        for (int k = 0; k < 4; ++k) {
            // Starting at -1 means a zero has to come from the document.
            int32_t value = -1;
            ASSERT_TRUE(JsonGetInt(filter[e.key][u"dwRsvd"][k], value));
            EXPECT_EQ(value, 0);
        }
    }
}

TEST(FilterRecordsTest, ReaderStopsWhereTheRecordStops) {
    struct Case {
        const char16_t* doc;
        bool valid;
        std::vector<std::u16string> entries;
        bool useExclude;
    };
    // A wrong magic or a missing "nItemCount" makes the record invalid, and then even a stored
    // "useexcludefilter" of true is reported as false. In the second case the count is 5 but key
    // "3" is absent, so reading ends after "2" and the entry at "4" is not returned.
    const Case cases[] = {
        {u"{\"FILE_FILTER\":{\"nMagic\":0,\"nItemCount\":1,\"0\":{\"wszPath\":\"C:\\\\x\","
         u"\"wszTypeFilter\":\"\"}},\"performance\":{\"useexcludefilter\":true}}",
         false, {}, false},
        {u"{\"FILE_FILTER\":{\"nMagic\":3925994242,\"nItemCount\":5,"
         u"\"0\":{\"wszPath\":\"\",\"wszTypeFilter\":\"a\"},"
         u"\"1\":{\"wszPath\":\"C:\\\\b\",\"wszTypeFilter\":\"\"},"
         u"\"2\":{\"wszPath\":\"\",\"wszTypeFilter\":\"c\"},"
         u"\"4\":{\"wszPath\":\"\",\"wszTypeFilter\":\"e\"}},"
         u"\"performance\":{\"useexcludefilter\":true}}",
         true, {u"a", u"C:\\b", u"c"}, true},
        // A missing "wszTypeFilter" ends the reading though "wszPath" is there.
        {u"{\"FILE_FILTER\":{\"nMagic\":3925994242,\"nItemCount\":2,"
         u"\"0\":{\"wszPath\":\"\",\"wszTypeFilter\":\"a\"},"
         u"\"1\":{\"wszPath\":\"C:\\\\b\"}}}",
         true, {u"a"}, false},
        {u"{\"FILE_FILTER\":{\"nMagic\":3925994242}}", false, {}, false},
        {u"{}", false, {}, false},
    };
    for (const Case& c : cases) {
        CJBuilder doc = Parse(c.doc);
        const std::u16string before = TextOf(doc);
        const ExcludeRecord record = ReadFileFilter(doc);
        EXPECT_EQ(record.valid, c.valid);
        EXPECT_EQ(record.entries, c.entries);
        EXPECT_EQ(record.useExclude, c.useExclude);
        EXPECT_EQ(TextOf(doc), before);  // reading adds nothing
    }
}

TEST(FilterRecordsTest, LongTextsAreWrittenWholeAndReadBack) {
    CJBuilder doc;
    // The pattern has 600 units and the path below 303, both beyond the 260 of MAX_PATH.
    const std::u16string pattern = u"*" + std::u16string(599, u'p');
    const std::u16string longPath = u"C:\\" + std::u16string(300, u'q');
    WriteFileFilter(doc, {pattern, longPath, u"x"});
    const ExcludeRecord record = ReadFileFilter(doc);
    EXPECT_EQ(record.entries, (std::vector<std::u16string>{pattern, longPath, u"x"}));

    // Saving fewer entries leaves the old keys, which the reader no longer looks at.
    WriteFileFilter(doc, {u"y"});
    EXPECT_TRUE(JsonHasMember(doc[u"FILE_FILTER"], u"2"));
    EXPECT_EQ(ReadFileFilter(doc).entries, std::vector<std::u16string>{u"y"});
}

TEST(FilterRecordsTest, DefaultRecordHasFivePatternsAndNoSwitch) {
    CJBuilder doc;
    WriteDefaultFileFilter(doc);
    const ExcludeRecord record = ReadFileFilter(doc);
    EXPECT_TRUE(record.valid);
    EXPECT_EQ(record.entries, DefaultExcludeEntries());
    EXPECT_EQ(record.entries.size(), 5u);
    EXPECT_EQ(record.entries[4],
              u"%LocalAppdata%\\Microsoft\\windows\\Temporary Internet Files");
    // The default record does not create the "performance" section. The switch is a separate
    // write, which ReadFileFilter then combines with the entries.
    EXPECT_FALSE(JsonHasMember(doc.Root(), u"performance"));
    WriteUseExcludeFilter(doc, true);
    EXPECT_TRUE(ReadFileFilter(doc).useExclude);
}

TEST(FilterRecordsTest, ExtensionPatterns) {
    // A dot is put in front only when the text has none, so "tar.gz" becomes "*tar.gz". Outer
    // blanks go and inner runs shrink to one. Blanks alone still give "*.", whereas empty text
    // gives an empty pattern.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u".doc", u"*.doc"}, {u"doc", u"*.doc"},     {u"tar.gz", u"*tar.gz"},
        {u"   ", u"*."},     {u"", u""},             {u"  my  ext ", u"*.my ext"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtensionPattern(c.first), c.second);
    }
}

TEST(FilterRecordsTest, IncludeFilterRoundTripAndLimits) {
    CJBuilder doc;
    std::vector<std::u16string> many;
    for (int i = 0; i < 300; ++i) {
        // Each name is stored as ".exta;" and the like, six units, so 300 of them need 1800 and
        // overflow the limit of 1023.
        many.push_back(u"ext" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
    }
    const std::u16string longName(100, u'N');
    WriteIncludeFilter(doc, {{u"Documents", {u".doc", u"txt"}},
                             {longName, many},
                             {u"Empty", {}},
                             {u"After", {u".x"}}});
    uint32_t count = 0;
    ASSERT_TRUE(JsonGetUInt(doc[u"KV_FILTER"][u"nGroupNo"], count));
    EXPECT_EQ(count, 4u);
    std::u16string filter;
    ASSERT_TRUE(JsonGetString(doc[u"KV_FILTER"][u"1"][u"szFilter"], filter));
    EXPECT_LE(filter.size(), 1023u);
    // 170 whole items fill 1020 units and the next would need 1026, so the lower bound shows that
    // the text is filled up to the limit rather than dropped.
    EXPECT_GT(filter.size(), 1023u - 7);  // only the rest of that group is dropped
    std::u16string name;
    ASSERT_TRUE(JsonGetString(doc[u"KV_FILTER"][u"1"][u"szGroup"], name));
    EXPECT_EQ(name, std::u16string(79, u'N'));

    const auto table = ReadIncludeFilter(doc);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table.at(u"Documents"), u".doc;.txt;");
    EXPECT_EQ(table.at(u"Empty"), u";");
    // The overflow of group "1" must not disturb the groups written after it.
    EXPECT_EQ(table.at(u"After"), u".x;");

    WriteIncludeFilterOff(doc);
    EXPECT_FALSE(ReadIsFileType(doc));
    // The switch decides the result, not the presence of groups: the table reads as empty although
    // the stored groups remain.
    EXPECT_TRUE(ReadIncludeFilter(doc).empty());
    EXPECT_TRUE(JsonHasMember(doc[u"KV_FILTER"], u"nGroupNo"));  // the rest stays
}

}  // namespace
