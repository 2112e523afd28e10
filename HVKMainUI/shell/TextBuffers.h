// Texts between Qt and the plug-ins' fixed UTF-16 fields.
#pragma once

#include <QString>
#include <algorithm>
#include <cstddef>
#include <memory>

// Copies at most n units of text into buffer, without a terminator (callers zero the
// buffer first); nothing for a null buffer, n below 1 or an empty text.
void CopyQStringToBuffer(const QString& text, char16_t* buffer, int n);
// The text's UTF-16 data, or null for an empty text (valid while text lives unchanged).
const char16_t* QStringToWcharPtr(const QString& text);
// n units of value.
void FillWchar(char16_t* buffer, char16_t value, size_t n);
// New terminated copies: UTF-8 of a UTF-16 text and UTF-16 of a UTF-8 text; null for null
// or empty input.
std::unique_ptr<char[]> NewUtf8Copy(const char16_t* text);
std::unique_ptr<char16_t[]> NewUtf16Copy(const char* text);
// A zeroed fixed field of N units holding at most N - 1 units of text.
template <size_t N>
void CopyToField(char16_t (&field)[N], const QString& text)
{
    std::fill(field, field + N, u'\0');
    CopyQStringToBuffer(text, field, static_cast<int>(N - 1));
}
// The text of a terminated field (at most its size).
template <size_t N>
QString FieldText(const char16_t (&field)[N])
{
    size_t length = 0;
    while (length < N && field[length] != u'\0') {
        ++length;
    }
    return QString::fromUtf16(field, static_cast<int>(length));
}
