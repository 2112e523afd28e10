#include "cmd/CmdBuffer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "cmd/CmdPacket.h"
#include "cmd/WrittenPages.h"

namespace {

constexpr uint64_t kMaxPacket = 0xFFFFFFFFull;

std::atomic<uint64_t> g_allocatedBytes{0};

// A buffer beyond the first size comes zero-filled from the allocator, which hands out the
// fresh pages of a large block as they are, so nothing of it is committed before it is
// used. A buffer of the first size is cheaper to clear where records are added than as a
// whole; *zeroed tells which it is.
uint8_t* Allocate(uint64_t capacity, bool* zeroed)
{
    *zeroed = capacity > CCmdBuffer::kInitialCapacity;
    const auto bytes = static_cast<size_t>(capacity);
    auto* data = static_cast<uint8_t*>(*zeroed ? std::calloc(bytes, 1) : std::malloc(bytes));
    if (data) {
        g_allocatedBytes.fetch_add(capacity, std::memory_order_relaxed);
    }
    return data;
}

}  // namespace

uint64_t CCmdBuffer::AllocatedBytes() { return g_allocatedBytes.load(std::memory_order_relaxed); }

CCmdBuffer::~CCmdBuffer() { std::free(m_data); }

bool CCmdBuffer::Reserve(const char16_t* function, uint64_t more)
{
    if (!m_data) {
        if (!CmdNameFits(function)) {
            return false;
        }
        uint64_t capacity = kInitialCapacity;
        while (capacity < CMD_HEADER_SIZE + more) {
            capacity *= 2;
        }
        if (CMD_HEADER_SIZE + more > kMaxPacket) {
            return false;
        }
        if (capacity > kMaxPacket) {
            capacity = kMaxPacket;
        }
        bool zeroed = false;
        uint8_t* data = Allocate(capacity, &zeroed);
        if (!data) {
            return false;
        }
        if (!zeroed) {
            // No stale memory travels after the name.
            std::memset(data, 0, CMD_HEADER_SIZE);
        }
        CmdWriteU32(data + CMD_OFF_MAGIC, CMD_MAGIC);
        CmdWriteName(data + CMD_OFF_FUNCTION, function);
        CmdWriteU32(data + CMD_OFF_TOTAL, CMD_HEADER_SIZE);
        CmdWriteU32(data + CMD_OFF_COUNT, 0);
        m_data = data;
        m_capacity = capacity;
        m_used = CMD_HEADER_SIZE;
        m_zeroed = zeroed;
        return true;
    }
    uint64_t need = static_cast<uint64_t>(m_used) + more;
    if (need > kMaxPacket) {
        return false;
    }
    if (need <= m_capacity) {
        return true;
    }
    uint64_t capacity = m_capacity * 2;
    while (capacity < need) {
        capacity *= 2;
    }
    if (capacity > kMaxPacket) {
        capacity = kMaxPacket;
    }
    bool zeroed = false;
    uint8_t* data = Allocate(capacity, &zeroed);
    if (!data) {
        return false;
    }
    std::memcpy(data, m_data, m_used);
    std::free(m_data);
    m_data = data;
    m_capacity = capacity;
    m_zeroed = zeroed;
    return true;
}

void CCmdBuffer::AppendRecord(const char16_t* name, uint32_t type, uint32_t flags, uint32_t size,
                              const void* data, bool withData)
{
    uint8_t* head = m_data + m_used;
    Clear(head, CMD_PARAM_HEAD_SIZE);
    CmdWriteName(head + CMD_PARAM_OFF_NAME, name);
    CmdWriteU32(head + CMD_PARAM_OFF_TYPE, type);
    CmdWriteU32(head + CMD_PARAM_OFF_FLAGS, flags);
    CmdWriteU32(head + CMD_PARAM_OFF_SIZE, size);
    uint64_t recordBytes = CMD_PARAM_HEAD_SIZE;
    if (withData) {
        if (size && data) {
            std::memcpy(head + CMD_PARAM_HEAD_SIZE, data, size);
        } else {
            Clear(head + CMD_PARAM_HEAD_SIZE, size);
        }
        recordBytes += size;
    }
    FinishRecord(recordBytes);
}

void CCmdBuffer::AppendHeadCopy(const uint8_t* source, uint32_t size, const void* data)
{
    uint8_t* head = m_data + m_used;
    std::memcpy(head, source, CMD_PARAM_HEAD_SIZE);
    if (size && data) {
        std::memcpy(head + CMD_PARAM_HEAD_SIZE, data, size);
    } else {
        Clear(head + CMD_PARAM_HEAD_SIZE, size);
    }
    FinishRecord(static_cast<uint64_t>(CMD_PARAM_HEAD_SIZE) + size);
}

void CCmdBuffer::Clear(uint8_t* at, uint64_t bytes)
{
    // A zero-filled buffer is left untouched past its used length.
    if (!m_zeroed && bytes) {
        std::memset(at, 0, static_cast<size_t>(bytes));
    }
}

void CCmdBuffer::FinishRecord(uint64_t recordBytes)
{
    m_used = static_cast<uint32_t>(m_used + recordBytes);
    CmdWriteU32(m_data + CMD_OFF_TOTAL, m_used);
    CmdWriteU32(m_data + CMD_OFF_COUNT, CmdReadU32(m_data + CMD_OFF_COUNT) + 1);
    CmdWriteU64(m_data + CMD_OFF_CRC, 0);
}

void CCmdBuffer::Seal()
{
    if (!m_data) {
        return;
    }
    if (!m_zeroed) {
        CmdSealPacket(m_data, m_used);
        return;
    }
    // A zero-filled block: the pages nothing wrote are neither read nor checksummed (their
    // zeros are), so a large room the callee left empty costs nothing here.
    CmdWriteU64(m_data + CMD_OFF_CRC, Crc64OfBlock(~0ull, m_data + CMD_CRC_START, m_used - CMD_CRC_START));
}
