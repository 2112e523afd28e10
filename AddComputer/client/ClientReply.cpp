/*
 * Turns a handler's request into a JSON object, writes its JSON answer into the caller's buffer,
 * and moves text between strings and fixed UTF-16 fields. Requests and replies are measured in
 * bytes, fields in units.
 */
#include "client/ClientReply.h"

#include <algorithm>
#include <cstring>

namespace nodeclient {

bool ParseRequest(const char16_t* json, uint32_t bytes, JsonValue& out)
{
    if (json == nullptr || bytes < 2) {
        out = JsonValue();
        return false;
    }
    return JsonParseBytes(out, json, bytes) && out.is_object();
}

void WriteJsonReply(const JsonValue& doc, char16_t* reply, uint32_t* replyBytes)
{
    if (reply == nullptr || replyBytes == nullptr) {
        return;
    }
    std::u16string text = JsonDump(doc);
    uint64_t bytes = static_cast<uint64_t>(text.size()) * 2;
    if (bytes > *replyBytes) {
        // The cut never splits a unit: a capacity of 7 bytes takes 6, and *replyBytes then reports
        // 6.
        bytes = *replyBytes & ~1u;
    }
    std::memcpy(reply, text.data(), static_cast<size_t>(bytes));
    *replyBytes = static_cast<uint32_t>(bytes);
    Wipe(text);
}

std::u16string FieldText(const char16_t* field, size_t units)
{
    size_t n = 0;
    while (n < units && field[n] != 0) {
        ++n;
    }
    return std::u16string(field, n);
}

void CopyField(char16_t* field, size_t units, const std::u16string& text)
{
    if (units == 0) {
        return;
    }
    const size_t n = std::min(units - 1, text.size());
    std::memcpy(field, text.data(), n * sizeof(char16_t));
    field[n] = 0;
}

void Wipe(std::u16string& text)
{
    // Writing through volatile keeps the compiler from dropping stores to a text that is about to
    // be freed.
    volatile char16_t* p = text.empty() ? nullptr : &text[0];
    for (size_t i = 0; i < text.size(); ++i) {
        p[i] = 0;
    }
}

}  // namespace nodeclient
