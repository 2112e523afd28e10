// Small helpers shared by the operations: copying texts into fixed fields, the stored
// document's packing with its secrets encoded, and the typed row shapes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DBAccess.h"
#include "JBuilder.h"
#include "ResultCode.h"

template <size_t N>
void CopyToField(char16_t (&field)[N], const std::u16string& text)
{
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for (size_t i = 0; i < N; ++i) {
        field[i] = i < n ? text[i] : u'\0';
    }
}

// The UTF-16 units of a received document (which may lie unaligned in the packet).
std::u16string DocumentText(const uint8_t* bytes, uint32_t count);

// The compact text of a document as bytes, terminator included; empty when it cannot be
// written. Unlike a builder's text, null members and null array elements stay, so that a
// document rewritten for its secrets keeps everything the console wrote.
std::vector<uint8_t> DocumentBytes(const JsonValue& document);

// The document to store: the received bytes, or, when the document holds secrets, its
// compact text with every secret in the stored credential form (terminator included).
RESULT64 StoredDocumentBytes(CJBuilder& document, const uint8_t* received, uint32_t receivedBytes,
                             std::vector<uint8_t>& stored);

// A copy of the document for an operation-log record: secrets left out.
JsonValue RecordCopy(const JsonValue& document);

using Rows1S = CQueryVector<CDBItem_1<std::u16string>>;
