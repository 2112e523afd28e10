#include "Payload.h"

#include <algorithm>
#include <cstring>

namespace hvkmc {

namespace {
// A zero unit after the bytes, and one more byte for a payload of odd length, so that the
// last unit a text reader sees is whole.
constexpr size_t kSpareBytes = 3;
// The first room of a payload that arrives: larger ones double as their bytes come.
constexpr size_t kFirstRoom = 64 * 1024;
}  // namespace

bool Payload::Grow(size_t need)
{
    if (m_data && need <= m_room) {
        return true;
    }
    uint8_t* old = m_data.release();
    void* p = std::realloc(old, need + kSpareBytes);
    if (!p) {
        m_data.reset(old);
        return false;
    }
    m_data.reset(static_cast<uint8_t*>(p));
    m_room = need;
    return true;
}

void Payload::Terminate() { std::memset(m_data.get() + bytes, 0, kSpareBytes); }

bool Payload::Begin(uint32_t expected)
{
    m_data.reset();
    m_room = 0;
    bytes = 0;
    m_expected = expected;
    if (!Grow(std::min<size_t>(expected, kFirstRoom))) {
        return false;
    }
    Terminate();
    return true;
}

bool Payload::Append(const uint8_t* data, size_t n)
{
    if (n == 0) {
        return true;
    }
    const size_t need = static_cast<size_t>(bytes) + n;
    if (need > m_expected) {
        return false;
    }
    if (need > m_room && !Grow(std::min<size_t>(m_expected, std::max(need, 2 * m_room)))) {
        return false;
    }
    std::memcpy(m_data.get() + bytes, data, n);
    bytes = static_cast<uint32_t>(need);
    Terminate();
    return true;
}

bool Payload::Assign(const void* data, uint32_t n)
{
    return Begin(n) && (n == 0 || Grow(n)) && Append(static_cast<const uint8_t*>(data), n);
}

bool Payload::ReserveUntouched(uint32_t capacity)
{
    m_data.reset();
    m_room = 0;
    bytes = 0;
    m_expected = 0;
    // malloc takes the pages of a large room straight from the system, untouched; only
    // what the handler writes is committed.
    return Grow(capacity);
}

}  // namespace hvkmc
