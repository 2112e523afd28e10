/*
 * Turns documents between packet bytes, UTF-16 text and JSON, and prepares the copies that are
 * stored or logged. Changes for secrets are made on copies, so the caller's document keeps its
 * clear values.
 */
#include "TaskRows.h"

#include <cstring>

#include "TaskSecrets.h"

std::u16string DocumentText(const uint8_t* bytes, uint32_t count)
{
    // An odd last byte is dropped: 7 bytes give 3 units.
    std::u16string text(count / 2, u'\0');
    if (!text.empty()) {
        std::memcpy(&text[0], bytes, text.size() * 2);
    }
    return text;
}

std::vector<uint8_t> DocumentBytes(const JsonValue& document)
{
    std::u16string text = JsonDump(document);
    std::vector<uint8_t> bytes;
    if (!text.empty()) {
        // The terminator is counted: 10 units become 22 bytes.
        bytes.resize((text.size() + 1) * sizeof(char16_t));
        std::memcpy(bytes.data(), text.c_str(), bytes.size());
    }
    // The text may hold secrets in clear.
    WipeText(text);
    return bytes;
}

RESULT64 StoredDocumentBytes(CJBuilder& document, const uint8_t* received, uint32_t receivedBytes,
                             std::vector<uint8_t>& stored)
{
    JsonValue copy = document.Value();
    bool changed = false;
    const RESULT64 r = EncodeTaskSecrets(copy, &changed);
    if (r != 0) {
        return r;
    }
    // Without secrets the received bytes are kept exactly, not rewritten.
    if (!changed) {
        stored.assign(received, received + receivedBytes);
        return 0;
    }
    stored = DocumentBytes(copy);
    return 0;
}

JsonValue RecordCopy(const JsonValue& document)
{
    JsonValue copy = document;
    StripTaskSecrets(copy);
    return copy;
}
