/*
 * Helpers for settings files, resource paths, input checks, time text and a process-wide exit
 * flag. Settings live in a per-user folder: readIni looks there first and can fall back to the
 * shipped file, while writeIni writes only to the user's. Values pass through EncodeIniValue and
 * DecodeIniValue, which keep sizes and lists as tagged text, so the two must change together. The
 * quoting of list elements and ParseList are a pair in the same way.
 */
#include "facelib/Util.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSize>
#include <QStringList>
#include <atomic>
#include <sys/stat.h>
#include <chrono>
#include <climits>
#include <ctime>

#include "hvkos/FileTime.h"
#include "hvkos/IniFile.h"

namespace Util {

namespace {

// Atomic, so one thread can set it while others poll it.
std::atomic<bool> g_exiting{false};

// Tells a missing key from an empty one.
const char16_t kMissing[] = u"\x01<missing>\x01";

std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Makes a single level, open to its owner only; the parent must exist. A folder that is already
// there keeps its permissions.
bool MakePrivateFolder(const QString& path)
{
    QFileInfo info(path);
    if (info.isDir()) {
        return true;
    }
    // If mkdir fails because someone else made the folder in between, that still counts as
    // success. A new QFileInfo is needed since the first may have cached its answer.
    return ::mkdir(NativePath(path).c_str(), 0700) == 0 || QFileInfo(path).isDir();
}

// Quotes are for whatever ParseList would otherwise lose or split: outer blanks are trimmed there,
// a comma ends an element, and an empty element could not be told from an empty list. A line break
// would not fit in one line of the file.
bool ElementNeedsQuotes(const QString& element)
{
    if (element.isEmpty() || element.trimmed() != element) {
        return true;
    }
    for (QChar c : element) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\\') ||
            c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            return true;
        }
    }
    return false;
}

// Backslashes are doubled so that a typed \n stays two characters, while a real line break is
// written as \n and read back as one.
QString QuoteElement(const QString& element)
{
    if (!ElementNeedsQuotes(element)) {
        return element;
    }
    QString out = QStringLiteral("\"");
    for (QChar c : element) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\r')) {
            out += QStringLiteral("\\r");
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// The elements of "a, "b,c", d"; a damaged quote ends the list where it stands.
QStringList ParseList(const QString& body)
{
    QStringList list;
    int i = 0;
    const int n = body.size();
    auto skipBlanks = [&] {
        while (i < n && body[i] == QLatin1Char(' ')) {
            ++i;
        }
    };
    skipBlanks();
    // A blank body is an empty list, whereas a pair of quotes is a list of one empty element.
    if (i >= n) {
        return list;
    }
    while (true) {
        skipBlanks();
        QString element;
        if (i < n && body[i] == QLatin1Char('"')) {
            ++i;
            while (i < n && body[i] != QLatin1Char('"')) {
                if (body[i] == QLatin1Char('\\') && i + 1 < n) {
                    ++i;
                    const QChar c = body[i];
                    element += c == QLatin1Char('n') ? QChar('\n') : c == QLatin1Char('r') ? QChar('\r') : c;
                } else {
                    element += body[i];
                }
                ++i;
            }
            ++i;  // the closing quote
            skipBlanks();
            while (i < n && body[i] != QLatin1Char(',')) {
                ++i;  // text after a closing quote is not part of the element
            }
        } else {
            const int start = i;
            while (i < n && body[i] != QLatin1Char(',')) {
                ++i;
            }
            element = body.mid(start, i - start).trimmed();
        }
        list << element;
        if (i >= n) {
            break;
        }
        // After the comma another element is always read, so "a," gives "a" and an empty one.
        ++i;  // the comma
    }
    return list;
}

// On a missing key value keeps what the caller put in it, which can serve as the default.
bool ReadValue(const QString& path, const QString& group, const QString& key, QVariant& value)
{
    const std::u16string text =
        hvkos::IniReadString(NativePath(path), group.toStdU16String(), key.toStdU16String(), kMissing);
    if (text == kMissing) {
        return false;
    }
    value = DecodeIniValue(QString::fromStdU16String(text));
    return true;
}

}  // namespace

QString ConfigFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as it would depend on the working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    QDir().mkpath(base);
    const QString orvane = base + QStringLiteral("/Orvane");
    const QString folder = orvane + QStringLiteral("/HVK");
    // Outer folder first, since MakePrivateFolder makes one level. The path is returned even if
    // that fails; opening the file then reports it.
    MakePrivateFolder(orvane);
    MakePrivateFolder(folder);
    return folder;
}

// Only the last part of the name counts, so "a/b.ini" becomes "b.ini" in the folder itself.
QString ConfigFileName(const QString& name)
{
    return ConfigFolder() + QLatin1Char('/') + QFileInfo(name).fileName();
}

