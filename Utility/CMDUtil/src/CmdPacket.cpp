/*
 * Reads and writes the fields of a command packet at fixed byte positions. Integers and name units
 * are stored low byte first and handled a byte at a time, so neither the host's byte order nor a
 * field's alignment matters. Names are fixed-size fields of 16-bit units ended by a zero. The
 * checksum goes in last, because a later change to the bytes it covers would make the receiver
 * refuse the packet.
 */
#include "cmd/CmdPacket.h"

#include <cstring>

#include "cmd/Crc64.h"

uint32_t CmdReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t CmdReadU64(const uint8_t* p)
{
    return static_cast<uint64_t>(CmdReadU32(p)) | (static_cast<uint64_t>(CmdReadU32(p + 4)) << 32);
}

void CmdWriteU32(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

void CmdWriteU64(uint8_t* p, uint64_t value)
{
    CmdWriteU32(p, static_cast<uint32_t>(value));
    CmdWriteU32(p + 4, static_cast<uint32_t>(value >> 32));
}

namespace {

char16_t ReadUnit(const uint8_t* p)
{
    return static_cast<char16_t>(p[0] | (p[1] << 8));
}

// Folds A to Z and nothing else, so comparisons do not depend on a locale; accented letters must
// match exactly.
char16_t FoldCase(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

bool CmdNameFits(const char16_t* name)
{
    if (!name) {
        return false;
    }
    for (uint32_t i = 0; i < CMD_NAME_UNITS; ++i) {
        if (name[i] == 0) {
            return true;
        }
    }
    return false;
}

void CmdWriteName(uint8_t* field, const char16_t* name)
{
    uint32_t i = 0;
    // A longer name is cut at CMD_NAME_MAX units. What lies behind the closing zero is not cleared
    // here, so the caller clears the field first.
    for (; i < CMD_NAME_MAX && name[i] != 0; ++i) {
        field[2 * i] = static_cast<uint8_t>(name[i]);
        field[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    field[2 * i] = 0;
    field[2 * i + 1] = 0;
}

bool CmdReadName(const uint8_t* field, std::u16string* name)
{
    std::u16string text;
    for (uint32_t i = 0; i < CMD_NAME_UNITS; ++i) {
        char16_t c = ReadUnit(field + 2 * i);
        if (c == 0) {
            if (name) {
                *name = std::move(text);
            }
            return true;
        }
        text.push_back(c);
    }
    return false;
}

bool CmdNameEquals(const uint8_t* field, const char16_t* name)
{
    if (!name || name[0] == 0) {
        return false;
    }
    // name is never read past its zero: at that unit the field either ends too or differs.
    for (uint32_t i = 0; i < CMD_NAME_UNITS; ++i) {
        char16_t c = ReadUnit(field + 2 * i);
        if (FoldCase(c) != FoldCase(name[i])) {
            return false;
        }
        if (c == 0) {
            return true;
        }
    }
    return false;
}

bool CmdNamesEqualNoCase(const char16_t* a, const char16_t* b)
{
    if (!a || !b) {
        return false;
    }
    for (;; ++a, ++b) {
        if (FoldCase(*a) != FoldCase(*b)) {
            return false;
        }
        if (*a == 0) {
            return true;
        }
    }
}

void CmdSealPacket(uint8_t* packet, uint32_t length)
{
    if (!packet || length < CMD_HEADER_SIZE) {
        return;
    }
    CmdWriteU64(packet + CMD_OFF_CRC, Crc64Of(packet + CMD_CRC_START, length - CMD_CRC_START));
}
