// The file selection of a one-computer task between the task document ("source" "fbfilter")
// and the file tree (FileTreeItem records), the file-type rules applied to it, and the task
// name it suggests.
#pragma once

#include <QString>
#include <vector>

#include "FileTreeItem.h"
#include "JBuilder.h"

// The "fbfilter" elements of a "source" object as records (none when it has no "fbfilter";
// a text that does not fit its field stays empty).
std::vector<FileTreeItem> LoadFileSelection(const CJsonRef& source);
// Writes the items as "source" "fbfilter" of the document (nothing for no items).
void SaveFileSelection(const std::vector<FileTreeItem>& items, CJBuilder& doc);
// With file-type rules, every include item becomes a copy of each rule at its root path;
// exclude items stay as they are. Without rules the items are the result.
std::vector<FileTreeItem> ApplyIncludeTypes(const std::vector<FileTreeItem>& selected,
                                            const std::vector<FileTreeItem>& includeTypes);
// The name base of a file selection: the folder name of a single item that covers its
// subfolders; empty otherwise, and for a name no task may have (a drive root, only dots).
QString FileSelectionNameBase(const std::vector<FileTreeItem>& items);
// The root path of a record.
QString ItemRootPath(const FileTreeItem& item);
