// The console's data files as the build lays them out: every "../res/" and "../string/"
// path its sources name, the pictures of the list, the catalogues (they compile, English is
// complete, a text missing from Chinese shows its English display text) and both languages
// through the language index.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QRegularExpression>
#include <QTextStream>
#include <QSet>
#include <QTranslator>
#include <QXmlStreamReader>
#include <cstdlib>
#include <map>
#include <set>

#include "ConsoleConfig.h"
#include "UIPublic.h"
#include "hvkos/IniFile.h"
#include "hvkos/Registry.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/FileOverride.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace {

// HVK_SOURCE_DIR has to be a string literal supplied by the build, since it is joined with the
// text after it at compile time. Catalogues and the picture list are read from this source tree,
// whereas FullPath leads to the files as they are laid out.
const QString kSources = QStringLiteral(HVK_SOURCE_DIR "/HVKMainUI");
// The console's sources: its own and those of its widget library.
const QStringList kSourceFolders = {kSources, QStringLiteral(HVK_SOURCE_DIR "/Platform/FaceLib")};
// The catalogue test runs lrelease and lupdate from this folder, so both tools must be in it.
const QString kQtBin = QStringLiteral(HVK_QT_BIN);
// Each entry serves as a folder name under lang/, as the Language value written for the index test
// and as a key of waitDeploy there. A further language therefore needs its own waitDeploy entry,
// because at() throws on a missing key.
const char* const kLanguages[] = {"en", "zh"};

// The numbered frames of the animations the console names with "%1".
struct Frames {
    // Frames are numbered from 0, so the last one is count - 1.
    int count;
    // The width to which a frame number is padded with zeros.
    int digits;
};
// The keys are the path literals exactly as the sources write them. An entry of {24, 2} stands for
// loading00.png to loading23.png. A "%1" path without an entry here ends up in unknownPatterns and
// fails the test that reads it.
const std::map<QString, Frames> kAnimations = {
    {QStringLiteral("../res/loading/loading%1.png"), {24, 2}},
    {QStringLiteral("../res/checkUpdate/update_animation%1.png"), {120, 3}},
};

QStringList ConsoleSources()
{
    QStringList files;
    for (const QString& folder : kSourceFolders) {
        QDirIterator it(folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Test sources hold paths and texts of their own, such as the "%1" keys above, which
            // are not the console's, so they are left out of both the path scan and the lupdate
            // run.
            if (!file.contains(QLatin1String("/tests/"))) {
                files << file;
            }
        }
    }
    return files;
}

// Every "../res/…" and "../string/…" text of the sources, frames expanded.
std::set<QString> NamedResources(QStringList& unknownPatterns)
{
    std::set<QString> paths;
    // Only a literal that begins with one of the two folders matches. Group 1 is the path without
    // its quotes.
    static const QRegularExpression literal(QStringLiteral("\"(\\.\\./(?:res|string)/[^\"]*)\""));
    for (const QString& file : ConsoleSources()) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            continue;
        }
        // The code without its line comments: a path a comment names is no resource.
        QString text;
        // Each line is scanned on its own for the start of a line comment. The quote state starts
        // afresh on every line.
        for (const QString& line : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'))) {
            int cut = -1;
            bool quoted = false;
            for (int i = 0; i + 1 < line.size() && cut < 0; ++i) {
                if (line[i] == QLatin1Char('"') && (i == 0 || line[i - 1] != QLatin1Char('\\'))) {
                    quoted = !quoted;
                } else if (!quoted && line[i] == QLatin1Char('/') && line[i + 1] == QLatin1Char('/')) {
                    cut = i;
                }
            }
            // The line break goes back in so that the code of neighbouring lines does not run
            // together.
            text += (cut < 0 ? line : line.left(cut)) + QLatin1Char('\n');
        }
        auto matches = literal.globalMatch(text);
        while (matches.hasNext()) {
            const QString path = matches.next().captured(1);
            if (!path.contains(QLatin1String("%1"))) {
                paths.insert(path);
                continue;
            }
            // The lookup uses the unexpanded path, so the pattern in the source and the key in
            // kAnimations must agree to the letter.
            const auto frames = kAnimations.find(path);
            if (frames == kAnimations.end()) {
                unknownPatterns << path;
                continue;
            }
            for (int i = 0; i < frames->second.count; ++i) {
                // The inner arg pads the number in base 10: frame 7 with 2 digits gives "07" and
                // so loading07.png, with 3 digits "007". The path is copied first because replace
                // changes the string it is called on.
                paths.insert(QString(path).replace(QLatin1String("%1"),
                                                   QStringLiteral("%1").arg(i, frames->second.digits, 10, QLatin1Char('0'))));
            }
        }
    }
    return paths;
}

