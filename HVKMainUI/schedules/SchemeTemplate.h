// Scheme template files on disk: the template folder, writing a file with its free-space
// check, reading one, and the name a loaded template gives the window title.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "JBuilder.h"

// The first documents location Qt reports, joined with "PLX Template" by "/".
QString SchemeTemplateFolder();
// Creates the folder with all its missing parents when it is absent (an account without a
// documents folder is common); false when it is not a folder afterwards. Saving and loading
// both call it, so a template is saved where loading looks.
bool MakeSchemeTemplateFolder();

// The free bytes of the volume that holds a folder; 0 when the volume is not valid or not
// ready (QStorageInfo).
qint64 VolumeFreeBytes(const QString& folder);
using FreeSpaceQuery = std::function<qint64(const QString& folder)>;

// Two slashes or two backslashes at the start: no free-space check.
bool IsNetworkPath(const QString& path);

enum class TemplateSave { Saved, InsufficientSpace, OpenFailed, WriteFailed };

// Writes the file's bytes to path. A path that is not a network path first needs as many
// free bytes on the volume of its folder (asked of freeSpace); with fewer nothing is
// written. The file is replaced whole: a save that fails leaves an earlier file as it was.
TemplateSave WriteSchemeTemplate(const QString& path, const std::vector<uint8_t>& bytes,
                                 const FreeSpaceQuery& freeSpace);
// The message the schedule manager shows for a result, translated.
QString TemplateSaveMessage(TemplateSave result);

// Reads a scheme file into the two documents; false (documents untouched) for a missing,
// unreadable or empty file and for one the scheme-file reader refuses.
bool ReadSchemeTemplate(const QString& path, CJBuilder& scheme, CJBuilder& preserve);

// The file name without its folder and without the part from its last "." on; the folder
// ends at the last backslash, or at the last "/" when there is no backslash. False for a
// path with neither.
bool SchemeTemplateName(const QString& path, QString& name);
