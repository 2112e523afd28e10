// The called side's view of one received call packet, in two steps. The constructor checks
// the whole packet (header against the bytes received, checksum, every record head and its
// data within the total, names terminated within their fields, the reply it asks for within
// the bound) and reads the function name; it allocates nothing sized by what the packet
// declares, so a call can be refused (unknown name, no login) for the cost of the check.
// PrepareReply then builds the reply: the output records with their data, where the callee
// writes. Before it, outputs are not found.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cmd/CmdBuffer.h"
#include "cmd/CmdPacket.h"

// The largest reply a packet may ask for: the output records' room is stated by the
// sender and allocated before the call, so it is bounded.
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

    // Checks the packet; packet must stay valid while the receiver lives.
    CCmdReceiver(const void* packet, uint32_t bytes);
    CCmdReceiver(const CCmdReceiver&) = delete;
    CCmdReceiver& operator=(const CCmdReceiver&) = delete;

    bool IsAccepted() const { return m_packet != nullptr; }
    // The reply's length as the output records declare it (0 without any): what
    // PrepareReply would build. Known from the check, before anything is allocated.
    uint64_t DeclaredReplyBytes() const { return m_replyBytes; }
    // The function name, or null when the packet was refused.
    const char16_t* GetFuncName() const { return m_packet ? m_function.c_str() : nullptr; }

    // Builds the reply of an accepted packet (once; later calls change nothing): every output
    // record's head and its data, the request's where it carries some and zeros otherwise.
    // The zeros are not written, so the pages of a large room are committed only as the
    // callee writes them. False when the packet was refused or memory runs out; outputs
    // then have no reply copy and are not found.
    bool PrepareReply();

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

    // Copies the request's own data of the first record of that name (an input, or the
    // input copy of an in-out record), readable before the reply exists: true when it has
    // that type and exactly size bytes; nothing is marked otherwise.
    bool PeekInput(const char16_t* name, uint32_t type, void* destination, uint32_t size) const;

    // Set by the typed gets when a record of the wanted type has a size its type forbids;
    // the dispatcher then refuses the packet before any call.
    void MarkMalformed() { m_malformed = true; }
    bool IsMalformed() const { return m_malformed; }

    // The reply with its checksum, or null when the call has no output records.
    uint8_t* SealReply();
    uint32_t GetReplyLength() const { return m_reply.Exists() ? m_reply.Used() : 0; }

private:
    bool Check(const uint8_t* packet, uint32_t bytes);
    // The offset of the first record of that name; 0 when there is none.
    uint32_t FindHead(const char16_t* name) const;

    const uint8_t* m_packet = nullptr;
    uint32_t m_total = 0;
    uint64_t m_replyBytes = 0;  // the reply's length, 0 when the packet has no output record
    std::u16string m_function;
    CCmdBuffer m_reply;
    std::vector<std::pair<uint32_t, uint32_t>> m_replyMap;  // request offset -> reply offset
    bool m_malformed = false;
};
