// Documents of the schedule tests written and read as UTF-8 JSON text.
#pragma once

#include <string>

#include "JBuilder.h"
#include "KstString.h"

namespace doctest {

inline CJBuilder Doc(const std::string& json)
{
    const std::u16string text = Utf8ToUtf16(json);
    return CJBuilder(text.c_str(), static_cast<unsigned>(text.size() * 2));
}

// The serialised text (null members dropped); empty for a null document.
inline std::string Text(CJBuilder& document)
{
    document.Serialize();
    return document.GetText() ? Utf16ToUtf8(document.GetText()) : std::string();
}

}  // namespace doctest
