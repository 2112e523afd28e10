// The JSON document builder: a root value, its compact UTF-16 text and the text's byte
// size. Values inside a document are reached through CJsonRef, a nullable reference,
// and read or written with the Json* free functions below. Writing never fails loudly:
// a reference to nothing makes every setter return false and every reader return
// false (or 0), so chains of member accesses need no checks.
// Serialize removes every null member and null array element, at any depth, before it
// writes the text.
#pragma once

#include <cstdint>
#include <string>

#include "Json.h"

// A reference to one value inside a document, or absent. Owns nothing; valid while the
// document and the value's parent are not changed in a way that moves or removes it.
class CJsonRef {
public:
    CJsonRef() = default;
    explicit CJsonRef(JsonValue* value) : m_value(value) {}

    void Attach(JsonValue* value) { m_value = value; }
    JsonValue* Get() const { return m_value; }
    bool IsAbsent() const { return m_value == nullptr; }

    // A member: absent for an absent reference or a null/empty key; a null value becomes
    // an empty object; a value that is not an object gives an absent reference; a missing
    // member is added as null.
    CJsonRef operator[](const char16_t* key) const;
    CJsonRef operator[](const std::u16string& key) const;
    // An element: absent for an absent reference or a negative index; a null value becomes
    // an empty array; a value that is not an array gives an absent reference; null
    // elements are appended until the index exists.
    CJsonRef operator[](int index) const;

private:
    JsonValue* m_value = nullptr;
};

class CJBuilder {
public:
    CJBuilder();
    // Parses the first byteCount / 2 UTF-16 units; a text that does not parse leaves the
    // root null and reports nothing.
    CJBuilder(const char16_t* text, unsigned byteCount);
    // A copy of the referenced value (null root for an absent reference); text empty.
    explicit CJBuilder(const CJsonRef& ref);
    // A copy of the other document's root; text empty.
    CJBuilder(const CJBuilder& other);
    CJBuilder& operator=(const CJBuilder& other);
    ~CJBuilder();

    // Replaces the root with the parsed text (null when it does not parse); true when it
    // parsed.
    bool Load(const char16_t* text, unsigned byteCount);

    // The root's member (rules of CJsonRef::operator[]).
    CJsonRef operator[](const char16_t* key);
    CJsonRef operator[](const std::u16string& key);
    // A reference to the root itself.
    CJsonRef Root();

    // Removes null values, then writes the compact text of the root and its byte size
    // (2 x length + 2); a null root gives an empty text and size 0.
    void Serialize();
    // The text of the last Serialize, or null while it is empty.
    const char16_t* GetText() const;
    // 2 x length + 2, or 0 while the text is empty.
    int32_t GetByteSize() const;

    JsonValue& Value() { return m_root; }
    const JsonValue& Value() const { return m_root; }

private:
    JsonValue m_root;
    std::u16string m_text;
    int32_t m_byteSize = 0;
};

// Removes every null member of an object and every null element of an array, at any
// depth (containers that become empty stay).
void JsonRemoveNulls(JsonValue& value);

// ---- Tests and readers: false (or 0) for an absent reference. -------------------------
bool JsonIsNull(const CJsonRef& ref);                 // absent or null
uint32_t JsonSize(const CJsonRef& ref);               // 0 null; elements; members; 1 other
bool JsonHasMember(const CJsonRef& ref, const char16_t* key);  // an object holding the key
bool JsonGetBool(const CJsonRef& ref, bool& out);     // a boolean
bool JsonGetInt(const CJsonRef& ref, int32_t& out);   // a number: its low 32 bits
bool JsonGetUInt(const CJsonRef& ref, uint32_t& out); // a number: its low 32 bits
bool JsonGetInt64(const CJsonRef& ref, int64_t& out); // a number
bool JsonGetInt64(const CJsonRef& ref, uint64_t& out);
bool JsonGetString(const CJsonRef& ref, std::u16string& out);  // a string
// A string shorter than size units: copied with its terminator.
bool JsonGetText(const CJsonRef& ref, char16_t* buffer, unsigned size);

// ---- Setters: replace the referenced value and return true; false when absent. --------
bool JsonSetInt(const CJsonRef& ref, int32_t value);     // sign-extended
bool JsonSetUInt(const CJsonRef& ref, uint32_t value);   // zero-extended
bool JsonSetInt64(const CJsonRef& ref, int64_t value);
bool JsonSetBool(const CJsonRef& ref, bool value);
bool JsonSetString(const CJsonRef& ref, const char16_t* text);  // false for a null text
bool JsonSetString(const CJsonRef& ref, const std::u16string& text);
bool JsonSetNull(const CJsonRef& ref);
// A copy of the source value; false when either reference is absent.
bool JsonAssign(const CJsonRef& target, const CJsonRef& source);
// A copy of a plain value (for values that live outside any document).
bool JsonAssign(const CJsonRef& target, const JsonValue& source);
// Appends a string to the array (a null value becomes an empty array first); false
// when the value is neither null nor an array, or the text is null.
bool JsonAppendString(const CJsonRef& ref, const char16_t* text);
