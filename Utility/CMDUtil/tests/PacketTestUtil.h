// Building packets for the tests through the real builder, and editing them afterwards.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "cmd/CmdPacket.h"
#include "cmd/CmdRequest.h"

using Bytes = std::vector<uint8_t>;

// The sealed request as bytes.
inline Bytes RequestBytes(CCmdRequest& request)
{
    const uint8_t* p = request.SealRequest();
    Bytes bytes(p, p + request.GetLength());
    request.DropOutputs();
    return bytes;
}

inline void Reseal(Bytes& packet)
{
    if (packet.size() >= CMD_HEADER_SIZE) {
        uint32_t total = CmdReadU32(packet.data() + CMD_OFF_TOTAL);
        if (total >= CMD_HEADER_SIZE && total <= packet.size()) {
            CmdSealPacket(packet.data(), total);
        }
    }
}

// Offset of the n-th record's head (records walked as the format lays them out; in a
// reply every record carries its data).
inline uint32_t RecordOffset(const Bytes& packet, int n, bool reply = false)
{
    uint32_t offset = CMD_HEADER_SIZE;
    for (int i = 0; i < n; ++i) {
        uint32_t flags = CmdReadU32(packet.data() + offset + CMD_PARAM_OFF_FLAGS);
        uint32_t size = CmdReadU32(packet.data() + offset + CMD_PARAM_OFF_SIZE);
        offset += CMD_PARAM_HEAD_SIZE + ((reply || (flags & CMD_FLAG_IN)) ? size : 0);
    }
    return offset;
}
