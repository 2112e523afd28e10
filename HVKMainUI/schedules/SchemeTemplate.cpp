/*
 * Stores scheme files on disk and gets them back, leaving the byte layout to the scheme-file
 * functions. A save takes bytes already built, checks free space unless the path is a network one,
 * then writes through QSaveFile and reports a result that another function turns into a translated
 * message. A load reads the whole file into memory and passes it on for parsing. The functions
 * share no state.
 */
#include "SchemeTemplate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>

#include "SchemeFile.h"

QString SchemeTemplateFolder()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    const QString documents = locations.isEmpty() ? QString() : locations.first();
    return documents + QStringLiteral("/PLX Template");
}

bool MakeSchemeTemplateFolder()
{
    const QString folder = SchemeTemplateFolder();
    return QFileInfo(folder).isDir() || QDir().mkpath(folder);
}

qint64 VolumeFreeBytes(const QString& folder)
{
    const QStorageInfo volume(folder);
    return volume.isValid() && volume.isReady() ? volume.bytesAvailable() : 0;
}

bool IsNetworkPath(const QString& path)
{
    return path.startsWith(QStringLiteral("//")) || path.startsWith(QStringLiteral("\\\\"));
}

TemplateSave WriteSchemeTemplate(const QString& path, const std::vector<uint8_t>& bytes,
                                 const FreeSpaceQuery& freeSpace)
{
    if (!IsNetworkPath(path)) {
        const QString folder = QFileInfo(path).absolutePath();
        const qint64 available = freeSpace ? freeSpace(folder) : VolumeFreeBytes(folder);
        // Exactly enough bytes passes. A volume that is not ready reports 0 and so refuses a file
        // that has content.
        if (available < static_cast<qint64>(bytes.size())) {
            return TemplateSave::InsufficientSpace;
        }
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return TemplateSave::OpenFailed;
    }
    const qint64 written = file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    // commit, which moves the temporary file over the target, runs only after a full write; a
    // short write goes straight to cancelWriting, and the earlier file stays.
    if (written != static_cast<qint64>(bytes.size()) || !file.commit()) {
        file.cancelWriting();
        return TemplateSave::WriteFailed;
    }
    return TemplateSave::Saved;
}

QString TemplateSaveMessage(TemplateSave result)
{
    switch (result) {
    case TemplateSave::Saved:
        return QCoreApplication::translate("CScheduleMgrWnd", "Template saved successfully");
    case TemplateSave::InsufficientSpace:
        return QCoreApplication::translate("CScheduleMgrWnd", "There is insufficient space on the target location.");
    case TemplateSave::OpenFailed:
        return QCoreApplication::translate("CScheduleMgrWnd", "Failed to open file.");
    case TemplateSave::WriteFailed:
        return QCoreApplication::translate("CScheduleMgrWnd", "Failed to write file.");
    }
    // Reached by a value outside the four enumerators.
    return QString();
}

bool ReadSchemeTemplate(const QString& path, CJBuilder& scheme, CJBuilder& preserve)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty()) {
        return false;
    }
    return ReadSchemeFile(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()),
                          scheme, preserve);
}

bool SchemeTemplateName(const QString& path, QString& name)
{
    // A backslash wins even when a slash comes later: a\b/c.scheme gives the name b/c. In
    // D:/x/plan.v2.scheme the last slash and the last dot leave plan.v2.
    int folderEnd = path.lastIndexOf(QLatin1Char('\\'));
    if (folderEnd < 0) {
        folderEnd = path.lastIndexOf(QLatin1Char('/'));
    }
    if (folderEnd < 0) {
        return false;
    }
    name = path.mid(folderEnd + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        name.truncate(dot);
    }
    return true;
}
