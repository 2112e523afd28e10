// One growing packet buffer: created on first need with 65536 bytes and a header
// (magic, function name, total 220, count 0), doubled as needed. Lengths stay below 2^32.
// A record without data holds zeros. Beyond the first size the buffer comes zero-filled from
// the allocator and is never written past its used length, so a large room that a record
// only declares (an output the callee may fill) costs address space, and its pages are
// committed only where something is written.
#pragma once

#include <cstdint>

class CCmdBuffer {
public:
    static constexpr uint32_t kInitialCapacity = 65536;

    CCmdBuffer() = default;
    ~CCmdBuffer();
    CCmdBuffer(const CCmdBuffer&) = delete;
    CCmdBuffer& operator=(const CCmdBuffer&) = delete;

    // Makes room for more bytes past the used length, creating the buffer with its header
    // for function (which must fit its field) when there is none. False when memory runs
    // out or the packet would reach 2^32 bytes; the buffer is then unchanged.
    bool Reserve(const char16_t* function, uint64_t more);
    // Appends one record head (and size data bytes from data, zeros when data is null,
    // when withData) and updates total and count. Room must have been reserved.
    void AppendRecord(const char16_t* name, uint32_t type, uint32_t flags, uint32_t size,
                      const void* data, bool withData);
    // Appends an unchanged 212-byte head, then size bytes (copied, or zeros when data is
    // null). Room must have been reserved.
    void AppendHeadCopy(const uint8_t* head, uint32_t size, const void* data);
    void Seal();

    bool Exists() const { return m_data != nullptr; }
    uint8_t* Data() const { return m_data; }
    uint32_t Used() const { return m_used; }
    uint64_t Capacity() const { return m_capacity; }

    // Bytes allocated by the packet buffers of this module since it was loaded (every
    // creation and growth counts its whole capacity).
    static uint64_t AllocatedBytes();

private:
    void Clear(uint8_t* at, uint64_t bytes);
    void FinishRecord(uint64_t recordBytes);

    uint8_t* m_data = nullptr;
    uint64_t m_capacity = 0;
    uint32_t m_used = 0;
    bool m_zeroed = false;  // every byte past the used length is zero
};
