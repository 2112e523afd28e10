/*
 * Checks a received packet once, then finds parameters in it by name and builds the reply beside
 * it. The constructor runs the whole check; if that fails m_packet stays null and the lookups find
 * nothing. PrepareReply must come before output parameters are looked up, since those resolve to
 * their copy in the reply, where the callee writes. SealReply comes last, after those writes. The
 * packet is not copied, so it must outlive the receiver.
 */
#include "cmd/CmdReceiver.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "cmd/Crc64.h"

CCmdReceiver::CCmdReceiver(const void* packet, uint32_t bytes)
{
    try {
        const auto* p = static_cast<const uint8_t*>(packet);
        if (Check(p, bytes)) {
            m_packet = p;
        }
    } catch (const std::exception&) {
        m_packet = nullptr;
    }
}

bool CCmdReceiver::Check(const uint8_t* p, uint32_t bytes)
{
    if (!p || bytes < CMD_HEADER_SIZE) {
        return false;
    }
    if (CmdReadU32(p + CMD_OFF_MAGIC) != CMD_MAGIC) {
        return false;
    }
    const uint32_t total = CmdReadU32(p + CMD_OFF_TOTAL);
    // The packet may be shorter than the memory it came in; bytes after total are ignored.
    if (total < CMD_HEADER_SIZE || total > bytes) {
        return false;
    }
    if (Crc64Of(p + CMD_CRC_START, total - CMD_CRC_START) != CmdReadU64(p + CMD_OFF_CRC)) {
        return false;
    }
    if (!CmdReadName(p + CMD_OFF_FUNCTION, &m_function)) {
        return false;
    }
    // Every record: its head, its name and its data within total; the reply it asks for
    // within the bound.
    uint64_t offset = CMD_HEADER_SIZE;
    uint64_t replyBytes = CMD_HEADER_SIZE;
    bool outputs = false;
    while (offset < total) {
        if (offset + CMD_PARAM_HEAD_SIZE > total) {
            return false;
        }
        const uint8_t* head = p + offset;
        if (!CmdReadName(head + CMD_PARAM_OFF_NAME, nullptr)) {
            return false;
        }
        const uint32_t flags = CmdReadU32(head + CMD_PARAM_OFF_FLAGS);
        // Kept in 64 bits so that a size near 0xFFFFFFFF cannot wrap the sums below and pass the
        // bounds test.
        const uint64_t size = CmdReadU32(head + CMD_PARAM_OFF_SIZE);
        // Data follows the head only for an input. An output-only record of size 100 takes just
        // its head here, yet adds its head plus 100 to the reply.
        const uint64_t next = offset + CMD_PARAM_HEAD_SIZE + ((flags & CMD_FLAG_IN) ? size : 0);
        if (next > total) {
            return false;
        }
        if (flags & CMD_FLAG_OUT) {
            outputs = true;
            replyBytes += CMD_PARAM_HEAD_SIZE + size;
            if (replyBytes > CMD_MAX_REPLY_BYTES) {
                return false;
            }
        }
        offset = next;
    }
    m_total = total;
    // 0 means that no parameter asks for an output, and PrepareReply then builds nothing.
    m_replyBytes = outputs ? replyBytes : 0;
    return true;
}

bool CCmdReceiver::PrepareReply()
{
    if (!m_packet) {
        return false;
    }
    // A second call keeps the first reply, with whatever has been written into it.
    if (m_replyBytes == 0 || m_reply.Exists()) {
        return true;
    }
    // The whole reply at once: its length is known from the check.
    if (!m_reply.Reserve(m_function.c_str(), m_replyBytes - CMD_HEADER_SIZE)) {
        return false;
    }
    uint32_t offset = CMD_HEADER_SIZE;
    while (offset < m_total) {
        const uint8_t* head = m_packet + offset;
        const uint32_t flags = CmdReadU32(head + CMD_PARAM_OFF_FLAGS);
        const uint32_t size = CmdReadU32(head + CMD_PARAM_OFF_SIZE);
        if (flags & CMD_FLAG_OUT) {
            // Taken before the append, which moves Used() on to the next record.
            const uint32_t replyOffset = m_reply.Used();
            // An in/out parameter starts with the value sent; an output-only one starts as zeros.
            m_reply.AppendHeadCopy(head, size, (flags & CMD_FLAG_IN) ? head + CMD_PARAM_HEAD_SIZE : nullptr);
            try {
                m_replyMap.emplace_back(offset, replyOffset);
            } catch (const std::exception&) {
                return false;  // the records not mapped have no reply copy
            }
        }
        offset += CMD_PARAM_HEAD_SIZE + ((flags & CMD_FLAG_IN) ? size : 0);
    }
    return true;
}

