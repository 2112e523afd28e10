/*
 * Turns a binary document into text that can be stored, and back. Packing takes a checksum of the
 * raw bytes, compresses them to one LZ4 block and writes that block as Base64 lines. Unpacking
 * runs the same steps backwards and compares the checksum last, on the bytes it has restored. Both
 * report failure as false, including when memory runs out, and set their outputs only once every
 * step has succeeded.
 */
#include "cmd/TaskDetailPack.h"

#include <lz4.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "cmd/Crc64.h"

namespace {

const char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet: A is 0, a is 26, 0 is 52. The last two values are also accepted in
// other spellings, which Base64Encode never writes. Any other character gives -1.
int SixBits(uint8_t c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '*' || c == '[') return 62;
    if (c == '/' || c == '-' || c == ']') return 63;
    return -1;
}

}  // namespace

// Breaks the line after every 80 characters, that is 60 bytes. The break comes even when nothing
// follows: 60 bytes give 82 characters.
std::u16string Base64Encode(const uint8_t* data, uint32_t bytes)
{
    std::u16string text;
    if (!data || bytes == 0) {
        return text;
    }
    // 64 bits wide, since four characters a group would overflow 32 bits for inputs above 3 GiB.
    const uint64_t groups = bytes / 3;
    // A line holds 20 groups and its break takes two characters; the final 4 are for the padded
    // group.
    text.reserve(groups * 4 + groups / 20 * 2 + 4);
    uint32_t lineCount = 0;
    const uint8_t* p = data;
    for (uint64_t g = 0; g < groups; ++g, p += 3) {
        // Three bytes are cut into four six-bit values: 4D 61 6E gives 19, 22, 5 and 46, which is
        // TWFu.
        text.push_back(kAlphabet[p[0] >> 2]);
        text.push_back(kAlphabet[((p[0] & 3) << 4) | (p[1] >> 4)]);
        text.push_back(kAlphabet[((p[1] & 15) << 2) | (p[2] >> 6)]);
        text.push_back(kAlphabet[p[2] & 63]);
        lineCount += 4;
        if (lineCount == 80) {
            text.push_back(u'\r');
            text.push_back(u'\n');
            lineCount = 0;
        }
    }
    // After the loop p stands on the one or two bytes left over. The missing low bits are zero and
    // padding fills the group: a single 4D gives TQ==.
    switch (bytes % 3) {
    case 1:
        text.push_back(kAlphabet[p[0] >> 2]);
        text.push_back(kAlphabet[(p[0] & 3) << 4]);
        text += u"==";
        break;
    case 2:
        text.push_back(kAlphabet[p[0] >> 2]);
        text.push_back(kAlphabet[((p[0] & 3) << 4) | (p[1] >> 4)]);
        text.push_back(kAlphabet[(p[1] & 15) << 2]);
        text += u"=";
        break;
    default:
        break;
    }
    return text;
}

// Accepts lines of any length. On failure out keeps its old content.
bool Base64Decode(const std::u16string& text, std::vector<uint8_t>* out)
{
    if (!out) {
        return false;
    }
    try {
        std::vector<uint8_t> values;
        values.reserve(text.size());
        for (char16_t unit : text) {
            const auto c = static_cast<uint8_t>(unit & 0xFF);
            if (c == '\r' || c == '\n') {
                continue;
            }
            // Padding ends the data; whatever follows it is not looked at.
            if (c == '=') {
                break;
            }
            const int v = SixBits(c);
            if (v < 0) {
                return false;
            }
            values.push_back(static_cast<uint8_t>(v));
        }
        std::vector<uint8_t> bytes;
        bytes.reserve(values.size() / 4 * 3 + 3);
        size_t i = 0;
        for (; i + 4 <= values.size(); i += 4) {
            const uint8_t w = values[i], x = values[i + 1], y = values[i + 2], z = values[i + 3];
            bytes.push_back(static_cast<uint8_t>((w << 2) | (x >> 4)));
            bytes.push_back(static_cast<uint8_t>(((x & 15) << 4) | (y >> 2)));
            bytes.push_back(static_cast<uint8_t>(((y & 3) << 6) | z));
        }
        // Two values left over carry one byte and three carry two, so TQ gives 4D again. A single
        // one holds only six bits, too few for a byte, and is dropped.
        const size_t tail = values.size() - i;
        if (tail >= 2) {
            bytes.push_back(static_cast<uint8_t>((values[i] << 2) | (values[i + 1] >> 4)));
        }
        if (tail == 3) {
            bytes.push_back(static_cast<uint8_t>(((values[i + 1] & 15) << 4) | (values[i + 2] >> 2)));
        }
        *out = std::move(bytes);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool PackTaskDetail(const uint8_t* data, uint32_t bytes, std::u16string& text, uint64_t& checksum)
{
    // LZ4 takes lengths as int and refuses blocks above this limit, so larger inputs stop here.
    if (!data || bytes == 0 || bytes > static_cast<uint32_t>(LZ4_MAX_INPUT_SIZE)) {
        return false;
    }
    try {
        // Taken over the raw bytes, not the block, so that UnpackTaskDetail checks the
        // decompressed result.
        const uint64_t crc = Crc64Of(data, bytes);
        // Room for the block's worst case, so that short or incompressible documents pack too.
        const int capacity = LZ4_compressBound(static_cast<int>(bytes));
        if (capacity <= 0) {
            return false;
        }
        std::unique_ptr<char[]> block(new (std::nothrow) char[capacity]);
        if (!block) {
            return false;
        }
        const int packed = LZ4_compress_default(reinterpret_cast<const char*>(data), block.get(),
                                                static_cast<int>(bytes), capacity);
        if (packed <= 0) {
            return false;
        }
        std::u16string encoded = Base64Encode(reinterpret_cast<const uint8_t*>(block.get()),
                                              static_cast<uint32_t>(packed));
        if (encoded.empty()) {
            return false;
        }
        text = std::move(encoded);
        checksum = crc;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// On entry bytes holds the room in out, on success the length restored. On failure both stay
// untouched.
bool UnpackTaskDetail(const std::u16string& text, uint8_t* out, uint32_t* bytes, uint64_t checksum)
{
    if (!out || !bytes || *bytes == 0 || text.empty()) {
        return false;
    }
    try {
        std::vector<uint8_t> block;
        if (!Base64Decode(text, &block) || block.empty() ||
            block.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
            return false;
        }
        // The work buffer is a quarter larger than the caller's room: for 1000 bytes it is 1250. A
        // document of 1100 bytes then decompresses and is refused by the length test below, a
        // longer one than 1250 by LZ4 itself.
        uint64_t capacity = static_cast<uint64_t>(*bytes) + *bytes / 4;
        if (capacity > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
            capacity = std::numeric_limits<int>::max();
        }
        // Decompressing here first keeps unchecked bytes out of the caller's buffer.
        std::unique_ptr<char[]> work(new (std::nothrow) char[capacity]);
        if (!work) {
            return false;
        }
        const int length = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), work.get(),
                                               static_cast<int>(block.size()), static_cast<int>(capacity));
        if (length < 0 || static_cast<uint64_t>(length) > *bytes) {
            return false;
        }
        if (Crc64Of(work.get(), static_cast<size_t>(length)) != checksum) {
            return false;
        }
        if (length) {
            std::memcpy(out, work.get(), static_cast<size_t>(length));
        }
        *bytes = static_cast<uint32_t>(length);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
