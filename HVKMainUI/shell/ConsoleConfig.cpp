/*
 * Reads the console's language, settings, addresses and error texts from the registry and from ini
 * files. Most lookups start from the language code: it picks a section of langind.ini, which names
 * the language folder, where url.ini and the error tables lie. Nothing is cached here, so a
 * language stored by SetLanguageSetting counts from the next lookup on. Missing values mostly come
 * back as empty strings, and the length limits cut ini values but reject registry values.
 */
#include "ConsoleConfig.h"

#include <QDir>
#include <QFile>

#include "WriteLog.h"
#include "facelib/Util.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

namespace {

const char16_t kRegistryKey[] = u"SOFTWARE\\orvane\\hvk";
// The registry buffer is 100 bytes: 49 UTF-16 units and the terminator.
constexpr int kRegistryTextUnits = 49;
constexpr int kIniTextUnits = 199;
constexpr int kLangIndexUnits = 99;
constexpr int kErrorTextUnits = 499;

// The limit counts UTF-16 units, so a character outside the basic plane takes two of them.
QString ReadIniLimited(const QString& file, const QString& section, const QString& key, int units)
{
    const std::u16string value = hvkos::IniReadString(QFile::encodeName(file).toStdString(),
                                                      section.toStdU16String(), key.toStdU16String(), u"");
    return QString::fromStdU16String(value).left(units);
}

// A path as the Windows-format files write it, below the base folder.
QString FromWindowsPath(QString path) { return path.replace(QLatin1Char('\\'), QLatin1Char('/')); }

// The language code is the section name. A value such as "lang\en" comes back as "lang/en".
QString LangIndexValue(const QString& key, int units)
{
    return FromWindowsPath(
        ReadIniLimited(GetLangBaseFolder() + QStringLiteral("res/langind.ini"), GetLanguageSetting(), key, units));
}

}  // namespace

void ReadRegString(hvkos::RegistryRoot root, const QString& valueName, QString& out)
{
    std::u16string value;
    // A text of 50 units or more is not cut but treated as missing, so GetLanguageSetting goes on
    // to its next source.
    if (hvkos::RegistryReadString(root, kRegistryKey, valueName.toStdU16String(), value) &&
        value.size() <= static_cast<size_t>(kRegistryTextUnits)) {
        out = QString::fromStdU16String(value);
    }
}

QString GetLanguageSetting()
{
    QString code;
    ReadRegString(hvkos::RegistryRoot::CurrentUser, QStringLiteral("Language"), code);
    if (code.isEmpty()) {
        ReadRegString(hvkos::RegistryRoot::LocalMachine, QStringLiteral("Language"), code);
    }
    return code.isEmpty() ? QStringLiteral("en") : code;
}

void SetLanguageSetting(const QString& code)
{
    // A failed write reaches the log only (1 instead of 0); the caller is not told.
    const bool written = hvkos::RegistryWriteString(kRegistryKey, u"Language", code.toStdU16String());
    WriteLog(u"RegSetValueEx2 = 0x%x", written ? 0u : 1u);
}

QString GetOemSetting()
{
    QString oem;
    ReadRegString(hvkos::RegistryRoot::CurrentUser, QStringLiteral("Oem"), oem);
    return oem;
}

QString GetLangBaseFolder()
{
    // For a program in /opt/console/bin this gives "/opt/console/".
    QDir folder(QFile::decodeName(hvkos::ProgramFolder().c_str()));
    folder.cdUp();
    QString path = folder.path();
    // The root folder's path already ends with a slash and must not get a second one.
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return path;
}

CLangResPath::CLangResPath()
    : m_path(GetLangBaseFolder() + LangIndexValue(QStringLiteral("string"), kLangIndexUnits) + QLatin1Char('/'))
{
}

QString GetUrlFromIni(const QString& key)
{
    return ReadIniString(CLangResPath().Path() + QStringLiteral("url.ini"), QStringLiteral("url"), key);
}

QString GetTranslationFile() { return GetLangBaseFolder() + LangIndexValue(QStringLiteral("ts"), kIniTextUnits); }

QString ReadIniString(const QString& file, const QString& section, const QString& key)
{
    return ReadIniLimited(file, section, key, kIniTextUnits);
}

// Works in two steps: the index table turns the code into a name, and the text table turns the
// name into the message. Bit 15 of the code chooses the tables.
QString LookupErrorText(RESULT64 code)
{
    const QString folder = CLangResPath().Path();
    QString indexFile, textFile, indexSection, textSection, indexKey;
    if (code & 0x8000) {
        // A code of the backup engine: its own table, keyed by bits 16 to 27.
        indexFile = textFile = folder + QStringLiteral("KVEMLib.ini");
        indexSection = QStringLiteral("code");
        textSection = QStringLiteral("DEFAULT");
        // Hexadecimal without prefix or padding: code 0x00128000 has bit 15 set and gives the key
        // "12".
        indexKey = QString::number((code >> 16) & 0xfff, 16);
    } else {
        indexFile = folder + QStringLiteral("errorindex.ini");
        textFile = folder + QStringLiteral("errormsg.ini");
        indexSection = QStringLiteral("code");
        textSection = QStringLiteral("error");
        indexKey = QStringLiteral("OV_ERR_CODE(0x%1)").arg(QString::number(code & KIND_MASK, 16));
    }
    const QString name = ReadIniString(indexFile, indexSection, indexKey);
    if (name.isEmpty()) {
        return QString();
    }
    // Messages may be longer than other values, hence 499 units instead of the 199 of
    // ReadIniString.
    return ReadIniLimited(textFile, textSection, name, kErrorTextUnits);
}

QVariant ReadMainValue(const QString& key)
{
    QVariant value;
    if (!Util::readIni(QStringLiteral("main"), key, value, QStringLiteral("default"), true)) {
        return QVariant();
    }
    return value;
}

QString ReadMainSetting(const QString& key) { return ReadMainValue(key).toString(); }
