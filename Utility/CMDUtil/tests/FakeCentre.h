// An in-process message centre for the calling side's tests: SendSyncMsg hands the packet
// to a handler and copies its reply back, as the real centre does across a connection.
#pragma once

#include <cstring>
#include <functional>
#include <vector>

#include "IMsgCenter.h"

class FakeCentre : public IMsgCenterImp {
public:
    // (module, packet, bytes, reply, replyBytes in/out) -> result
    using Handler = std::function<RESULT64(uint32_t, const void*, uint32_t, void*, uint32_t*)>;
    Handler handler;
    int sends = 0;
    int posts = 0;
    std::vector<uint8_t> lastPacket;
    // How the last synchronous call was handed over.
    struct Sent {
        uint32_t module = 0;
        uint32_t type = 0;
        bool targeted = false;       // a first or second peer was named
        uint32_t replyCapacity = 0;  // the in/out reply length on entry
        uint32_t timeoutSeconds = 0;
    } lastSend;

    RESULT64 GetDefaultConnection(uint64_t*) override { return 0; }
    RESULT64 GetDefaultPeer(NETHOSTID*) override { return 0; }
    RESULT64 GetLocalHostId(NETHOSTID*) override { return 0; }
    RESULT64 CheckConnection(uint64_t, const NETHOSTID*) override { return 0; }
    RESULT64 GetPeerConnection(NETHOSTID, uint64_t*) override { return 0; }
    RESULT64 QueryIPByConn(uint64_t, char16_t*) override { return 0; }
    RESULT64 RegisterHostStateCallBack(INetHostStateCallBack*) override { return 0; }
    RESULT64 UnregisterHostStateCallBack(INetHostStateCallBack*) override { return 0; }
    RESULT64 SendSyncMsgTo(uint32_t, uint32_t, uint64_t, const void*, uint32_t, void*, uint32_t*, uint32_t) override
    {
        return MakeResult(1, KIND_FAILED);
    }
    RESULT64 SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                         const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes,
                         uint32_t timeoutSeconds) override
    {
        ++sends;
        lastSend = Sent{module, type, peer1 != nullptr || peer2 != nullptr, replyBytes ? *replyBytes : 0,
                        timeoutSeconds};
        lastPacket.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
        // The handler writes into a buffer of its own of the caller's capacity; the centre
        // copies what it wrote. A handler that leaves the length alone and writes nothing
        // sent no reply (the real centre's rule).
        const uint32_t capacity = (reply && replyBytes) ? *replyBytes : 0;
        std::vector<uint8_t> buffer(capacity);
        uint32_t length = capacity;
        RESULT64 result = handler(module, data, bytes, buffer.data(), &length);
        bool wrote = false;
        for (uint8_t b : buffer) wrote = wrote || b != 0;
        if (replyBytes && (length != capacity || wrote)) {
            if (length > capacity) {
                *replyBytes = length;
                return MakeResult(2, KIND_BUFFER_TOO_SMALL);
            }
            if (length) {
                std::memcpy(reply, buffer.data(), length);
            }
            *replyBytes = length;
        }
        return result;
    }
    RESULT64 PostMsg(uint32_t module, uint32_t, const NETHOSTID*, const NETHOSTID*, const void* data,
                     uint32_t bytes) override
    {
        ++posts;
        lastPacket.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
        std::vector<uint8_t> buffer(1 << 20);
        uint32_t length = static_cast<uint32_t>(buffer.size());
        handler(module, data, bytes, buffer.data(), &length);
        return 0;
    }
    RESULT64 Stop() override { return 0; }
};
