// A received payload: exactly the bytes that were sent, followed by a spare zero unit
// so that a text reader that looks for a terminator stops inside the buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace hvkmc {

struct Payload {
    std::unique_ptr<char16_t[]> units;
    uint32_t bytes = 0;

    void Allocate(uint32_t count)
    {
        bytes = count;
        const size_t unitsNeeded = (static_cast<size_t>(count) + 1) / 2 + 1;
        units.reset(new char16_t[unitsNeeded]);
        std::memset(units.get(), 0, unitsNeeded * sizeof(char16_t));
    }
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(units.get()); }
    // Null for a message without a body.
    const char16_t* Text() const { return bytes ? units.get() : nullptr; }
};

}  // namespace hvkmc
