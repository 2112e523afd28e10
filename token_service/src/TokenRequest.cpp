/*
 * Reads and builds the byte layouts of token requests. Both parsers check the fixed part first,
 * then leave the name to ReadName; ForwardedRequest turns the local layout into the forwarded one.
 */
#include "TokenRequest.h"

#include <cstring>

namespace nettoken {

namespace {

// Assembled byte by byte, so neither alignment nor the machine's byte order matters.
uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The name whose length field lies at offset.
bool ReadName(const uint8_t* data, uint32_t bytes, uint32_t offset, std::u16string& name)
{
    const uint64_t length = ReadU32(data + offset);
    // Summed in 64 bits, so a length near the 32-bit limit cannot wrap round and pass the check.
    const uint64_t start = uint64_t(offset) + 4;
    if (length == 0 || length % 2 != 0 || start + length > bytes) {
        return false;
    }
    std::u16string units(length / 2, u'\0');
    std::memcpy(&units[0], data + start, length);
    // The name ends at its first terminator; units after it are dropped, and without one the
    // request is refused.
    const size_t end = units.find(u'\0');
    if (end == std::u16string::npos) {
        return false;
    }
    name = units.substr(0, end);
    return true;
}

}  // namespace

std::u16string HostIdText(const NETHOSTID& id)
{
    size_t n = 0;
    while (n < sizeof(id.id) / sizeof(id.id[0]) && id.id[n] != 0) {
        ++n;
    }
    return std::u16string(id.id, n);
}

bool ParseLocalRequest(const void* data, uint32_t bytes, uint32_t type, TokenRequest& out)
{
    const auto* p = static_cast<const uint8_t*>(data);
    // The size test comes before any read and covers the name's length field too.
    if (p == nullptr || bytes < kLocalFixedBytes || ReadU32(p) != type) {
        return false;
    }
    out.command = type;
    return ReadName(p, bytes, 4, out.name);
}

bool ParseForwardedRequest(const void* data, uint32_t bytes, uint32_t type, TokenRequest& out)
{
    const auto* p = static_cast<const uint8_t*>(data);
    if (p == nullptr || bytes < kForwardedFixedBytes || ReadU32(p) != type) {
        return false;
    }
    std::memcpy(&out.caller, p + kCallerOffset, sizeof(out.caller));
    const size_t units = sizeof(out.caller.id) / sizeof(out.caller.id[0]);
    if (out.caller.id[0] == 0 || std::char_traits<char16_t>::find(out.caller.id, units, u'\0') == nullptr) {
        return false;
    }
    out.command = type;
    return ReadName(p, bytes, kCallerOffset + sizeof(NETHOSTID), out.name);
}

std::vector<uint8_t> ForwardedRequest(const void* local, uint32_t bytes, const NETHOSTID& caller)
{
    const auto* p = static_cast<const uint8_t*>(local);
    std::vector<uint8_t> out(uint64_t(bytes) + sizeof(NETHOSTID));
    std::memcpy(out.data(), p, 4);
    std::memcpy(out.data() + kCallerOffset, &caller, sizeof(caller));
    // Needs at least 4 bytes, or the subtraction would wrap. An 18-byte request for "Name" becomes
    // 98 bytes.
    std::memcpy(out.data() + kCallerOffset + sizeof(caller), p + 4, bytes - 4);
    return out;
}

}  // namespace nettoken
