/*
 * Cuts a path by position alone: the drive comes from its first two units, the folder and the
 * extension from searches that start at the end.
 */
#include "WinPathSplit.h"

WinPathParts SplitWinPath(const std::u16string& path) {
    WinPathParts parts;
    size_t start = 0;
    if (path.size() >= 2 && path[1] == u':') {
        parts.drive = path.substr(0, 2);
        start = 2;
    }
    const size_t slash = path.find_last_of(u"\\/");
    size_t nameStart = start;
    if (slash != std::u16string::npos && slash >= start) {
        parts.folder = path.substr(start, slash + 1 - start);
        nameStart = slash + 1;
    }
    const size_t dot = path.find_last_of(u'.');
    // A dot before the name belongs to the folder, so "a.b/c" has no extension.
    if (dot != std::u16string::npos && dot >= nameStart) {
        parts.name = path.substr(nameStart, dot - nameStart);
        parts.extension = path.substr(dot);
    } else {
        parts.name = path.substr(nameStart);
    }
    return parts;
}
