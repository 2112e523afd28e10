// The bytes of one message: exactly the bytes that were sent, followed by a spare zero unit
// so that a text reader that looks for a terminator stops inside the buffer.
//
// Memory follows the bytes that are really there: a received payload grows as its bytes
// arrive (never to the length a header merely declares), and a reply room is allocated
// without being touched, so that its pages are committed only as a handler writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace hvkmc {

class Payload {
public:
    Payload() = default;
    Payload(Payload&&) noexcept = default;
    Payload& operator=(Payload&&) noexcept = default;
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;

    // Starts a payload that will hold `expected` bytes once they have all arrived; room
    // is taken as they come (Append). False when memory ran out.
    bool Begin(uint32_t expected);
    // Adds bytes that arrived (never beyond the expected length).
    bool Append(const uint8_t* data, size_t n);
    // The whole payload at once: a copy of data.
    bool Assign(const void* data, uint32_t n);
    // A room of `capacity` bytes for a handler to write into, left untouched.
    bool ReserveUntouched(uint32_t capacity);

    uint8_t* Data() { return m_data.get(); }
    const uint8_t* Data() const { return m_data.get(); }
    // Null for a message without a body.
    const char16_t* Text() const { return bytes ? reinterpret_cast<const char16_t*>(m_data.get()) : nullptr; }
    // A reply room as the handler sees it (null when there is none).
    char16_t* Room() { return reinterpret_cast<char16_t*>(m_data.get()); }

    // The bytes the payload holds (while it arrives, those received so far).
    uint32_t bytes = 0;

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    // Makes room for at least `need` bytes and the spare unit; keeps what is there.
    bool Grow(size_t need);
    void Terminate();

    std::unique_ptr<uint8_t, Free> m_data;
    size_t m_room = 0;  // bytes of data the allocation holds, not counting the spare unit
    uint32_t m_expected = 0;
};

}  // namespace hvkmc
