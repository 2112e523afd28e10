// The record in which the file tree gives and takes its items, and in which the options
// window hands the task editor its file-type rules (2988 bytes, little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint16_t {
    kFileTreeItemExclude = 0x0001,
    kFileTreeItemIncludeSubfolders = 0x0004,
    kFileTreeItemFileType = 0x0040,
};

constexpr size_t kFileTreeItemRootUnits = 388;
constexpr size_t kFileTreeItemFilterUnits = 1024;

#pragma pack(push, 1)
struct FileTreeItem {
    uint16_t reserved0;                         // zero in records made here
    uint16_t flags;                             // kFileTreeItem* bits
    char16_t rootPath[kFileTreeItemRootUnits];  // terminated
    uint8_t reserved1[160];                     // zero in records made here
    char16_t filter[kFileTreeItemFilterUnits];  // terminated
};
#pragma pack(pop)

static_assert(sizeof(FileTreeItem) == 2988, "FileTreeItem is 2988 bytes");
static_assert(offsetof(FileTreeItem, flags) == 2, "flags at 2");
static_assert(offsetof(FileTreeItem, rootPath) == 4, "root path at 4");
static_assert(offsetof(FileTreeItem, reserved1) == 780, "reserved block at 780");
static_assert(offsetof(FileTreeItem, filter) == 940, "filter at 940");
