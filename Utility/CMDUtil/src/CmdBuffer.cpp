#include "cmd/CmdBuffer.h"

#include <cstdlib>
#include <cstring>

#include "cmd/CmdPacket.h"

namespace {
constexpr uint64_t kMaxPacket = 0xFFFFFFFFull;
}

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
        auto* data = static_cast<uint8_t*>(std::malloc(capacity));
        if (!data) {
            return false;
        }
        // The header is cleared so that no stale memory travels after the name.
        std::memset(data, 0, CMD_HEADER_SIZE);
        CmdWriteU32(data + CMD_OFF_MAGIC, CMD_MAGIC);
        CmdWriteName(data + CMD_OFF_FUNCTION, function);
        CmdWriteU32(data + CMD_OFF_TOTAL, CMD_HEADER_SIZE);
        CmdWriteU32(data + CMD_OFF_COUNT, 0);
        m_data = data;
        m_capacity = capacity;
        m_used = CMD_HEADER_SIZE;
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
    auto* data = static_cast<uint8_t*>(std::malloc(capacity));
    if (!data) {
        return false;
    }
    std::memcpy(data, m_data, m_used);
    std::free(m_data);
    m_data = data;
    m_capacity = capacity;
    return true;
}

void CCmdBuffer::AppendRecord(const char16_t* name, uint32_t type, uint32_t flags, uint32_t size,
                              const void* data, bool withData)
{
    uint8_t* head = m_data + m_used;
    std::memset(head, 0, CMD_PARAM_HEAD_SIZE);
    CmdWriteName(head + CMD_PARAM_OFF_NAME, name);
    CmdWriteU32(head + CMD_PARAM_OFF_TYPE, type);
    CmdWriteU32(head + CMD_PARAM_OFF_FLAGS, flags);
    CmdWriteU32(head + CMD_PARAM_OFF_SIZE, size);
    uint64_t recordBytes = CMD_PARAM_HEAD_SIZE;
    if (withData) {
        if (size) {
            if (data) {
                std::memcpy(head + CMD_PARAM_HEAD_SIZE, data, size);
            } else {
                std::memset(head + CMD_PARAM_HEAD_SIZE, 0, size);
            }
        }
        recordBytes += size;
    }
    FinishRecord(recordBytes);
}

void CCmdBuffer::AppendHeadCopy(const uint8_t* source, uint32_t size, const void* data)
{
    uint8_t* head = m_data + m_used;
    std::memcpy(head, source, CMD_PARAM_HEAD_SIZE);
    if (size) {
        if (data) {
            std::memcpy(head + CMD_PARAM_HEAD_SIZE, data, size);
        } else {
            std::memset(head + CMD_PARAM_HEAD_SIZE, 0, size);
        }
    }
    FinishRecord(static_cast<uint64_t>(CMD_PARAM_HEAD_SIZE) + size);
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
    if (m_data) {
        CmdSealPacket(m_data, m_used);
    }
}