// Why the file cannot serve as what its name says; empty when it can.
QString Unusable(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0) {
        return QStringLiteral("missing or empty");
    }
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("png") || suffix == QLatin1String("ico") || suffix == QLatin1String("jpg")) {
        QImageReader reader(path);
        // The whole picture is decoded, not just its header, so a file that merely has the right
        // suffix is reported together with the reader's reason.
        return reader.read().isNull() ? QStringLiteral("no picture: ") + reader.errorString() : QString();
    }
    if (suffix == QLatin1String("gif")) {
        QMovie movie(path);
        // A GIF with a single frame is a valid movie but would stand still, so it counts as
        // unusable.
        return movie.isValid() && movie.frameCount() > 1 ? QString() : QStringLiteral("no animation");
    }
    if (suffix == QLatin1String("qm")) {
        QTranslator translator;
        return translator.load(path) ? QString() : QStringLiteral("no catalogue");
    }
    // For a style sheet it is enough to be present and not empty; its rules are not parsed here.
    if (suffix == QLatin1String("css")) {
        return QString();
    }
    // Settings files: Windows ini text with at least one section.
    QFile file(path);
    file.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        // The first line that is neither blank nor a ';' comment decides: "[main]" passes, while
        // "port=1" ahead of any section does not.
        return line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')) ? QString()
                                                                                     : QStringLiteral("no ini file");
    }
    // Reached when no such line turned up, for example in a file made of comments only.
    return QStringLiteral("no ini file");
}

// Paths are taken relative to the bin folder, as the sources write them: "../res/default" resolves
// to res/default beside bin, and a bare "MgrConfig.ini" lies in bin itself. The base folder has to
// end with a slash, since "bin/" is appended directly.
QString FullPath(const QString& relative) { return GetLangBaseFolder() + QStringLiteral("bin/") + relative; }

// (context, source) -> translation of a catalogue.
using Catalogue = std::map<std::pair<QString, QString>, QString>;

// Reads the XML as a stream, keeping the latest context and source until a translation element
// completes the entry. This relies on name coming before the messages of its context and source
// before its translation. A file that cannot be opened gives an empty map, and a repeated key
// keeps its last translation.
Catalogue ReadCatalogue(const QString& path)
{
    Catalogue messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context, source, translation;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            continue;
        }
        const auto name = xml.name();
        if (name == QLatin1String("context")) {
            context.clear();
        } else if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            // The attribute has to be read first, because readElementText moves the reader on to
            // the closing tag, where the attributes are gone.
            const bool unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
            translation = xml.readElementText();
            // An unfinished translation is stored as empty text, so the key is still found but
            // callers see that it has no display text.
            messages[{context, source}] = unfinished ? QString() : translation;
        }
    }
    return messages;
}

// Tells whether a text starts with a part in braces or square brackets that holds at least one
// character: "[menu]Open" does, "Open [menu]" and "{}Open" do not. It is applied to sources, to
// pick the keys that need a display text, and to translations, to catch a key shown as it stands.
bool HasKeyPrefix(const QString& source)
{
    static const QRegularExpression prefix(QStringLiteral("^(\\{[^}]+\\}|\\[[^\\]]+\\])"));
    return prefix.match(source).hasMatch();
}

}  // namespace