bool copyConfig(const QString& shippedFile)
{
    QFile source(shippedFile);
    if (!source.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray content = source.readAll();
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure leaves an
    // earlier copy whole.
    QSaveFile target(ConfigFileName(QFileInfo(shippedFile).fileName()));
    if (!target.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Set before the content is written, so the settings are not readable by others in the
    // meantime.
    target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (target.write(content) != content.size()) {
        target.cancelWriting();
        return false;
    }
    return target.commit();
}

// A size of 800 by 600 becomes "@Size(800 600)". A bool becomes a word and comes back as a string,
// which QVariant::toBool still understands.
QString EncodeIniValue(const QVariant& value)
{
    switch (static_cast<int>(value.type())) {
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(size.width()).arg(size.height());
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QString& element : value.toStringList()) {
            parts << QuoteElement(element);
        }
        return QStringLiteral("@List(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: {
        const QString text = value.toString();
        // A leading @ marks a tag, so plain text that begins with one gets a second: "@home" is
        // stored as "@@home".
        return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    }
    }
}

QVariant DecodeIniValue(const QString& text)
{
    // Tested before the tags, so escaped text that looks like a tag stays text.
    if (text.startsWith(QStringLiteral("@@"))) {
        return text.mid(1);
    }
    if (text.startsWith(QStringLiteral("@Size(")) && text.endsWith(QLatin1Char(')'))) {
        // Six characters of tag and one bracket are cut off: "@Size(800 600)" has 14 characters,
        // which leaves the 7 of "800 600". Anything but two whole numbers returns the text
        // unchanged.
        const QStringList parts = text.mid(6, text.size() - 7).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool okW = false;
        bool okH = false;
        if (parts.size() == 2) {
            const int w = parts[0].toInt(&okW);
            const int h = parts[1].toInt(&okH);
            if (okW && okH) {
                return QSize(w, h);
            }
        }
        return text;
    }
    if (text.startsWith(QStringLiteral("@List(")) && text.endsWith(QLatin1Char(')'))) {
        return ParseList(text.mid(6, text.size() - 7));
    }
    return text;
}

// The fallback works key by key, so a user file that lacks one key still gets the shipped value
// for it.
bool readIni(const QString& group, const QString& key, QVariant& value, const QString& file,
             bool shippedFallback)
{
    if (ReadValue(ConfigFileName(file), group, key, value)) {
        return true;
    }
    return shippedFallback &&
           ReadValue(getResFullPath(QStringLiteral("../res/") + QFileInfo(file).fileName()), group, key, value);
}

bool readIniEx(const QString& group, const QString& key, QVariant& value, const QString& fullPath)
{
    return ReadValue(fullPath, group, key, value);
}

bool writeIni(const QString& group, const QString& key, const QVariant& value, const QString& file)
{
    const std::u16string section = group.toStdU16String();
    const std::u16string name = key.toStdU16String();
    // An invalid QVariant is passed on as a null text, which keeps it apart from an empty value.
    if (!value.isValid()) {
        return hvkos::IniWriteString(NativePath(ConfigFileName(file)), section, name.c_str(), nullptr);
    }
    const std::u16string text = EncodeIniValue(value).toStdU16String();
    return hvkos::IniWriteString(NativePath(ConfigFileName(file)), section, name.c_str(), text.c_str());
}

// Relative paths start at the program's folder, not the working directory: "../res/x" for a
// program in /opt/app/bin gives /opt/app/res/x.
QString getResFullPath(const QString& relativePath)
{
    QString path = relativePath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isAbsolutePath(path)) {
        return QDir::cleanPath(path);
    }
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + path);
}

bool IsIPAddress(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return false;
    }
    for (int i = 1; i <= 4; ++i) {
        if (match.captured(i).toInt() > 255) {
            return false;
        }
    }
    return true;
}

bool IsMail(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
        "@([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?\\.)+[A-Za-z]{2,}$"));
    return pattern.match(text).hasMatch();
}

// The pattern's %1 to %6 stand for year, month, day, hour, minute and second; all but the year are
// padded to two digits, so March gives "03".
QString FormateTime(uint64_t fileTime, const QString& pattern)
{
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // The C library's conversion: Qt's local time reads the zone again for every call, under
    // a process-wide lock, which made the times of a long log list or export the slowest part.
    // The zone is read again at most once a second, so that a change of it still shows.
    static std::atomic<int64_t> zoneReadAt{INT64_MIN};
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // The exchange lets one of several threads calling in the same second do the re-reading.
    // localtime_r need not read the zone itself.
    if (zoneReadAt.exchange(now) != now) {
        tzset();
    }
    const time_t seconds = static_cast<time_t>(hvkos::UnixFromFileTime(fileTime));
    struct tm local = {};
    if (localtime_r(&seconds, &local)) {
        return pattern.arg(QString::number(local.tm_year + 1900), two(local.tm_mon + 1), two(local.tm_mday),
                           two(local.tm_hour), two(local.tm_min), two(local.tm_sec));
    }
    // Reached only when the C library cannot convert the moment.
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::LocalTime);
    const QDate date = moment.date();
    const QTime time = moment.time();
    return pattern.arg(QString::number(date.year()), two(date.month()), two(date.day()), two(time.hour()),
                       two(time.minute()), two(time.second()));
}

QColor GetWindowTitleColor() { return QColor(75, 174, 178); }

// Only raises the flag; the process ends when the code that polls IsExitExe acts on it.
void ExitExe() { g_exiting = true; }
bool IsExitExe() { return g_exiting; }
void ResetExitExe() { g_exiting = false; }

}  // namespace Util
