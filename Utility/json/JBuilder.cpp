// The JSON document builder and its references. Setters and readers never throw: an
// absent reference, a value of another kind or an allocation failure gives false.
#include "JBuilder.h"

#include <limits>

#include "KstString.h"

namespace {

// Hands the integer readers one 64-bit pattern, which each casts to its own width and sign: a
// stored -1 becomes all ones, read as -1 by JsonGetInt and as 4294967295 by JsonGetUInt. Booleans,
// strings and null are no numbers; for them out stays untouched.
bool NumberBits(const JsonValue* v, uint64_t& out)
{
    if (!v)
        return false;
    switch (v->type()) {
    case JsonValue::value_t::number_integer:
        out = static_cast<uint64_t>(*v->get_ptr<const JsonValue::number_integer_t*>());
        return true;
    case JsonValue::value_t::number_unsigned:
        out = *v->get_ptr<const JsonValue::number_unsigned_t*>();
        return true;
    case JsonValue::value_t::number_float: {
        // Truncated toward zero, clamped to the 64-bit range (the documents of this system
        // hold integers only).
        const double d = *v->get_ptr<const JsonValue::number_float_t*>();
        int64_t i = 0;
        // NaN is the one value unequal to itself. It and the out-of-range values must be caught
        // before the cast, which is undefined for them. The upper constant rounds to 2^63 as a
        // double, so >= already stops the first value that does not fit.
        if (d != d)
            i = 0;
        else if (d >= 9223372036854775807.0)
            i = std::numeric_limits<int64_t>::max();
        else if (d <= -9223372036854775808.0)
            i = std::numeric_limits<int64_t>::min();
        else
            i = static_cast<int64_t>(d);
        out = static_cast<uint64_t>(i);
        return true;
    }
    default:
        return false;
    }
}

// Replaces whatever the target held, its kind and children included, so references taken earlier
// to values below it must not be used afterwards.
template <class T>
bool SetValue(const CJsonRef& ref, T&& value)
{
    JsonValue* target = ref.Get();
    if (!target)
        return false;
    try {
        *target = JsonValue(std::forward<T>(value));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// ---- CJsonRef ------------------------------------------------------------------------

CJsonRef CJsonRef::operator[](const char16_t* key) const
{
    // An empty reference passes through a chain of lookups as an empty reference, so only the end
    // of a path needs a test.
    if (!m_value || !key || !*key)
        return CJsonRef();
    try {
        // Null becomes an object, so doc[u"a"][u"b"] builds both levels in an empty document. The
        // lookup itself adds a missing key with a null value; JsonHasMember tests without adding.
        // A number, string or array is not overwritten.
        if (m_value->is_null())
            *m_value = JsonValue::object();
        if (!m_value->is_object())
            return CJsonRef();
        const std::string utf8 = WideToAnsi(key, WideLength(key));
        return CJsonRef(&(*m_value)[utf8]);
    } catch (...) {
        return CJsonRef();
    }
}

CJsonRef CJsonRef::operator[](const std::u16string& key) const
{
    return (*this)[key.c_str()];
}

CJsonRef CJsonRef::operator[](int index) const
{
    if (!m_value || index < 0)
        return CJsonRef();
    try {
        if (m_value->is_null())
            *m_value = JsonValue::array();
        if (!m_value->is_array())
            return CJsonRef();
        const size_t wanted = static_cast<size_t>(index);
        // Index 3 in an array of one element appends three nulls. Growing can move the elements,
        // so references taken earlier into this array may no longer be valid. Serialize drops
        // padding that is still null, which shifts later elements down.
        while (m_value->size() <= wanted)
            m_value->push_back(nullptr);
        return CJsonRef(&(*m_value)[wanted]);
    } catch (...) {
        return CJsonRef();
    }
}

// ---- CJBuilder -------------------------------------------------------------------------

CJBuilder::CJBuilder() = default;

CJBuilder::CJBuilder(const char16_t* text, unsigned byteCount)
{
    Load(text, byteCount);
}

// Copies the referenced subtree, so later changes to either document do not reach the other.
CJBuilder::CJBuilder(const CJsonRef& ref)
{
    try {
        if (ref.Get())
            m_root = *ref.Get();
    } catch (...) {
        m_root = nullptr;
    }
}

// Only the tree is copied, not the serialized text: GetText on the copy gives null until Serialize
// has run on it.
CJBuilder::CJBuilder(const CJBuilder& other)
{
    try {
        m_root = other.m_root;
    } catch (...) {
        m_root = nullptr;
    }
}

CJBuilder& CJBuilder::operator=(const CJBuilder& other)
{
    if (this != &other) {
        m_text.clear();
        m_byteSize = 0;
        try {
            m_root = other.m_root;
        } catch (...) {
            m_root = nullptr;
        }
    }
    return *this;
}

CJBuilder::~CJBuilder() = default;

bool CJBuilder::Load(const char16_t* text, unsigned byteCount)
{
    // Only the tree is parsed anew; text from an earlier Serialize stays in GetText until the next
    // Serialize.
    return JsonParseBytes(m_root, text, text ? byteCount : 0);
}

CJsonRef CJBuilder::operator[](const char16_t* key)
{
    return Root()[key];
}

CJsonRef CJBuilder::operator[](const std::u16string& key)
{
    return Root()[key.c_str()];
}

CJsonRef CJBuilder::Root()
{
    return CJsonRef(&m_root);
}

// Setters change only the tree, so this must run after the last change and before GetText and
// GetByteSize. On failure, or with a null root, these give null and 0.
void CJBuilder::Serialize()
{
    m_text.clear();
    m_byteSize = 0;
    try {
        // Removes the nulls from the document itself, including members that a mere lookup
        // created; references to them are invalid from here on.
        JsonRemoveNulls(m_root);
        if (m_root.is_null())
            return;
        std::u16string text = JsonDump(m_root);
        // The size is a signed 32-bit count of bytes with the terminator.
        if (text.size() > (static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 2) / 2)
            return;
        m_text = std::move(text);
        // Two bytes per UTF-16 unit plus the terminator: a text of 2 units gives 6.
        m_byteSize = m_text.empty() ? 0 : static_cast<int32_t>(2 * m_text.size() + 2);
    } catch (...) {
        m_text.clear();
        m_byteSize = 0;
    }
}

// The pointer belongs to the builder and holds until the next Serialize, an assignment to the
// builder or its destruction.
const char16_t* CJBuilder::GetText() const
{
    return m_text.empty() ? nullptr : m_text.c_str();
}

int32_t CJBuilder::GetByteSize() const
{
    return m_byteSize;
}

// Containers emptied on the way stay: {"a":{"b":null}} becomes {"a":{}}. A value that is itself
// null is left to the caller.
void JsonRemoveNulls(JsonValue& value)
{
    if (value.is_array()) {
        auto& items = *value.get_ptr<JsonValue::array_t*>();
        for (auto it = items.begin(); it != items.end();) {
            if (it->is_null()) {
                // erase returns the element after the removed one, so the iterator is not advanced
                // here; doing so would skip an entry.
                it = items.erase(it);
            } else {
                JsonRemoveNulls(*it);
                ++it;
            }
        }
    } else if (value.is_object()) {
        auto& members = *value.get_ptr<JsonValue::object_t*>();
        for (auto it = members.begin(); it != members.end();) {
            if (it->second.is_null()) {
                it = members.erase(it);
            } else {
                JsonRemoveNulls(it->second);
                ++it;
            }
        }
    }
}

// ---- Tests and readers -------------------------------------------------------------------

bool JsonIsNull(const CJsonRef& ref)
{
    return !ref.Get() || ref.Get()->is_null();
}

uint32_t JsonSize(const CJsonRef& ref)
{
    const JsonValue* v = ref.Get();
    if (!v || v->is_null())
        return 0;
    if (v->is_array() || v->is_object())
        return static_cast<uint32_t>(v->size());
    return 1;
}

// A member holding null counts as present, so this is true for a key that operator[] has merely
// looked up.
bool JsonHasMember(const CJsonRef& ref, const char16_t* key)
{
    const JsonValue* v = ref.Get();
    if (!v || !key || !v->is_object())
        return false;
    try {
        return v->contains(WideToAnsi(key, WideLength(key)));
    } catch (...) {
        return false;
    }
}

bool JsonGetBool(const CJsonRef& ref, bool& out)
{
    const JsonValue* v = ref.Get();
    if (!v || !v->is_boolean())
        return false;
    out = *v->get_ptr<const bool*>();
    return true;
}

bool JsonGetInt(const CJsonRef& ref, int32_t& out)
{
    uint64_t bits = 0;
    if (!NumberBits(ref.Get(), bits))
        return false;
    // Keeps the low 32 bits without a range check: 4294967297 reads as 1, with true returned.
    out = static_cast<int32_t>(bits);
    return true;
}

bool JsonGetUInt(const CJsonRef& ref, uint32_t& out)
{
    uint64_t bits = 0;
    if (!NumberBits(ref.Get(), bits))
        return false;
    out = static_cast<uint32_t>(bits);
    return true;
}

bool JsonGetInt64(const CJsonRef& ref, int64_t& out)
{
    uint64_t bits = 0;
    if (!NumberBits(ref.Get(), bits))
        return false;
    out = static_cast<int64_t>(bits);
    return true;
}

bool JsonGetInt64(const CJsonRef& ref, uint64_t& out)
{
    return NumberBits(ref.Get(), out);
}

bool JsonGetString(const CJsonRef& ref, std::u16string& out)
{
    const JsonValue* v = ref.Get();
    if (!v || !v->is_string())
        return false;
    try {
        out = JsonToWide(*v);
        return true;
    } catch (...) {
        return false;
    }
}

bool JsonGetText(const CJsonRef& ref, char16_t* buffer, unsigned size)
{
    const JsonValue* v = ref.Get();
    if (!v || !buffer || !v->is_string())
        return false;
    try {
        const std::u16string text = JsonToWide(*v);
        // size counts UTF-16 units with the terminator: 4 units of text need a size of 5. A text
        // that does not fit is refused whole, leaving the buffer untouched; size 0 refuses even an
        // empty text.
        if (text.size() >= size)
            return false;
        text.copy(buffer, text.size());
        buffer[text.size()] = u'\0';
        return true;
    } catch (...) {
        return false;
    }
}

// ---- Setters -------------------------------------------------------------------------

bool JsonSetInt(const CJsonRef& ref, int32_t value)
{
    return SetValue(ref, static_cast<int64_t>(value));
}

bool JsonSetUInt(const CJsonRef& ref, uint32_t value)
{
    // Widening to signed 64 bits keeps every value positive: 4294967295 is stored as such, not as
    // -1.
    return SetValue(ref, static_cast<int64_t>(value));
}

bool JsonSetInt64(const CJsonRef& ref, int64_t value)
{
    return SetValue(ref, value);
}

bool JsonSetBool(const CJsonRef& ref, bool value)
{
    return SetValue(ref, value);
}

bool JsonSetString(const CJsonRef& ref, const char16_t* text)
{
    if (!text)
        return false;
    try {
        return SetValue(ref, WideToAnsi(text, WideLength(text)));
    } catch (...) {
        return false;
    }
}

bool JsonSetString(const CJsonRef& ref, const std::u16string& text)
{
    try {
        // Passes the string's own size rather than measuring up to a terminator.
        return SetValue(ref, WideToAnsi(text.data(), text.size()));
    } catch (...) {
        return false;
    }
}

// The null lasts only until the next Serialize, which removes the member or array element.
bool JsonSetNull(const CJsonRef& ref)
{
    return SetValue(ref, nullptr);
}

bool JsonAssign(const CJsonRef& target, const CJsonRef& source)
{
    if (!target.Get() || !source.Get())
        return false;
    // Both name the same value, so there is nothing to copy.
    if (target.Get() == source.Get())
        return true;
    try {
        // Copy first: the source may live below the target.
        JsonValue copy = *source.Get();
        *target.Get() = std::move(copy);
        return true;
    } catch (...) {
        return false;
    }
}

bool JsonAssign(const CJsonRef& target, const JsonValue& source)
{
    if (!target.Get())
        return false;
    try {
        // The copy is complete before the target changes, so source may lie inside the target, and
        // a failed allocation leaves the target as it was.
        JsonValue copy = source;
        *target.Get() = std::move(copy);
        return true;
    } catch (...) {
        return false;
    }
}

bool JsonAppendString(const CJsonRef& ref, const char16_t* text)
{
    JsonValue* v = ref.Get();
    if (!v || !text)
        return false;
    try {
        // A null target, such as a key just looked up, becomes an array with the first append;
        // other kinds are refused unchanged.
        if (v->is_null())
            *v = JsonValue::array();
        if (!v->is_array())
            return false;
        v->push_back(WideToAnsi(text, WideLength(text)));
        return true;
    } catch (...) {
        return false;
    }
}
