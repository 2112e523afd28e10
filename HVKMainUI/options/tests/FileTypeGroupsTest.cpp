/*
 * Checks the file that holds the file-type groups, and the typing of extensions into a group.
 * Loading sorts groups into a standard and a custom table, saving writes both back in one fixed
 * layout, and the tests compare tables, result codes and exact file text. Each test that touches
 * files works in its own temporary folder. The leading dot links the parts: tables and collected
 * lists carry it, while the file is written without it.
 */
#include "FileTypeGroups.h"

#include "hvktest/TempFolder.h"

#include <QFile>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Binary mode hands over the bytes as they are, so line ends are compared without translation.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FileTypeGroupsTest, ReadsGroupsIntoTheirTables) {
    hvktest::TempFolder folder("hvk-filetypes-");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is loaded.
    std::ofstream(folder.File("groups.xml"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- shipped -->\n<ORVANE>\n"
           "<GROUP default=\"Yes\" name=\"Documents\" icon=\"doc.png\">"
           "<EXTEND default=\"Yes\" name=\"doc\"/><EXTEND default=\"Yes\" name=\".txt\"/>"
           "<EXTEND name=\"\"/><OTHER name=\"x\"/></GROUP>\n"
           "<GROUP default=\"No\" name=\"Mine\"><EXTEND default=\"No\" name=\"abc\"/></GROUP>\n"
           "<GROUP default=\"yes\" name=\"Lower\"/>\n"
           "<GROUP default=\"No\" name=\"Mine\"><EXTEND name=\"def\"/></GROUP>\n"
           "</ORVANE>\n";
    FileTypeGroupTable standard;
    FileTypeGroupTable custom;
    ASSERT_EQ(LoadFileExtend(Q(folder.File("groups.xml")), standard, custom), kFileExtendRead);
    ASSERT_EQ(standard.size(), 1u);
    const FileTypeGroup& documents = standard.at("Documents");
    EXPECT_EQ(documents.entry.icon, "doc.png");
    // Three of the four children count: OTHER is passed over, while the EXTEND with an empty name
    // is kept and becomes a lone dot.
    ASSERT_EQ(documents.extensions.size(), 3);
    EXPECT_EQ(documents.extensions[0].name, ".doc");
    EXPECT_EQ(documents.extensions[1].name, ".txt");
    EXPECT_EQ(documents.extensions[2].name, ".");
    // An attribute that is not in the file reads as an empty text.
    EXPECT_EQ(documents.extensions[2].isDefault, "");
    // "yes" is not "Yes"; a repeated name keeps its entry and takes the later list.
    ASSERT_EQ(custom.size(), 2u);
    EXPECT_EQ(custom.at("Lower").entry.isDefault, "yes");
    // The second "Mine" replaces the list of the first instead of joining it, so "abc" is gone and
    // only ".def" is left.
    ASSERT_EQ(custom.at("Mine").extensions.size(), 1);
    EXPECT_EQ(custom.at("Mine").extensions[0].name, ".def");
    EXPECT_EQ(custom.at("Mine").entry.isDefault, "No");
}

// Fixes order and form together. Standard groups precede custom ones, and "Alpha" is written
// before "Zed" although it was inserted later. A group without extensions becomes a single closed
// element, and its extensions otherwise keep their given order.
TEST(FileTypeGroupsTest, WritesTheFixedForm) {
    hvktest::TempFolder folder("hvk-filetypes-");
    FileTypeGroupTable standard;
    FileTypeGroupTable custom;
    InsertFileTypeGroup(standard, {{"Yes", "Pictures", ""}, {{"Yes", ".jpg", "i"}}});
    // One extension has its dot and the other does not; both are written without it and come back
    // from the file with it.
    InsertFileTypeGroup(custom, {{"No", "Zed", ""}, {{"No", ".z", ""}, {"No", "y", ""}}});
    InsertFileTypeGroup(custom, {{"No", "Alpha", ""}, {}});
    const std::string path = folder.File("FileExtend.xml");
    ASSERT_EQ(SaveFileExtend(Q(path), standard, custom), kFileExtendWritten);
    EXPECT_EQ(ReadAll(path),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<ORVANE>\n"
              "    <GROUP default=\"Yes\" name=\"Pictures\" icon=\"\">\n"
              "        <EXTEND default=\"Yes\" name=\"jpg\" icon=\"i\" comment=\"\"/>\n"
              "    </GROUP>\n"
              "    <GROUP default=\"No\" name=\"Alpha\" icon=\"\"/>\n"
              "    <GROUP default=\"No\" name=\"Zed\" icon=\"\">\n"
              "        <EXTEND default=\"No\" name=\"z\" icon=\"\" comment=\"\"/>\n"
              "        <EXTEND default=\"No\" name=\"y\" icon=\"\" comment=\"\"/>\n"
              "    </GROUP>\n"
              "</ORVANE>\n");

    FileTypeGroupTable readStandard;
    FileTypeGroupTable readCustom;
    ASSERT_EQ(LoadFileExtend(Q(path), readStandard, readCustom), kFileExtendRead);
    EXPECT_EQ(readStandard.at("Pictures").extensions[0].name, ".jpg");
    EXPECT_EQ(readCustom.at("Zed").extensions[1].name, ".y");
}

TEST(FileTypeGroupsTest, BadFilesGiveNoGroupsAndNoFault) {
    hvktest::TempFolder folder("hvk-filetypes-");
    std::ofstream(folder.File("broken.xml")) << "<ORVANE><GROUP name=\"x\">";
    // The length is given because the text begins with a zero byte, at which a string built from
    // the literal alone would end.
    std::ofstream(folder.File("binary.xml")) << std::string("\0\xff\xfe<\x01", 5);
    // Well-formed XML whose root differs in letter case counts as read, but its group is not
    // taken.
    std::ofstream(folder.File("case.xml")) << "<orvane><GROUP default=\"Yes\" name=\"A\"/></orvane>";
    FileTypeGroupTable standard;
    FileTypeGroupTable custom;
    // This entry shows that neither the failed loads nor the one without groups empties a table
    // that already has content.
    InsertFileTypeGroup(custom, {{"No", "Kept", ""}, {}});
    EXPECT_EQ(LoadFileExtend(Q(folder.File("missing.xml")), standard, custom), kFileExtendMissing);
    EXPECT_EQ(LoadFileExtend(Q(folder.File("broken.xml")), standard, custom), kFileExtendNotXml);
    EXPECT_EQ(LoadFileExtend(Q(folder.File("binary.xml")), standard, custom), kFileExtendNotXml);
    EXPECT_EQ(LoadFileExtend(Q(folder.File("case.xml")), standard, custom), kFileExtendRead);
    EXPECT_TRUE(standard.empty());
    EXPECT_EQ(custom.size(), 1u);

    // A missing path and a path that cannot be opened have separate results; the second case names
    // a folder that does not exist.
    EXPECT_EQ(SaveFileExtend(QString(), standard, custom), kFileExtendNoPath);
    EXPECT_EQ(SaveFileExtend(Q(folder.File("no/such/folder.xml")), standard, custom),
              kFileExtendNotWritable);
}

// An empty part ends the collecting, so "exe;;doc" gives ".exe" alone and still counts as taken.
// An extension that is too long refuses the whole text, and even the "a" before it is not kept.
TEST(FileTypeGroupsTest, CollectsTypedExtensions) {
    struct Case {
        QString text;
        bool taken;
        QStringList list;
    };
    // The limit counts the characters without the added dot: exactly this many pass, and one more
    // in the last case is refused.
    const QString longest(kMaxExtensionChars, QLatin1Char('e'));
    const Case cases[] = {
        {".exe; .html; .doc;", true, {".exe", ".html", ".doc"}},
        {"exe;exe", true, {".exe"}},
        {"exe;;doc", true, {".exe"}},
        {"  my   ext ;tar.gz", true, {".my ext", ".tar.gz"}},
        {"", true, {}},
        {longest, true, {"." + longest}},
        {"a;" + longest + "e;b", false, {}},
    };
    for (const Case& c : cases) {
        QStringList list;
        EXPECT_EQ(CollectExtensions(c.text, list), c.taken) << c.text.toStdString();
        EXPECT_EQ(list, c.list) << c.text.toStdString();
    }
    // Another OK collects afresh after a refusal, and a collected one is not taken twice.
    QStringList list{".exe"};
    EXPECT_TRUE(CollectExtensions("exe;doc", list));
    EXPECT_EQ(list, QStringList({".exe", ".doc"}));
}

}  // namespace
