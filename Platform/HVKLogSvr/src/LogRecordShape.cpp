/*
 * Runs nlohmann's SAX parser over a record's text with a handler that keeps only counters, then
 * maps the outcome to a RecordShape. The handler stops the parser by returning false, so limits
 * and syntax errors alike end as a failed parse.
 */
#include "LogRecordShape.h"

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// Counts values and stops the walk past the count; keeps nothing.
class ValueCounter : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit ValueCounter(size_t maxValues) : m_left(maxValues) {}

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override { return Value() && Enter(); }
    // Keys are not charged, only their values: {"a":1} costs 2, the object and the 1.
    bool key(string_t&) override { return true; }
    bool end_object() override { return Leave(); }
    bool start_array(std::size_t) override { return Value() && Enter(); }
    bool end_array() override { return Leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

    bool TooMany() const { return m_tooMany; }

private:
    bool Value()
    {
        // With maxValues 3, [1,2] just fits; the last element of [1,2,3] is refused here.
        if (m_left == 0) {
            m_tooMany = true;
            return false;
        }
        --m_left;
        return true;
    }
    // Level 513 stops the parse with m_tooMany still false, hence NotJson.
    bool Enter() { return ++m_depth <= kRecordMaxDepth; }
    bool Leave()
    {
        --m_depth;
        return true;
    }

    size_t m_left;
    size_t m_depth = 0;
    bool m_tooMany = false;
};

}  // namespace

RecordShape RecordShapeOf(std::string_view text, size_t maxValues)
{
    ValueCounter counter(maxValues);
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &counter);
    } catch (...) {
        parsed = false;
    }
    // Must come before the look at parsed, which is false here too and would give NotJson.
    if (counter.TooMany()) {
        return RecordShape::TooManyValues;
    }
    return parsed ? RecordShape::Fits : RecordShape::NotJson;
}
