/*
 * Encodes and decodes the integers and UTF-16LE text of the remote file messages. The Put
 * functions append to a string, and WireReader takes the values off the front of a byte range in
 * the same order. Text carries no length of its own, so it has to be the last field of a message.
 * A read that fails consumes nothing and leaves the reader where it was.
 */
#include "FileWire.h"

namespace hvkdiskio {

void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // Shifting puts the lowest byte first whatever the host's byte order: 0x00100000 goes out
        // as 00 00 10 00.
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

void PutU64(std::string& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

void PutText(std::string& out, const std::u16string& text)
{
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xff));
        out.push_back(static_cast<char>((c >> 8) & 0xff));
    }
}

bool WireReader::U32(uint32_t& value)
{
    if (m_left < 4) {
        return false;
    }
    value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(m_data[i]) << (8 * i);
    }
    m_data += 4;
    m_left -= 4;
    return true;
}

bool WireReader::U64(uint64_t& value)
{
    if (m_left < 8) {
        return false;
    }
    value = 0;
    for (int i = 0; i < 8; ++i) {
        value |= static_cast<uint64_t>(m_data[i]) << (8 * i);
    }
    m_data += 8;
    m_left -= 8;
    return true;
}

bool WireReader::I32(int32_t& value)
{
    uint32_t raw = 0;
    if (!U32(raw)) {
        return false;
    }
    value = static_cast<int32_t>(raw);
    return true;
}

bool WireReader::I64(int64_t& value)
{
    uint64_t raw = 0;
    if (!U64(raw)) {
        return false;
    }
    value = static_cast<int64_t>(raw);
    return true;
}

bool WireReader::RestText(std::u16string& text)
{
    if (m_left % 2 != 0) {
        return false;
    }
    text.resize(m_left / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(m_data[2 * i] | (m_data[2 * i + 1] << 8));
    }
    m_data += m_left;
    m_left = 0;
    return true;
}

}  // namespace hvkdiskio
