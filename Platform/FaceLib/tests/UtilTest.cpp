// Util: values in the configuration files, the user's configuration folder, address and
// mail checks, time texts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "facelib/Util.h"
#include "hvkos/FileTime.h"
#include "hvktest/GuiTest.h"

namespace {

// Checks the helpers for configuration files, addresses, time texts and paths against real files
// and fixed tables. The configuration tests write through writeIni() or copyConfig(), read back
// through readIni(), and look at the file itself with ModeOf() and FileText(). They work in the
// configuration folder the GUI harness provides, which must not hold the program's own folder yet
// when the privacy test starts. The remaining tests compare plain inputs with expected answers,
// apart from the exit mark, which is state shared by the whole process.
mode_t ModeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        // No file these tests expect has mode 0, so a missing one fails the comparison.
        return 0;
    }
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky: 0100600
    // becomes 0600.
    return info.st_mode & 07777;
}

// A file that cannot be opened reads as empty, just like one with nothing in it.
QByteArray FileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Each value is written under one spelling and read under another: "Login" and "key0" are found
// again as "login" and "KEY0", so section and key names ignore case.
TEST(Util, ValuesRoundTripThroughTheIniFile)
{
    // Chosen for what a text format easily loses: an empty list against a list of one empty
    // string, a list of one against a plain string, and commas, quotes, backslashes, line ends and
    // outer spaces inside items. Plain text that starts like an encoded list must come back as
    // text.
    const QList<QVariant> values = {
        QSize(860, 600),
        QStringList{QStringLiteral("only")},
        QStringList{},
        QStringList{QString()},
        QStringList{QStringLiteral("a"), QString(), QStringLiteral("c")},
        QStringList{QStringLiteral("1,2"), QStringLiteral("say \"hi\""), QStringLiteral("back\\slash")},
        QStringList{QStringLiteral(" padded "), QStringLiteral("two\nlines"), QStringLiteral("@at")},
        QStringList{QStringLiteral("server"), QStringLiteral("admin"), QStringLiteral("c3RvcmVk+/=")},
        QStringLiteral("plain, with commas"),
        QStringLiteral("@List(not a list)"),
        QStringLiteral(""),
    };
    int i = 0;
    for (const QVariant& value : values) {
        SCOPED_TRACE(Util::EncodeIniValue(value).toStdString());
        const QString key = QStringLiteral("key%1").arg(i++);
        ASSERT_TRUE(Util::writeIni(QStringLiteral("Login"), key, value, QStringLiteral("userconfig")));
        QVariant back;
        ASSERT_TRUE(Util::readIni(QStringLiteral("login"), key.toUpper(), back, QStringLiteral("userconfig")));
        // Comparing two QVariants may convert one to the other's type, so the type is checked on
        // its own.
        EXPECT_EQ(back.type(), value.type() == QVariant::String ? QVariant::String : value.type());
        EXPECT_EQ(back, value);
    }
}

// Flags and numbers are not promised to keep their type, only to convert back: the test reads them
// with toBool() and toInt() and does not compare the variants.
TEST(Util, NumbersAndFlagsReadBackAsTextThatConverts)
{
    ASSERT_TRUE(Util::writeIni(QStringLiteral("settings"), QStringLiteral("autoUpdate"), true,
                               QStringLiteral("userconfig")));
    ASSERT_TRUE(Util::writeIni(QStringLiteral("left-content"), QStringLiteral("content_width"), 240,
                               QStringLiteral("userconfig")));
    QVariant flag;
    QVariant width;
    ASSERT_TRUE(Util::readIni(QStringLiteral("settings"), QStringLiteral("autoUpdate"), flag, QStringLiteral("userconfig")));
    ASSERT_TRUE(Util::readIni(QStringLiteral("left-content"), QStringLiteral("content_width"), width,
                              QStringLiteral("userconfig")));
    EXPECT_TRUE(flag.toBool());
    EXPECT_EQ(width.toInt(), 240);

    // A missing key leaves the value alone; an invalid value removes the key.
    QVariant untouched = QStringLiteral("kept");
    EXPECT_FALSE(Util::readIni(QStringLiteral("settings"), QStringLiteral("missing"), untouched,
                               QStringLiteral("userconfig")));
    EXPECT_EQ(untouched, QVariant(QStringLiteral("kept")));
    // The write that removes the key still reports success; only the read after it fails.
    ASSERT_TRUE(Util::writeIni(QStringLiteral("settings"), QStringLiteral("autoUpdate"), QVariant(),
                               QStringLiteral("userconfig")));
    EXPECT_FALSE(Util::readIni(QStringLiteral("settings"), QStringLiteral("autoUpdate"), untouched,
                               QStringLiteral("userconfig")));
}

