/*
 * Builds the local form first and derives the forwarded one from it by opening 80 bytes after the
 * command, so both share one name layout.
 */
#include "TokenTestSupport.h"

#include <algorithm>
#include <cstring>

namespace tokentest {

void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    // Grows a short buffer with zeros, so a field can be written even into a request already cut
    // to nothing.
    if (bytes.size() < offset + 4) {
        bytes.resize(offset + 4);
    }
    std::memcpy(bytes.data() + offset, &value, 4);
}

std::vector<uint8_t> LocalRequest(uint32_t command, const std::u16string& name)
{
    std::vector<uint8_t> out;
    PutU32(out, 0, command);
    const uint32_t n = static_cast<uint32_t>((name.size() + 1) * 2);
    PutU32(out, 4, n);
    // The zero fill supplies the terminator, as only the name's own units are copied: u"T" gives n
    // = 4 and 12 bytes in all.
    out.resize(8 + n, 0);
    std::memcpy(out.data() + 8, name.data(), name.size() * 2);
    return out;
}

std::vector<uint8_t> ForwardedRequest(uint32_t command, const std::u16string& caller, const std::u16string& name)
{
    std::vector<uint8_t> local = LocalRequest(command, name);
    std::vector<uint8_t> out(local.size() + 80, 0);
    std::memcpy(out.data(), local.data(), 4);
    // At most 78 of the 80 bytes are filled, so a longer caller is cut and still ends in a zero
    // unit.
    std::memcpy(out.data() + 4, caller.data(), std::min<size_t>(caller.size(), 39) * 2);
    std::memcpy(out.data() + 84, local.data() + 4, local.size() - 4);
    return out;
}

}  // namespace tokentest
