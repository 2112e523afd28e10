// The file-type groups of the inclusion filter, kept in "FileExtend.xml" (the user's) and
// "FileExtend_default.xml" (shipped beside the program): named groups of extensions.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <map>

struct FileTypeEntry {
    QString isDefault;  // "Yes" for a shipped standard group
    QString name;       // group name, or extension with its leading "."
    QString icon;       // carried unchanged
};

struct FileTypeGroup {
    FileTypeEntry entry;
    QList<FileTypeEntry> extensions;
};

// Groups by name (case-sensitive, ordered by UTF-16 units).
using FileTypeGroupTable = std::map<QString, FileTypeGroup>;

// Puts the group in the table; a name already there keeps its stored entry and takes the
// new extension list.
void InsertFileTypeGroup(FileTypeGroupTable& table, const FileTypeGroup& group);

enum FileExtendLoadResult { kFileExtendRead = 0, kFileExtendMissing = 1,
                            kFileExtendUnreadable = 2, kFileExtendNotXml = 3 };
// Reads the groups of a group file: those whose "default" is exactly "Yes" into
// standard, the others into custom. The tables are left as they were unless it reads.
int LoadFileExtend(const QString& path, FileTypeGroupTable& standard, FileTypeGroupTable& custom);

enum FileExtendSaveResult { kFileExtendWritten = 0, kFileExtendNoPath = 1,
                            kFileExtendNotWritable = 2 };
// Writes the standard groups, then the custom ones, each table in name order.
int SaveFileExtend(const QString& path, const FileTypeGroupTable& standard,
                   const FileTypeGroupTable& custom);

// Longest extension a group may hold, in characters.
constexpr int kMaxExtensionChars = 52;
// Collects the extensions of a typed ";"-separated text into list, in order: each part
// simplified, given a leading "." when it has none, taken once. An empty part ends the
// collecting. A part longer than kMaxExtensionChars empties the list and gives false.
bool CollectExtensions(const QString& text, QStringList& list);
