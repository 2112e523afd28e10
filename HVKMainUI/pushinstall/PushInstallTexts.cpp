/*
 * Composes and takes apart the texts used for remote installation, and writes the list of machines
 * to a file. Most functions work only on their arguments; a few read a setting on each call, and
 * no result is kept between calls. PackageText and PackageFileName belong together: the second
 * relies on the order in which the first joins date and name.
 */
#include "PushInstallTexts.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QVariant>
#include <cerrno>

#include "ContextTr.h"
#include "ConsoleConfig.h"
#include "facelib/Util.h"

namespace {

// The context must match the one named in the QT_TRANSLATE_NOOP marks below, or the translations
// would not be found.
const ContextTr Tr("CPushInstallWnd");

}  // namespace

// Finds the current frame and returns the next, going from three dots back to one. Any other text,
// such as the bare base, starts at one dot.
QString NextDotsFrame(const QString& current, const QString& base)
{
    const QString frames[3] = {base + QStringLiteral("."), base + QStringLiteral(".."), base + QStringLiteral("...")};
    for (int i = 0; i < 3; ++i) {
        if (current == frames[i]) {
            return frames[(i + 1) % 3];
        }
    }
    return frames[0];
}

// With the name "Client", "Client 1.2" gives "1.2", while "Client " gives an empty string. The
// separator may be any character, as it is skipped unchecked.
QString ClientVersionText(const QString& text, const QString& clientName)
{
    // The name, one separator, then at least one character of version.
    if (clientName.isEmpty() || !text.startsWith(clientName) || text.size() <= clientName.size() + 1) {
        return QString();
    }
    return text.mid(clientName.size() + 1);
}

QString ClientVersionText(const QString& text)
{
    return ClientVersionText(text, ReadMainSetting(QStringLiteral("clientName")));
}

// An empty string stands for an unknown code; EditionNames and ProductDescription rely on that to
// leave it out.
QString EditionDisplayName(int code)
{
    switch (code) {
    case 1:
        return Tr(QT_TRANSLATE_NOOP("CPushInstallWnd", "Workstation Edition"));
    case 2:
        return Tr(QT_TRANSLATE_NOOP("CPushInstallWnd", "Server Edition"));
    case 3:
        return Tr(QT_TRANSLATE_NOOP("CPushInstallWnd", "Advanced Server Edition"));
    default:
        return QString();
    }
}

// The map orders by code and merges duplicates: 3, 1, 1, 9 yields entries for 1 and 3.
QMap<int, QString> EditionNames(const QList<int>& codes)
{
    QMap<int, QString> names;
    for (int code : codes) {
        const QString name = EditionDisplayName(code);
        if (!name.isEmpty()) {
            names.insert(code, name);
        }
    }
    return names;
}

QString ProductDescription(uint32_t edition, const QString& version)
{
    // The bound is tested before the cast, so a value too large for int is never converted. Zero
    // passes the test but has no name.
    const QString name = edition <= 3 ? EditionDisplayName(static_cast<int>(edition)) : QString();
    if (name.isEmpty() || version.isEmpty()) {
        return QString();
    }
    return name + QLatin1Char(' ') + version;
}

QString PackageText(const QString& fileName, const QString& time)
{
    // Cuts at the last blank to drop the time of day: "DAY HOUR" with "setup.exe" becomes "DAY
    // setup.exe".
    const int blank = time.lastIndexOf(QLatin1Char(' '));
    const QString date = blank < 0 ? time : time.left(blank);
    return date + QLatin1Char(' ') + fileName;
}

QString PackageFileName(const QString& packageText)
{
    // Cuts at the first blank, so a file name that contains blanks stays whole as long as the date
    // has none.
    const int blank = packageText.indexOf(QLatin1Char(' '));
    return blank < 0 ? packageText : packageText.mid(blank + 1);
}

QString InstallToText(const QString& path)
{
    QString folder;
    if (path.isEmpty()) {
        folder = QCoreApplication::translate("CPushInstallSettings", "the system default installation path");
    } else {
        folder = path;
        // Avoids a doubled separator: "C:\Apps" and "C:\Apps\" both lead to "C:\Apps\Kivo Zaruvo".
        if (!folder.endsWith(QLatin1Char('\\'))) {
            folder += QLatin1Char('\\');
        }
        folder += QStringLiteral("Kivo Zaruvo");
    }
    // The folder is escaped because the result is shown as rich text, and a path may contain an
    // ampersand.
    return QCoreApplication::translate("CPushInstallSettings", "The program will install Orvane Kivo Zaruvo to <b>%1</b>.")
        .arg(folder.toHtmlEscaped());
}

bool IsKnownPackageName(const QString& fileName)
{
    QVariant value;
    // Without a readable list no package is known, so callers show their warning.
    if (!Util::readIni(QStringLiteral("push_install"), QStringLiteral("install_packet"), value,
                       QStringLiteral("default"), true)) {
        return false;
    }
    // Compares whole names and their case: "Setup.exe" does not match "setup.exe".
    return value.toStringList().contains(fileName, Qt::CaseSensitive);
}

QByteArray MachineListBytes(const QStringList& succeeded, const QStringList& failed)
{
    QByteArray bytes;
    QTextStream out(&bytes, QIODevice::WriteOnly);
    // Written out in full, as the file is opened without text mode and no line ends are converted.
    const QLatin1String end("\r\n");
    if (!succeeded.isEmpty()) {
        out << Tr(QT_TRANSLATE_NOOP("CPushInstallWnd", "Successful:")) << end;
        for (const QString& name : succeeded) {
            out << name << end;
        }
    }
    // Written even if a list is empty, so two empty lists still give one line end.
    out << end;
    if (!failed.isEmpty()) {
        out << Tr(QT_TRANSLATE_NOOP("CPushInstallWnd", "Failed:")) << end;
        for (const QString& name : failed) {
            out << name << end;
        }
    }
    // The stream buffers its output, so the bytes are complete only after this.
    out.flush();
    return bytes;
}

RESULT64 WriteMachineListFile(const QString& path, const QStringList& succeeded, const QStringList& failed,
                              int* lastError)
{
    int error = 0;
    QFile file(path);
    // Cleared before each step so that an older error is not reported; EIO stands in when a step
    // fails without setting errno.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = errno != 0 ? errno : EIO;
    } else {
        const QByteArray bytes = MachineListBytes(succeeded, failed);
        errno = 0;
        // A short write counts as a failure, and flushing brings out errors that buffering would
        // otherwise hold back until close.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            error = errno != 0 ? errno : EIO;
        }
        file.close();
    }
    // Also set to 0 on success; the caller may pass null if the result alone is enough.
    if (lastError) {
        *lastError = error;
    }
    return error == 0 ? 0 : PUSHINSTALL_E_LIST_FILE;
}
