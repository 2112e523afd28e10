/*
 * Copies text between QString, raw UTF-16 fields and newly allocated UTF-8 or UTF-16 buffers.
 * Empty input is treated like missing input: the copy into a field leaves it unchanged, and the
 * functions that return a pointer give null, which callers have to expect.
 */
#include "TextBuffers.h"

#include <algorithm>
#include <cstring>

#include "KstString.h"

void CopyQStringToBuffer(const QString& text, char16_t* buffer, int n)
{
    if (buffer == nullptr || n < 1 || text.isEmpty()) {
        return;
    }
    // Counted in UTF-16 units: with n = 127, a text of 200 units is cut to 127.
    const int count = std::min(n, static_cast<int>(text.size()));
    std::memcpy(buffer, text.utf16(), static_cast<size_t>(count) * sizeof(char16_t));
}

const char16_t* QStringToWcharPtr(const QString& text)
{
    return text.isEmpty() ? nullptr : reinterpret_cast<const char16_t*>(text.utf16());
}

void FillWchar(char16_t* buffer, char16_t value, size_t n)
{
    if (buffer) {
        std::fill(buffer, buffer + n, value);
    }
}

std::unique_ptr<char[]> NewUtf8Copy(const char16_t* text)
{
    if (text == nullptr || text[0] == u'\0') {
        return nullptr;
    }
    const std::string narrow = Utf16ToUtf8(text);
    std::unique_ptr<char[]> copy(new char[narrow.size() + 1]);
    // The extra unit carries the terminator that c_str() guarantees.
    std::memcpy(copy.get(), narrow.c_str(), narrow.size() + 1);
    return copy;
}

std::unique_ptr<char16_t[]> NewUtf16Copy(const char* text)
{
    if (text == nullptr || text[0] == '\0') {
        return nullptr;
    }
    const std::u16string wide = Utf8ToUtf16(text);
    std::unique_ptr<char16_t[]> copy(new char16_t[wide.size() + 1]);
    std::memcpy(copy.get(), wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return copy;
}