TEST(Resources, EveryPathTheSourcesNameIsThereAndUsable)
{
    QStringList unknownPatterns;
    const std::set<QString> paths = NamedResources(unknownPatterns);
    EXPECT_TRUE(unknownPatterns.isEmpty()) << "frames unknown to this test: "
                                           << unknownPatterns.join(QLatin1Char(' ')).toStdString();
    EXPECT_GE(paths.size(), 25u);  // the loading frames at least
    for (const QString& relative : paths) {
        SCOPED_TRACE(relative.toStdString());
        // A path ending in a slash names a folder, so there is no single file to try and only the
        // folder itself is checked.
        if (relative.endsWith(QLatin1Char('/'))) {
            EXPECT_TRUE(QFileInfo(FullPath(relative)).isDir());
            continue;
        }
        EXPECT_EQ(Unusable(FullPath(relative)), QString());
    }
}

TEST(Resources, EveryListedPictureAndDataFileIsLaidOut)
{
    QFile list(kSources + QStringLiteral("/res/pictures.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&list);
    int pictures = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The name, width and height are read by index below, so a short line has to end the test
        // here.
        ASSERT_GE(parts.size(), 5) << line.toStdString();
        QString path = QStringLiteral("../res/") + parts[0];
        const int mark = path.indexOf(QLatin1Char('%'));
        if (mark >= 0) {
            // The digit after '%' is the number of places, and both characters are replaced by
            // that many zeros: "loading%2.png" becomes "loading00.png".
            path.replace(mark, 2, QString(path.at(mark + 1).digitValue(), QLatin1Char('0')));  // the first frame
        }
        EXPECT_EQ(Unusable(FullPath(path)), QString()) << path.toStdString();
        QImageReader reader(FullPath(path));
        // The size laid out must equal the width and height in the second and third fields of the
        // list.
        EXPECT_EQ(reader.size(), QSize(parts[1].toInt(), parts[2].toInt())) << path.toStdString();
        ++pictures;
    }
    // Without a lower bound, an empty or truncated list would pass with nothing checked.
    EXPECT_GT(pictures, 100);
    for (const char* file : {"../res/loading.gif", "../res/StyleSheet.css", "../res/default", "../res/langind.ini",
                             "../res/multi/en/uiconfig", "../res/multi/zh/uiconfig", "../res/CNVer/mainland.ini",
                             "../string/qt_zh_CN.qm", "../string/qtbase_zh_CN.qm", "MgrConfig.ini", "uxmeter.ini"}) {
        EXPECT_EQ(Unusable(FullPath(QString::fromLatin1(file))), QString()) << file;
    }
    for (const char* lang : kLanguages) {
        for (const char* file : {"url.ini", "errorindex.ini", "errormsg.ini", "KVEMLib.ini"}) {
            const QString path = GetLangBaseFolder() + QStringLiteral("lang/%1/%2").arg(lang, file);
            EXPECT_EQ(Unusable(path), QString()) << path.toStdString();
        }
    }
    // The shipped consent is "no": reports need the user's yes.
    EXPECT_EQ(hvkos::IniReadString(FullPath(QStringLiteral("uxmeter.ini")).toStdString(), u"UserExperience", u"JOIN",
                                   u"missing"),
              u"0");
    // The fallback of 0 differs from the expected port, so a missing file or key cannot pass as
    // the right value.
    EXPECT_EQ(hvkos::IniReadInt(FullPath(QStringLiteral("../res/default")).toStdString(), u"main", u"port", 0), 4700);
}

// Pictures that must not be taken for other controls: a computer's online and offline
// states are round dots (their corners clear), not the ticked and crossed boxes the lists'
// check boxes look like; the title bar's maximise is not its minimise turned upside down
// (a chevron up, the pictures of "collapse" and "more buttons"), and restore differs from
// maximise.
TEST(Resources, StatesAndTitleButtonsLookLikeWhatTheyDo)
{
    // One common pixel format lets alpha values be read and whole pictures be compared, however
    // each file stores its pixels.
    auto picture = [](const char* name) {
        return QImage(FullPath(QStringLiteral("../res/") + QLatin1String(name))).convertToFormat(QImage::Format_ARGB32);
    };
    for (const char* state : {"state_normal.png", "state_closed.png"}) {
        SCOPED_TRACE(state);
        const QImage image = picture(state);
        ASSERT_FALSE(image.isNull());
        // Taken from the width and used for rows as well, so these pictures are expected to be
        // square.
        const int last = image.width() - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last), QPoint(1, 1)}) {
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
        }
        // The solid centre is needed beside the clear corners, which an entirely transparent
        // picture would have too.
        EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
        // Images of different sizes are unequal whatever they show, so the check box is scaled to
        // the same size to make the comparison mean something.
        EXPECT_NE(image, picture("check_sel.png").scaled(image.size()));
    }
    const QImage online = picture("state_normal.png");
    const QRgb centre = online.pixel(online.width() / 2, online.height() / 2);
    // The margin asks for a clear lead: with red at 60, green must be above 100.
    EXPECT_GT(qGreen(centre), qRed(centre) + 40) << "online is green";
    const QImage offline = picture("state_closed.png");
    const QRgb grey = offline.pixel(offline.width() / 2, offline.height() / 2);
    EXPECT_LT(std::abs(qRed(grey) - qBlue(grey)), 40) << "offline is grey";

    for (const char* state : {"normal", "hover", "press", "disable"}) {
        SCOPED_TRACE(state);
        // The text made by arg lives until the end of the full expression, so the pointer from
        // qPrintable stays valid during the call to picture.
        const QImage maximise = picture(qPrintable(QStringLiteral("maximum_%1.png").arg(state)));
        const QImage minimise = picture(qPrintable(QStringLiteral("minimize_%1.png").arg(state)));
        const QImage restore = picture(qPrintable(QStringLiteral("restore_%1.png").arg(state)));
        ASSERT_FALSE(maximise.isNull() || minimise.isNull() || restore.isNull());
        // Alike within a few levels: the chevron's edges are smoothed a little differently.
        const QImage flipped = minimise.mirrored(false, true);
        int differing = 0;
        for (int y = 0; y < maximise.height(); ++y) {
            for (int x = 0; x < maximise.width(); ++x) {
                // Counts the pixels whose opacity differs by more than 64 of 255. Only alpha is
                // compared, so a change of colour alone would not make the shapes count as
                // different.
                differing += std::abs(qAlpha(maximise.pixel(x, y)) - qAlpha(flipped.pixel(x, y))) > 64 ? 1 : 0;
            }
        }
        EXPECT_GT(differing, 20) << "maximise is minimise upside down";
        EXPECT_NE(maximise, restore);
    }
}

