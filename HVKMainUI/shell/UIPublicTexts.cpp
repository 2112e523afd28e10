// Passwords in stored form, the names and texts the pages show, boxes, resources, the file
// types and the locale's first day of the week.
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QMimeDatabase>
#include <vector>

#include "ConsoleConfig.h"
#include "ModuleBinding.h"
#include "MsgBox.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/Util.h"

namespace {

std::mutex g_sourceLock;
CUIPublic::FileTypeSource g_fileTypeSource;

QString MimeTypeName(const QString& fileName)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.comment() : QString();
}

// The stored form of a text and back, through NodeMgr's converter export: ask for the
// size, then convert into a buffer of that size. Empty on any failure; a failure of the
// conversion itself (the second call) gives its code in *failure.
QString Convert(const char* exportName, const QString& input, RESULT64* failure)
{
    auto convert = reinterpret_cast<PFN_ConvertToPsw>(LoadProc(HVK_NODEMGR_MODULE, exportName));
    if (convert == nullptr) {
        return QString();
    }
    std::vector<char16_t> in(static_cast<size_t>(input.size()) + 1, u'\0');
    CopyQStringToBuffer(input, in.data(), input.size());
    const uint32_t chars = static_cast<uint32_t>(input.size());
    uint32_t size = 0;
    RESULT64 code = convert(in.data(), chars, nullptr, &size);
    if (ResultKind(code) != KIND_BUFFER_TOO_SMALL || size == 0) {
        return QString();
    }
    std::vector<char16_t> out(size, u'\0');
    code = convert(in.data(), chars, out.data(), &size);
    QString result;
    if (code == 0) {
        out.back() = u'\0';
        result = QString::fromUtf16(out.data());
    } else {
        *failure = code;
    }
    // The buffers held a password: wiped before they go.
    std::fill(in.begin(), in.end(), u'\0');
    std::fill(out.begin(), out.end(), u'\0');
    return result;
}

}  // namespace

QString CUIPublic::EncodePassword(const QString& text)
{
    RESULT64 failure = 0;
    return Convert("ConvertToPsw", text, &failure);
}

QString CUIPublic::DecodePassword(const QString& storedText)
{
    // Room for the sealed form of the longest password the login window takes: 127 units,
    // at most 381 bytes in UTF-8, give 569 characters.
    constexpr int kStoredUnits = 640;
    RESULT64 failure = 0;
    const QString text = Convert("ConvertFromPsw", storedText.left(kStoredUnits), &failure);
    if (failure != 0) {
        RaiseFailure(__FILE__, UIPUBLIC_LINE_DECODE, failure);
    }
    return text;
}

void CUIPublic::InitOsNames()
{
    static const char* const kNames[] = {
        "Windows Server 2003",      "Windows Server 2003 R2",   "Windows Small Business Server 2003",
        "Windows Server 2008",      "Windows Small Business Server 2008", "Windows Server 2008 R2",
        "Windows Home Server 2011", "Windows Small Business Server 2011", "Windows Server 2012",
        "Windows Server 2012 R2",   "Windows 10",               "Windows Vista",
        "Windows 7",                "Windows 8",                "Windows 8.1",
        "Windows Xp",               "Windows Server 2016",      "Windows Server 2019",
    };
    for (int32_t type = 1; type <= static_cast<int32_t>(sizeof kNames / sizeof kNames[0]); ++type) {
        m_osNames[type] = QString::fromLatin1(kNames[type - 1]);
    }
}

QString CUIPublic::GetOsName(int32_t osType)
{
    const auto it = m_osNames.find(osType);
    return it == m_osNames.end() ? QString() : it->second;
}

bool IsServerOsType(int32_t osType) { return osType < 11 || osType > 16; }

