// Counting what lies below a folder, for the bounds of folders that others may fill.
#pragma once

#include <cstddef>
#include <string>

namespace hvkos {

// The files, folders and links below folder, at any depth (links are counted, never
// followed), counting stops at stopAt. 0 when the folder cannot be read.
size_t CountEntriesBelow(const std::string& folder, size_t stopAt);

}  // namespace hvkos
