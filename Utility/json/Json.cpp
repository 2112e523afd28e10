// JSON access: parsing, member accessors and UTF-16 conversion at the edges. Every
// function here catches what the JSON library or an allocation may throw, so nothing
// escapes to a caller (and so never across a module boundary).
#include "Json.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "KstString.h"

namespace {

// Documents of this system nest a handful of levels; a text nested deeper than this comes
// from a broken or hostile peer and would only exhaust the stack of the (recursive)
// writer later on.
constexpr int kMaxParseDepth = 512;

const JsonValue& NullValue()
{
    static const JsonValue null;
    return null;
}

const JsonValue* FindMember(const JsonValue& value, std::u16string_view key)
{
    if (!value.is_object())
        return nullptr;
    const std::string utf8 = WideToAnsi(key.data(), key.size());
    auto it = value.find(utf8);
    if (it == value.end())
        return nullptr;
    return &*it;
}

// A number member as an exact integer: an integer as it is stored (signed when negative),
// a floating value only when it is whole and within the 64-bit range. A fraction, or a
// value no 64-bit integer holds, is no integer.
bool ExactInteger(const JsonValue& v, bool& negative, uint64_t& bits)
{
    switch (v.type()) {
    case JsonValue::value_t::number_integer: {
        const int64_t i = *v.get_ptr<const JsonValue::number_integer_t*>();
        negative = i < 0;
        bits = static_cast<uint64_t>(i);
        return true;
    }
    case JsonValue::value_t::number_unsigned:
        negative = false;
        bits = *v.get_ptr<const JsonValue::number_unsigned_t*>();
        return true;
    case JsonValue::value_t::number_float: {
        const double d = *v.get_ptr<const JsonValue::number_float_t*>();
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 18446744073709551616.0)
            return false;
        negative = d < 0;
        bits = negative ? static_cast<uint64_t>(static_cast<int64_t>(d)) : static_cast<uint64_t>(d);
        return true;
    }
    default:
        return false;
    }
}

// Whether an exact integer fits the target type T (see Json.h for each accessor's range).
template <class T>
bool Fits(bool negative, uint64_t bits)
{
    if constexpr (sizeof(T) == 8) {
        return true;  // 64 bits: the integer's bit pattern (a RESULT64 either way)
    } else if constexpr (std::is_signed_v<T>) {
        // A 32-bit quantity, written signed or unsigned.
        return negative ? static_cast<int64_t>(bits) >= std::numeric_limits<T>::min()
                        : bits <= std::numeric_limits<std::make_unsigned_t<T>>::max();
    } else {
        return !negative && bits <= std::numeric_limits<T>::max();
    }
}

template <class T>
bool MemberNumber(const JsonValue& value, std::u16string_view key, T& out)
{
    try {
        const JsonValue* member = FindMember(value, key);
        bool negative = false;
        uint64_t bits = 0;
        if (!member || !ExactInteger(*member, negative, bits) || !Fits<T>(negative, bits))
            return false;
        out = static_cast<T>(bits);
        return true;
    } catch (...) {
        return false;
    }
}

// The text ends at the first zero unit within the count: a byte count that includes the
// terminator (as the builder's byte size does) parses like the text itself.
std::u16string_view UpToTerminator(const char16_t* text, size_t charCount)
{
    if (!text)
        return {};
    std::u16string_view view(text, charCount);
    size_t zero = view.find(u'\0');
    return zero == std::u16string_view::npos ? view : view.substr(0, zero);
}

// How deeply arrays and objects nest in a text, counted outside strings, up to one past the
// limit. A text that is not JSON is left for the parser to refuse. Counting here, once, keeps
// the parse itself linear: the library's parser with a call-back looks through the parent
// container again at the end of every object, which costs the square of an array's objects.
int NestingDepth(std::string_view text)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char ch : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
            continue;
        }
        if (ch == '"') {
            inString = true;
        } else if (ch == '[' || ch == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > kMaxParseDepth)
                return deepest;
        } else if ((ch == ']' || ch == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// Steps the last parse on this thread took building its value (JsonLastParseSteps).
thread_local uint64_t t_parseSteps = 0;

// The library's builder of a value without a call-back, each of its steps counted: one per
// value, key and container start or end, each a constant piece of work. (The library's
// builder with a call-back looks through the parent container again at the end of every
// object, which costs the square of an array's objects.)
class CountedBuilder {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<JsonValue>;

    explicit CountedBuilder(JsonValue& out) : m_dom(out, /*allow_exceptions=*/false) {}

    bool null() { return Step(m_dom.null()); }
    bool boolean(bool value) { return Step(m_dom.boolean(value)); }
    bool number_integer(JsonValue::number_integer_t value) { return Step(m_dom.number_integer(value)); }
    bool number_unsigned(JsonValue::number_unsigned_t value) { return Step(m_dom.number_unsigned(value)); }
    bool number_float(JsonValue::number_float_t value, const JsonValue::string_t& text)
    {
        return Step(m_dom.number_float(value, text));
    }
    bool string(JsonValue::string_t& value) { return Step(m_dom.string(value)); }
    bool binary(JsonValue::binary_t& value) { return Step(m_dom.binary(value)); }
    bool start_object(std::size_t elements) { return Step(m_dom.start_object(elements)); }
    bool key(JsonValue::string_t& value) { return Step(m_dom.key(value)); }
    bool end_object() { return Step(m_dom.end_object()); }
    bool start_array(std::size_t elements) { return Step(m_dom.start_array(elements)); }
    bool end_array() { return Step(m_dom.end_array()); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error)
    {
        return m_dom.parse_error(position, token, error);
    }
    bool Errored() const { return m_dom.is_errored(); }

private:
    bool Step(bool result)
    {
        ++t_parseSteps;
        return result;
    }

    Dom m_dom;
};

bool ParseUtf8(JsonValue& out, std::string_view text)
{
    t_parseSteps = 0;
    try {
        if (NestingDepth(text) > kMaxParseDepth) {
            out = nullptr;
            return false;
        }
        JsonValue parsed;
        CountedBuilder builder(parsed);
        // Strict: only white space may follow the value.
        if (!JsonValue::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                  /*strict=*/true) ||
            builder.Errored()) {
            out = nullptr;
            return false;
        }
        out = std::move(parsed);
        return true;
    } catch (...) {
        out = nullptr;
        return false;
    }
}

}  // namespace

