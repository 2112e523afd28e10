// JSON values of the whole system: nlohmann's json (UTF-8) inside, UTF-16 at the edges.
// Every message is UTF-16 JSON text; handlers parse it with JsonParse and read members
// with the JsonMember* accessors, which succeed only when the member exists and has the
// expected kind, so that a member is checked and read in one step.
//
// Numbers: the parser stores a non-negative integer as an unsigned number and a negative
// one as a signed number; every integer accessor accepts both, and a floating value only
// when it is whole. A fraction, or a value outside the accessor's range, is refused like a
// missing member (a peer's id of 2^40 or 1.5 never names another row).
// No JSON error escapes: parse errors give false, invalid UTF-8 met while dumping is
// replaced (U+FFFD), unpaired surrogates in UTF-16 input become U+FFFD too. The parse,
// dump and accessor functions also catch allocation failures (false / empty text).
// A text ends at its first zero unit within the given count, so a count that includes
// the terminator reads like the text itself. Texts nested deeper than 512 levels are
// refused (no document of the system comes near; the writer is recursive).
// Object members are kept and written in the order of their UTF-8 keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "OVObject.h"

using JsonValue = nlohmann::json;

// A JSON document passed between modules (shared base IOVObject). Created with count 1
// by IJson::Create in the module that hands it out; that module's deleting destructor
// frees it when the last reference is released.
//
// Passing convention: an input document is an IJson* and stays the caller's. An output
// document is an IJson**: when *out is null the callee creates a new document holding
// null and stores it there, otherwise the callee sets the given document to null and
// fills it (JsonPrepareOut does exactly that). The caller releases the output document.
class IJson : public virtual IOVObject {
public:
    static IJson* Create();  // null value, count 1; null only when memory runs out

    JsonValue& Value() { return m_value; }
    const JsonValue& Value() const { return m_value; }

protected:
    IJson() = default;
    ~IJson() override;

private:
    JsonValue m_value;
};

// The output side of the passing convention: creates *out when it is null, otherwise
// empties it. Returns the value to fill, or null when out is null or allocation failed.
JsonValue* JsonPrepareOut(IJson** out);

// ---- Member accessors. The output is written only when the result is true. ----------
// Each: the value is an object, it holds the key, and the member has the kind.

// A string member: its text as UTF-16.
bool JsonMemberString(const JsonValue& value, std::u16string_view key, std::u16string& out);
// A number member (an integer, or a whole floating value within the 64-bit range): its
// 64-bit value. An integer keeps its bit pattern either way, so a RESULT64 written unsigned
// or signed reads back unchanged.
bool JsonMemberInt64(const JsonValue& value, std::u16string_view key, int64_t& out);
bool JsonMemberUInt64(const JsonValue& value, std::u16string_view key, uint64_t& out);
// A 32-bit quantity, written signed or unsigned: -2^31 to 2^32-1, kept as its 32 bits.
bool JsonMemberInt(const JsonValue& value, std::u16string_view key, int32_t& out);
// An id, count or kind: 0 to 2^32-1 / 0 to 65535; a negative value is refused.
bool JsonMemberUInt(const JsonValue& value, std::u16string_view key, uint32_t& out);
bool JsonMemberUShort(const JsonValue& value, std::u16string_view key, uint16_t& out);
// A boolean member (only a JSON boolean counts, never a number).
bool JsonMemberBool(const JsonValue& value, std::u16string_view key, bool& out);
// True when the member exists and is an array / an object.
bool JsonMemberIsArray(const JsonValue& value, std::u16string_view key);
bool JsonMemberIsObject(const JsonValue& value, std::u16string_view key);
// An object member: out points at it (valid while the value is not changed).
bool JsonMemberObject(const JsonValue& value, std::u16string_view key, const JsonValue*& out);
// An array member: out points at it (valid while the value is not changed).
bool JsonMemberArray(const JsonValue& value, std::u16string_view key, const JsonValue*& out);

// The element at index, or one process-wide null value (never written) when the value
// is not an array or the index is not below its size.
const JsonValue& JsonArrayItem(const JsonValue& value, size_t index);

// ---- Parsing and writing. ---------------------------------------------------------

// Parses the whole text as one JSON value (only white space may follow). On success out
// holds the value and the result is true; on any error out is null and the result false.
bool JsonParse(JsonValue& out, const char16_t* text, size_t charCount);
bool JsonParse(JsonValue& out, std::u16string_view text);
// A message body: byteCount / 2 UTF-16 units (an odd last byte is ignored).
bool JsonParseBytes(JsonValue& out, const void* text, size_t byteCount);
// UTF-8 text (database columns, files). Invalid UTF-8 makes the parse fail.
bool JsonParseUtf8(JsonValue& out, std::string_view text);
// The steps the last parse on the calling thread took to build its value: one per value, key
// and container start or end, each a constant piece of work, so that a parse's work grows in
// line with its text (0 for a text refused before any was built). What the tests of the
// parse's cost count.
uint64_t JsonLastParseSteps();

// The compact text of a value (no white space, members in key order) as UTF-16.
std::u16string JsonDump(const JsonValue& value);
// The same as UTF-8.
std::string JsonDumpUtf8(const JsonValue& value);

// ---- UTF-16 at the edges. ------------------------------------------------------------

// A JSON string value / object key from UTF-16 text (unpaired surrogates -> U+FFFD).
JsonValue JsonFromWide(std::u16string_view text);
std::string JsonKey(std::u16string_view key);
// The text of a string value as UTF-16; empty when the value is not a string.
std::u16string JsonToWide(const JsonValue& value);
