// Texts in the fixed fields of the deployment records: a field of n units holds at most
// n - 1 units and the terminator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Copies text into the field and zeroes the rest; false (and the field empty) when the
// text does not fit.
bool CopyToField(char16_t* field, size_t units, std::u16string_view text);
// The text of a field: up to its first zero unit, never past the field.
std::u16string FieldText(const char16_t* field, size_t units);

template <size_t N>
bool CopyToField(char16_t (&field)[N], std::u16string_view text)
{
    return CopyToField(field, N, text);
}

template <size_t N>
std::u16string FieldText(const char16_t (&field)[N])
{
    return FieldText(field, N);
}