TEST(Util, HandWrittenValuesOfTheShippedFilesDecode)
{
    QTemporaryDir shipped;
    // The copy takes its name from the source file, so this one must be called "uiconfig" to be
    // found under that name below.
    const QString path = shipped.filePath(QStringLiteral("uiconfig"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[window-size]\nmain-win=@Size(1175 832)\n[main]\nlang=@List(en, zh)\n"
               "copyright=Copyright (C) %1, all rights\n");
    file.close();
    ASSERT_TRUE(Util::copyConfig(path));
    const QString copy = Util::ConfigFileName(QStringLiteral("uiconfig"));
    EXPECT_EQ(FileText(copy), FileText(path));
    // The copy is readable by its owner alone, while its content is the same byte for byte.
    EXPECT_EQ(ModeOf(copy), mode_t(0600));
    QVariant size;
    QVariant langs;
    QVariant copyright;
    ASSERT_TRUE(Util::readIni(QStringLiteral("window-size"), QStringLiteral("main-win"), size, QStringLiteral("uiconfig")));
    ASSERT_TRUE(Util::readIni(QStringLiteral("main"), QStringLiteral("lang"), langs, QStringLiteral("uiconfig")));
    // Takes a full path and so reads the source file itself, where readIni() takes a name in the
    // user's folder.
    ASSERT_TRUE(Util::readIniEx(QStringLiteral("main"), QStringLiteral("copyright"), copyright, path));
    EXPECT_EQ(size, QVariant(QSize(1175, 832)));
    EXPECT_EQ(langs.toStringList(), (QStringList{QStringLiteral("en"), QStringLiteral("zh")}));
    EXPECT_EQ(copyright.toString(), QStringLiteral("Copyright (C) %1, all rights"));

    // A second copy replaces the first.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[window-size]\nmain-win=@Size(800 600)\n");
    file.close();
    ASSERT_TRUE(Util::copyConfig(path));
    // Reading 800 x 600 shows that the new copy is used and nothing of the earlier read lingers.
    ASSERT_TRUE(Util::readIni(QStringLiteral("window-size"), QStringLiteral("main-win"), size, QStringLiteral("uiconfig")));
    EXPECT_EQ(size, QVariant(QSize(800, 600)));
    EXPECT_FALSE(Util::copyConfig(shipped.filePath(QStringLiteral("missing"))));
}

TEST(Util, UserconfigIsPrivateInAPrivateFolder)
{
    const QString folder = QString::fromStdString(hvktest::CurrentGuiFolders().config) + QStringLiteral("/Orvane/HVK");
    // The folder must be absent first, so that the modes below are those the first write gave it
    // and not ones left from before.
    EXPECT_FALSE(QFileInfo::exists(folder));
    ASSERT_TRUE(Util::writeIni(QStringLiteral("Login"), QStringLiteral("IsFirst"), false, QStringLiteral("userconfig")));
    EXPECT_EQ(Util::ConfigFileName(QStringLiteral("userconfig")), folder + QStringLiteral("/userconfig"));
    EXPECT_EQ(ModeOf(folder), mode_t(0700));
    // The write creates two levels, and the upper one has to be private as well.
    EXPECT_EQ(ModeOf(QFileInfo(folder).path()), mode_t(0700));
    EXPECT_EQ(ModeOf(folder + QStringLiteral("/userconfig")), mode_t(0600));
    // Only the file's own name counts: no way out of the folder.
    EXPECT_EQ(Util::ConfigFileName(QStringLiteral("../../escape")), folder + QStringLiteral("/escape"));
}

// Accepts exactly four decimal parts from 0 to 255. Both ends of the range pass, 256 fails, and so
// do an empty part as in "1..3.4" and a space on either side, since nothing is trimmed.
TEST(Util, IPAddressCheck)
{
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"127.0.2.1", true}, {"0.0.0.0", true},    {"255.255.255.255", true}, {"1.2", false},
        {"1.2.3", false},    {"1.2.3.4.5", false}, {"256.1.1.1", false},      {"1.2.3.-4", false},
        {"a.b.c.d", false},  {" 1.2.3.4", false},  {"1.2.3.4 ", false},       {"", false},
        {"1..3.4", false},   {"host-1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Util::IsIPAddress(QString::fromLatin1(c.text)), c.ok) << c.text;
    }
}

// One bare address with a single @ is wanted. The domain needs a dot, so "user@localhost" fails,
// and empty pieces between dots fail on either side of the @.
TEST(Util, MailCheck)
{
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"admin@example.com", true},     {"first.last+tag@mail.example.org", true},
        {"a@b.co", true},                {"no-at.example.com", false},
        {"two@@example.com", false},     {"@example.com", false},
        {"user@", false},                {"user@localhost", false},
        {"user@.example.com", false},    {".user@example.com", false},
        {"us..er@example.com", false},   {"user name@example.com", false},
        {"user@example.com, x", false},  {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Util::IsMail(QString::fromLatin1(c.text)), c.ok) << c.text;
    }
}

TEST(Util, FormateTimeOfAFixedFileTime)
{
    // 2021-03-04 05:06:07 UTC (TZ is UTC in the tests).
    const uint64_t fileTime = hvkos::FileTimeFromUnix(1614834367);
    // The placeholders are year, month, day, hour, minute and second, padded with zeros: March
    // gives "03".
    EXPECT_EQ(Util::FormateTime(fileTime, QStringLiteral("%1-%2-%3 %4:%5:%6")), QStringLiteral("2021-03-04 05:06:07"));
    // A format may use the placeholders in any order and leave some out.
    EXPECT_EQ(Util::FormateTime(fileTime, QStringLiteral("%3/%2/%1")), QStringLiteral("04/03/2021"));
}

// Relative paths are resolved against the program's folder, not the current one, and backslashes
// count as separators. An absolute path is only tidied: "/abs/x/../y" becomes "/abs/y".
TEST(Util, ResourcePathsAndTheExitMark)
{
    EXPECT_EQ(Util::getResFullPath(QStringLiteral("../res/icon_info.png")),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../res/icon_info.png")));
    EXPECT_EQ(Util::getResFullPath(QStringLiteral("..\\res\\default")),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../res/default")));
    EXPECT_EQ(Util::getResFullPath(QStringLiteral("/abs/x/../y")), QStringLiteral("/abs/y"));
    EXPECT_FALSE(Util::IsExitExe());
    // Only sets a mark and returns, so the code that asks IsExitExe() has to act on it. The check
    // before needs the mark to be unset when the test starts.
    Util::ExitExe();
    EXPECT_TRUE(Util::IsExitExe());
    EXPECT_EQ(Util::GetWindowTitleColor(), QColor(75, 174, 178));
}
