/*
 * Writes and reads text in fixed fields, refusing a text that is too long instead of cutting it.
 */
#include "RecordText.h"

#include <cstring>

bool CopyToField(char16_t* field, size_t units, std::u16string_view text)
{
    if (!field || units == 0) {
        return false;
    }
    std::memset(field, 0, units * sizeof(char16_t));
    // With 8 units, 7 fit and 8 are refused.
    if (text.size() > units - 1) {
        return false;
    }
    text.copy(field, text.size());
    return true;
}

std::u16string FieldText(const char16_t* field, size_t units)
{
    if (!field) {
        return std::u16string();
    }
    size_t n = 0;
    while (n < units && field[n] != u'\0') {
        ++n;
    }
    return std::u16string(field, n);
}