// Gives the offset of the first record with that name. 0 can mean "not found" because the header
// lies there.
uint32_t CCmdReceiver::FindHead(const char16_t* name) const
{
    if (!m_packet || !name || !name[0]) {
        return 0;
    }
    uint32_t offset = CMD_HEADER_SIZE;
    // No bounds tests are needed: Check has shown that each record ends within m_total.
    while (offset < m_total) {
        const uint8_t* head = m_packet + offset;
        if (CmdNameEquals(head + CMD_PARAM_OFF_NAME, name)) {
            return offset;
        }
        const uint32_t flags = CmdReadU32(head + CMD_PARAM_OFF_FLAGS);
        offset += CMD_PARAM_HEAD_SIZE + ((flags & CMD_FLAG_IN) ? CmdReadU32(head + CMD_PARAM_OFF_SIZE) : 0);
    }
    return 0;
}

bool CCmdReceiver::FindParam(const char16_t* name, Param* param) const
{
    const uint32_t offset = FindHead(name);
    if (offset == 0) {
        return false;
    }
    const uint8_t* head = m_packet + offset;
    const uint32_t flags = CmdReadU32(head + CMD_PARAM_OFF_FLAGS);
    Param found;
    found.type = CmdReadU32(head + CMD_PARAM_OFF_TYPE);
    found.flags = flags;
    found.size = CmdReadU32(head + CMD_PARAM_OFF_SIZE);
    // Output is tested before input, so an in/out parameter resolves to its reply copy and the
    // received packet stays unchanged. Without a map entry, as before PrepareReply, the parameter
    // counts as not found.
    if (flags & CMD_FLAG_OUT) {
        auto it = std::find_if(m_replyMap.begin(), m_replyMap.end(),
                               [offset](const std::pair<uint32_t, uint32_t>& e) { return e.first == offset; });
        if (it == m_replyMap.end()) {
            return false;
        }
        found.data = m_reply.Data() + it->second + CMD_PARAM_HEAD_SIZE;
        found.hasData = true;
        found.inReply = true;
    } else if (flags & CMD_FLAG_IN) {
        found.data = const_cast<uint8_t*>(head + CMD_PARAM_HEAD_SIZE);
        found.hasData = true;
    }
    if (param) {
        *param = found;
    }
    return true;
}

// Reads the value as it was sent, even for an in/out parameter whose reply copy has been changed,
// and works before PrepareReply. A mismatch does not mark the packet malformed.
bool CCmdReceiver::PeekInput(const char16_t* name, uint32_t type, void* destination, uint32_t size) const
{
    const uint32_t offset = FindHead(name);
    if (offset == 0 || !destination) {
        return false;
    }
    const uint8_t* head = m_packet + offset;
    if (!(CmdReadU32(head + CMD_PARAM_OFF_FLAGS) & CMD_FLAG_IN) || CmdReadU32(head + CMD_PARAM_OFF_TYPE) != type ||
        CmdReadU32(head + CMD_PARAM_OFF_SIZE) != size) {
        return false;
    }
    std::memcpy(destination, head + CMD_PARAM_HEAD_SIZE, size);
    return true;
}

bool CCmdReceiver::GetValue(const char16_t* name, void* destination, uint32_t type, uint32_t expectedSize)
{
    Param param;
    if (!destination || !FindParam(name, &param) || param.type != type || !param.hasData) {
        return false;
    }
    // A missing name or another type is a plain false; the right type with the wrong size also
    // marks the packet malformed.
    if (param.size != expectedSize) {
        m_malformed = true;
        return false;
    }
    if (param.size) {
        std::memcpy(destination, param.data, param.size);
    }
    return true;
}

bool CCmdReceiver::GetPointer(const char16_t* name, void** destination, uint32_t type, uint32_t elementSize,
                              uint32_t* room, bool* inReply)
{
    Param param;
    if (!destination || !FindParam(name, &param) || param.type != type || !param.hasData) {
        return false;
    }
    // With elementSize 4, a size of 3 is malformed, while 0 is accepted as an empty array.
    if (param.size != 0 && param.size < elementSize) {
        m_malformed = true;
        return false;
    }
    if (room) {
        *room = param.size;
    }
    if (inReply) {
        *inReply = param.inReply;
    }
    // For an empty parameter the result is true but *destination keeps its value, so the caller
    // must set it beforehand.
    if (param.size) {
        *destination = param.data;
    }
    return true;
}

uint8_t* CCmdReceiver::SealReply()
{
    if (!m_reply.Exists()) {
        return nullptr;
    }
    m_reply.Seal();
    return m_reply.Data();
}
