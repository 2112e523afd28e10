// How much a record would cost to build, told before it is built: a record's text is
// walked once without building anything, and the values it holds are counted (each member's
// value, each element of an array, the record itself). The cost of the record built and
// stored follows that count more than its bytes: an array of small numbers is a value per
// two characters, where the console's largest record has one per some 40.
#pragma once

#include <cstddef>
#include <string_view>

enum class RecordShape {
    Fits,          // JSON, within the count and the depth
    NotJson,       // not a JSON text, or nested deeper than kRecordMaxDepth
    TooManyValues, // more values than the count (the walk stopped there)
};

// The deepest nesting taken, as for every JSON text the system parses: a record that
// passes the walk is then built without a check of its own.
constexpr size_t kRecordMaxDepth = 512;

// Walks the UTF-8 JSON text, counting its values up to maxValues.
RecordShape RecordShapeOf(std::string_view text, size_t maxValues);