TEST(Resources, CataloguesCompileAndEnglishIsComplete)
{
    hvktest::TempFolder out("hvk-catalogues-");
    QStringList catalogues = QDir(kSources + QStringLiteral("/lang")).entryList({QStringLiteral("*.ts")});
    ASSERT_FALSE(catalogues.isEmpty());
    for (const QString& ts : catalogues) {
        // The compiled catalogues go to the temporary folder, which leaves the source tree as it
        // was.
        const std::string qm = out.File(QFileInfo(ts).baseName().toStdString() + ".qm");
        EXPECT_EQ(hvktest::RunProgram({(kQtBin + QStringLiteral("/lrelease")).toStdString(), "-silent",
                                       (kSources + QStringLiteral("/lang/") + ts).toStdString(), "-qm", qm},
                                      ""),
                  0)
            << ts.toStdString();
        QTranslator translator;
        EXPECT_TRUE(translator.load(QString::fromStdString(qm))) << ts.toStdString();
    }

    // Every text of the sources has its English entry; a key with a prefix its display text.
    const std::string scanned = out.File("scanned.ts");
    // lupdate collects the texts afresh from the sources, so a text added to the code without an
    // entry in PLX_en.ts shows up as a difference between the two catalogues.
    std::vector<std::string> command = {(kQtBin + QStringLiteral("/lupdate")).toStdString(), "-silent", "-locations",
                                        "none"};
    for (const QString& file : ConsoleSources()) {
        command.push_back(file.toStdString());
    }
    // The output option follows the last source file, as lupdate takes what comes after -ts for
    // catalogues.
    command.insert(command.end(), {"-ts", scanned});
    ASSERT_EQ(hvktest::RunProgram(command, ""), 0);
    const Catalogue sources = ReadCatalogue(QString::fromStdString(scanned));
    const Catalogue english = ReadCatalogue(kSources + QStringLiteral("/lang/PLX_en.ts"));
    EXPECT_FALSE(sources.empty());
    for (const auto& [key, unused] : sources) {
        SCOPED_TRACE((key.first + QStringLiteral(" / ") + key.second).toStdString());
        const auto entry = english.find(key);
        // This has to stop the test, since the entry is dereferenced below.
        ASSERT_NE(entry, english.end()) << "missing from PLX_en.ts";
        // A plain text can be shown as it is, so its English translation may stay empty. A
        // prefixed key such as "[menu]Open" may not, and its display text must have lost the
        // prefix.
        if (HasKeyPrefix(key.second)) {
            EXPECT_FALSE(entry->second.isEmpty());
            EXPECT_FALSE(HasKeyPrefix(entry->second));
        }
    }
}