QString CUIPublic::GetTaskStateText(uint32_t state)
{
    if (state == TASKSTATE_WAIT_DEPLOY) {
        return QCoreApplication::translate("CUIPublic", "Wait Deploy");
    }
    static const struct {
        uint32_t bit;
        const char* text;
    } kBits[] = {{TASKSTATE_WAIT_UPDATE, QT_TRANSLATE_NOOP("CUIPublic", "Wait Update")},
                 {TASKSTATE_RUNNING, QT_TRANSLATE_NOOP("CUIPublic", "Running")},
                 {TASKSTATE_WAITING, QT_TRANSLATE_NOOP("CUIPublic", "Waiting")},
                 {TASKSTATE_IDLE, QT_TRANSLATE_NOOP("CUIPublic", "Idle")}};
    QStringList parts;
    for (const auto& entry : kBits) {
        if (state & entry.bit) {
            parts << QCoreApplication::translate("CUIPublic", entry.text);
        }
    }
    return parts.join(QCoreApplication::translate("CUIPublic", ", "));
}

QString GetErrorMessage(RESULT64 code)
{
    const QString text = LookupErrorText(code).trimmed();
    if (text.isEmpty()) {
        return QCoreApplication::translate("CUIPublic", "Unknown error.");
    }
    // A throttled login's place is the wait it was told.
    return IsKind(code, KIND_LOGIN_THROTTLED) && (code & 0x8000) == 0 ? text.arg(ResultPlace(code)) : text;
}

QString FormatErrorText(RESULT64 code)
{
    return QCoreApplication::translate("CUIPublic", "0x(%1): %2").arg(QString::number(code, 16), GetErrorMessage(code));
}

int CUIPublic::GetTextWidth(const QString& text, int pixelSize)
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(pixelSize);
    return QFontMetrics(font).horizontalAdvance(text);
}

QString CUIPublic::GetProductName() { return ConsoleProductName(); }

QString CUIPublic::GetProductUrl() { return GetUrlFromIni(QStringLiteral("productUrl")); }

QStringList CUIPublic::GetLoadingFrames()
{
    QStringList frames;
    for (int i = 0; i < 24; ++i) {
        frames << Util::getResFullPath(QStringLiteral("../res/loading/loading%1.png").arg(i, 2, 10, QLatin1Char('0')));
    }
    return frames;
}

void CUIPublic::SetFileTypeSource(FileTypeSource source)
{
    std::lock_guard<std::mutex> lock(g_sourceLock);
    g_fileTypeSource = std::move(source);
}

std::string CUIPublic::GetFileTypeName(const std::string& nameOrExtension)
{
    if (nameOrExtension.empty()) {
        return std::string();
    }
    std::lock_guard<std::mutex> lock(m_fileTypeLock);
    const auto cached = m_fileTypes.find(nameOrExtension);
    if (cached != m_fileTypes.end()) {
        return cached->second;
    }
    // An extension ("txt", ".txt") stands for a file of that type; no file needs to exist.
    QString fileName = QString::fromUtf8(nameOrExtension.c_str());
    if (!fileName.contains(QLatin1Char('.'))) {
        fileName.prepend(QStringLiteral("file."));
    } else if (fileName.startsWith(QLatin1Char('.'))) {
        fileName.prepend(QStringLiteral("file"));
    }
    QString typeName;
    {
        std::lock_guard<std::mutex> sourceLock(g_sourceLock);
        typeName = g_fileTypeSource ? g_fileTypeSource(fileName) : MimeTypeName(fileName);
    }
    if (typeName.isEmpty()) {
        typeName = QCoreApplication::translate("CUIPublic", "File");
    }
    const std::string text = typeName.toUtf8().toStdString();
    m_fileTypes[nameOrExtension] = text;
    return text;
}

int32_t CUIPublic::GetFirstDayOfWeek()
{
    // Qt counts Monday as 1 … Sunday as 7.
    const int day = static_cast<int>(QLocale::system().firstDayOfWeek());
    return day >= 1 && day <= 7 ? day - 1 : -1;
}

int GetOemEdition() { return GetOemSetting() == QLatin1String("cn") ? 2 : 0; }

bool IsCnEdition() { return GetOemEdition() == 2; }