IJson* IJson::Create()
{
    return new (std::nothrow) IJson();
}

IJson::~IJson() = default;

JsonValue* JsonPrepareOut(IJson** out)
{
    if (!out)
        return nullptr;
    if (!*out) {
        *out = IJson::Create();
        if (!*out)
            return nullptr;
    } else {
        (*out)->Value() = nullptr;
    }
    return &(*out)->Value();
}

bool JsonMemberString(const JsonValue& value, std::u16string_view key, std::u16string& out)
{
    try {
        const JsonValue* member = FindMember(value, key);
        if (!member || !member->is_string())
            return false;
        const std::string& text = *member->get_ptr<const std::string*>();
        out = AnsiToWide(text.data(), text.size());
        return true;
    } catch (...) {
        return false;
    }
}

bool JsonMemberInt64(const JsonValue& value, std::u16string_view key, int64_t& out)
{
    return MemberNumber(value, key, out);
}

bool JsonMemberUInt64(const JsonValue& value, std::u16string_view key, uint64_t& out)
{
    return MemberNumber(value, key, out);
}

bool JsonMemberInt(const JsonValue& value, std::u16string_view key, int32_t& out)
{
    return MemberNumber(value, key, out);
}

bool JsonMemberUInt(const JsonValue& value, std::u16string_view key, uint32_t& out)
{
    return MemberNumber(value, key, out);
}

bool JsonMemberUShort(const JsonValue& value, std::u16string_view key, uint16_t& out)
{
    return MemberNumber(value, key, out);
}

bool JsonMemberBool(const JsonValue& value, std::u16string_view key, bool& out)
{
    try {
        const JsonValue* member = FindMember(value, key);
        if (!member || !member->is_boolean())
            return false;
        out = *member->get_ptr<const bool*>();
        return true;
    } catch (...) {
        return false;
    }
}

bool JsonMemberIsArray(const JsonValue& value, std::u16string_view key)
{
    const JsonValue* member = nullptr;
    return JsonMemberArray(value, key, member);
}

bool JsonMemberIsObject(const JsonValue& value, std::u16string_view key)
{
    const JsonValue* member = nullptr;
    return JsonMemberObject(value, key, member);
}

bool JsonMemberObject(const JsonValue& value, std::u16string_view key, const JsonValue*& out)
{
    try {
        const JsonValue* member = FindMember(value, key);
        if (!member || !member->is_object())
            return false;
        out = member;
        return true;
    } catch (...) {
        return false;
    }
}

bool JsonMemberArray(const JsonValue& value, std::u16string_view key, const JsonValue*& out)
{
    try {
        const JsonValue* member = FindMember(value, key);
        if (!member || !member->is_array())
            return false;
        out = member;
        return true;
    } catch (...) {
        return false;
    }
}

const JsonValue& JsonArrayItem(const JsonValue& value, size_t index)
{
    if (!value.is_array() || index >= value.size())
        return NullValue();
    return value[index];
}

bool JsonParse(JsonValue& out, const char16_t* text, size_t charCount)
{
    try {
        std::u16string_view view = UpToTerminator(text, charCount);
        return ParseUtf8(out, WideToAnsi(view.data(), view.size()));
    } catch (...) {
        out = nullptr;
        return false;
    }
}

bool JsonParse(JsonValue& out, std::u16string_view text)
{
    return JsonParse(out, text.data(), text.size());
}

bool JsonParseBytes(JsonValue& out, const void* text, size_t byteCount)
{
    try {
        // A body may lie at any address (inside a packet, after a record of odd size): its
        // units are copied into aligned storage before they are read.
        std::u16string units(text ? byteCount / 2 : 0, u'\0');
        if (!units.empty()) {
            std::memcpy(&units[0], text, units.size() * sizeof(char16_t));
        }
        return JsonParse(out, units.data(), units.size());
    } catch (...) {
        out = nullptr;
        return false;
    }
}

uint64_t JsonLastParseSteps()
{
    return t_parseSteps;
}

bool JsonParseUtf8(JsonValue& out, std::string_view text)
{
    return ParseUtf8(out, text);
}

std::string JsonDumpUtf8(const JsonValue& value)
{
    try {
        return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
    } catch (...) {
        return std::string();
    }
}

std::u16string JsonDump(const JsonValue& value)
{
    try {
        const std::string utf8 = JsonDumpUtf8(value);
        return AnsiToWide(utf8.data(), utf8.size());
    } catch (...) {
        return std::u16string();
    }
}

JsonValue JsonFromWide(std::u16string_view text)
{
    return JsonValue(WideToAnsi(text.data(), text.size()));
}

std::string JsonKey(std::u16string_view key)
{
    return WideToAnsi(key.data(), key.size());
}

std::u16string JsonToWide(const JsonValue& value)
{
    if (!value.is_string())
        return std::u16string();
    const std::string& text = *value.get_ptr<const std::string*>();
    return AnsiToWide(text.data(), text.size());
}