TEST(Resources, BothLanguagesResolveThroughTheIndex)
{
    hvktest::FileOverride user(hvkos::RegistryFile(hvkos::RegistryRoot::CurrentUser));
    hvktest::FileOverride machine(hvkos::RegistryFile(hvkos::RegistryRoot::LocalMachine));
    // With the machine-wide file out of the way, the language can come only from the user's file
    // written in the loop.
    machine.Remove();
    const Catalogue english = ReadCatalogue(kSources + QStringLiteral("/lang/PLX_en.ts"));
    const std::map<std::string, QString> waitDeploy = {{"en", QStringLiteral("Wait Deploy")},
                                                       {"zh", QStringLiteral("等待部署")}};
    for (const char* lang : kLanguages) {
        SCOPED_TRACE(lang);
        // Must come before the other checks of the round, which all depend on the language set
        // here. The second round also shows that a changed setting takes effect within the same
        // process.
        ASSERT_TRUE(user.Write(std::string("[SOFTWARE\\orvane\\hvk]\nLanguage=") + lang + "\n"));
        EXPECT_EQ(CLangResPath().Path(), GetLangBaseFolder() + QStringLiteral("lang/") + QLatin1String(lang) +
                                             QLatin1Char('/'));
        EXPECT_TRUE(GetUrlFromIni(QStringLiteral("supportUrl")).startsWith(QLatin1String("https://")));
        EXPECT_TRUE(GetUrlFromIni(QStringLiteral("email")).startsWith(QLatin1String("mailto:")));
        QTranslator translator;
        ASSERT_TRUE(translator.load(GetTranslationFile()));
        // The same key must give a different text in each language, which shows that the catalogue
        // loaded is the one of the chosen language and not merely some valid one.
        EXPECT_EQ(translator.translate("CUIPublic", "Wait Deploy"), waitDeploy.at(lang));
        // The remote installation's own kinds (busy entry, no package of the edition, bad
        // package path) have texts of their own, not the unknown-error text.
        for (RESULT64 code : {RESULT64(0x1b20400), RESULT64(0x29e0402), RESULT64(0x1940403)}) {
            EXPECT_NE(GetErrorMessage(code), GetErrorMessage(0x7ff3ffe)) << std::hex << code;
        }
        // A mail or FTP test says which failure it was: the account refused, no connection,
        // a time-out or no secure channel, each with its own text.
        QSet<QString> mailTexts;
        for (RESULT64 code : {RESULT64(0x560001), RESULT64(0x56001c), RESULT64(0x560016), RESULT64(0x560017),
                              RESULT64(0x56001f)}) {
            EXPECT_NE(GetErrorMessage(code), GetErrorMessage(0x7ff3ffe)) << std::hex << code;
            mailTexts << GetErrorMessage(code);
        }
        // The set keeps equal texts once, so five entries mean that all five differ; two codes
        // sharing a text would leave four.
        EXPECT_EQ(mailTexts.size(), 5);
        // Every text has a display text in every language, never its key.
        for (const auto& [key, display] : english) {
            // translate gives an empty string for a key the catalogue does not have. The UTF-8
            // buffers are temporaries that last until the call is done.
            const QString shown = translator.translate(key.first.toUtf8().constData(), key.second.toUtf8().constData());
            EXPECT_FALSE(shown.isEmpty()) << key.second.toStdString();
            EXPECT_FALSE(HasKeyPrefix(shown)) << key.second.toStdString();
        }
    }
}
