// The called side's view of one received call packet. The constructor checks the whole
// packet (header against the bytes received, checksum, every record head and its data
// within the total, names terminated within their fields) and, when it is accepted,
// prepares the reply: the output records with their data, where the callee writes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cmd/CmdBuffer.h"
#include "cmd/CmdPacket.h"

// The largest reply a packet may ask for: the output records' room is stated by the
// sender and allocated here before any call, so it is bounded.
constexpr uint64_t CMD_MAX_REPLY_BYTES = 64ull * 1024 * 1024;

class CCmdReceiver {
public:
    // One record as found: data points into the request (inputs) or into the reply
    // (outputs, so that what the callee writes goes back). hasData is false for a record
    // that carries nothing (neither bit set); size is then only the stated room.
    struct Param {
        uint8_t* data = nullptr;
        uint32_t type = 0;
        uint32_t flags = 0;
        uint32_t size = 0;
        bool hasData = false;
        bool inReply = false;
    };

    // packet must stay valid while the receiver lives.
    CCmdReceiver(const void* packet, uint32_t bytes);
    CCmdReceiver(const CCmdReceiver&) = delete;
    CCmdReceiver& operator=(const CCmdReceiver&) = delete;

    bool IsAccepted() const { return m_packet != nullptr; }
    // The function name, or null when the packet was refused.
    const char16_t* GetFuncName() const { return m_packet ? m_function.c_str() : nullptr; }

    // The first record of that name (letters compared without regard to case).
    bool FindParam(const char16_t* name, Param* param) const;
    // Copies a single value: true when a record of that name and type carries data of
    // exactly expectedSize bytes. A record of that type with another size marks the packet
    // malformed. Missing or of another type: false, destination unchanged.
    bool GetValue(const char16_t* name, void* destination, uint32_t type, uint32_t expectedSize);
    // Points into the packet: true when a record of that name and type carries data; a
    // size of 0 leaves the destination as it is. A size that is not 0 and smaller than
    // elementSize marks the packet malformed. *room receives the record's size.
    bool GetPointer(const char16_t* name, void** destination, uint32_t type, uint32_t elementSize = 1,
                    uint32_t* room = nullptr, bool* inReply = nullptr);

    // Set by the typed gets when a record of the wanted type has a size its type forbids;
    // the dispatcher then refuses the packet before any call.
    void MarkMalformed() { m_malformed = true; }
    bool IsMalformed() const { return m_malformed; }

    // The reply with its checksum, or null when the call has no output records.
    uint8_t* SealReply();
    uint32_t GetReplyLength() const { return m_reply.Exists() ? m_reply.Used() : 0; }

private:
    bool Check(const uint8_t* packet, uint32_t bytes);
    bool BuildReply();

    const uint8_t* m_packet = nullptr;
    uint32_t m_total = 0;
    std::u16string m_function;
    CCmdBuffer m_reply;
    std::vector<std::pair<uint32_t, uint32_t>> m_replyMap;  // request offset -> reply offset
    bool m_malformed = false;
};
