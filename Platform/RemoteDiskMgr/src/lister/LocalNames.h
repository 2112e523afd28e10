// File names on this computer as the console sees them. A name is bytes; the console gets
// UTF-16. Valid UTF-8 is converted as it stands; each byte that is not part of valid UTF-8
// becomes a character of its own in U+F780..U+F7FF (0x80 + the byte's low seven bits), and
// the way back turns those characters into the same bytes again. So two different names
// never look alike and a chosen path names the file it was listed as.
#pragma once

#include <string>

namespace remotedisk {

// False when the name holds valid UTF-8 for a character of U+F780..U+F7FF itself: it could
// not be told apart from an escaped byte, so such a name is left out of listings.
bool LocalNameToWide(const std::string& bytes, std::u16string& wide);
// The bytes of a name that LocalNameToWide gave (other text: its UTF-8).
std::string WideToLocalName(const std::u16string& wide);

}  // namespace remotedisk
