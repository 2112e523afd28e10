// The file filters of a backup task inside its option document: the exclusion list
// "FILE_FILTER" with the switch "performance"."useexcludefilter", and the inclusion by
// file-type groups "KV_FILTER". The records travel unchanged to the task service and the
// managed computers, so their form is fixed here once.
#pragma once

#include "JBuilder.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr uint32_t kFileFilterMagic = 3925994242u;  // 0xEA01EB02
constexpr size_t kIncludeGroupNameMaxUnits = 79;
constexpr size_t kIncludeFilterMaxUnits = 1023;

struct ExcludeRecord {
    bool valid = false;  // "nMagic" and "nItemCount" readable, the magic right
    std::vector<std::u16string> entries;
    bool useExclude = false;  // read only for a valid record
};

// Reads "FILE_FILTER" and, for a valid record, "performance"."useexcludefilter". The
// first unreadable entry ends the list. Reading adds nothing to the document.
ExcludeRecord ReadFileFilter(CJBuilder& doc);
// Writes "FILE_FILTER" from the entry texts, in order, each whole. Entries past the new
// count that an earlier save left stay in the document; readers never look at them.
void WriteFileFilter(CJBuilder& doc, const std::vector<std::u16string>& entries);
void WriteUseExcludeFilter(CJBuilder& doc, bool on);
// The exclusion record of a new task: five patterns; no "useexcludefilter".
void WriteDefaultFileFilter(CJBuilder& doc);
const std::vector<std::u16string>& DefaultExcludeEntries();

// The pattern of one extension: "" for an empty text; else "*", then "." when the
// simplified extension has none, then the simplified extension.
std::u16string ExtensionPattern(const std::u16string& extension);
// The group's patterns joined by "|"; the first pattern that would make the text longer
// than 1023 units is left out with every later one.
std::u16string JoinGroupPatterns(const std::vector<std::u16string>& extensions);

struct IncludeGroup {
    std::u16string name;
    std::vector<std::u16string> extensions;
};

// "bIsFileType" true, "nGroupNo" and one entry per group, in order; names cut to 79 units.
void WriteIncludeFilter(CJBuilder& doc, const std::vector<IncludeGroup>& groups);
// Only "bIsFileType" false; the rest of "KV_FILTER" stays as it was.
void WriteIncludeFilterOff(CJBuilder& doc);
bool ReadIsFileType(CJBuilder& doc);
// Group name → extension list text (".doc;.txt;"); empty unless "bIsFileType" is true.
std::map<std::u16string, std::u16string> ReadIncludeFilter(CJBuilder& doc);
