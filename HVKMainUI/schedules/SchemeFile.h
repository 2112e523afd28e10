// The scheme file (".scheme"): a SchemeDoc and a PreserveDoc in one small container.
//   offset 0      "Vfmq"
//   offset 4      L, unsigned 32-bit little-endian: the SchemeDoc text's bytes, terminator included
//   offset 8      the SchemeDoc text, compact UTF-16LE JSON ending with one zero unit
//   offset 8 + L  the PreserveDoc text, the same, up to the end of the file
// The one reader serves the scheme templates and the task editor's last-used scheme.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "JBuilder.h"

// Serialises both documents and lays them out; a null document is written as an empty
// text (its terminator alone).
std::vector<uint8_t> BuildSchemeFile(CJBuilder& scheme, CJBuilder& preserve);

// False for a file shorter than its header, without the magic (letter case counts) or whose
// L runs beyond the file; the documents are then untouched. Otherwise each text is read up
// to its terminator or the end of its span (an odd span drops its last byte) and parsed into
// its document; a text that does not parse gives a null document. Nothing beyond size is read.
bool ReadSchemeFile(const uint8_t* data, size_t size, CJBuilder& scheme, CJBuilder& preserve);
