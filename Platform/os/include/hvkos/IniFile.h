// Ini files with the Windows profile semantics: sections and keys match in any letter
// case, a missing file/section/key reads as the default, writing a null value deletes the
// key (a null key deletes the section), values may hold commas and blanks (kept as
// written, outer blanks trimmed). Files are UTF-8; the interface is UTF-16.
// Writes are atomic (a new temporary file "<file>.tmp-<pid>", then a rename) and
// serialised within the process; each write first removes the temporary files of this ini
// that writers no longer running left behind. New files are 0600, an existing file keeps
// its mode. A file in the product folder (DataFolder.h) is never read through a link.
#pragma once

#include <cstdint>
#include <string>

namespace hvkos {

std::u16string IniReadString(const std::string& path, const std::u16string& section,
                             const std::u16string& key, const std::u16string& defaultValue);
int64_t IniReadInt(const std::string& path, const std::u16string& section,
                   const std::u16string& key, int64_t defaultValue);
// value == nullptr deletes the key; key == nullptr deletes the section.
bool IniWriteString(const std::string& path, const std::u16string& section,
                    const char16_t* key, const char16_t* value);

}  // namespace hvkos
