// New GUIDs from the crypto library's random source.
#pragma once

#include <string>

namespace hvkos {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal, version-4 bits set.
std::u16string NewGuidText();

}  // namespace hvkos
