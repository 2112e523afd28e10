// The bytes of the export file formats, apart from the file they go to.
#pragma once

#include <cstdint>
#include <string>

// The bytes that start a file of the mode (mode 1: the byte-order mark FF FE).
std::string ExportFileStart(int32_t mode);

// One field as it stands in the file: its separator unless it starts a row, the opening
// quote, the text (an apostrophe in front when it starts like a formula and is more than that
// one character, every double quote
// doubled; mode 0: UTF-8, an unpaired surrogate becoming U+FFFD; mode 1: UTF-16LE units as
// they are) and the closing quote.
std::string ExportField(const char16_t* text, size_t length, int32_t mode, bool firstOfRow);

// True for a text of more than one character that a spreadsheet would read as a formula:
// one that starts with = + - @ (or their full-width forms), TAB, CR or LF, or with spaces
// followed by one of those signs.
bool StartsLikeAFormula(const char16_t* text, size_t length);

// The end of a row: CR LF in the mode's encoding.
std::string ExportRowEnd(int32_t mode);
