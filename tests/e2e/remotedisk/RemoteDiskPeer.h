// The centres this program plays in the remote disk and lease-token scenario: programs of a
// managed computer, and impostors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Json.h"
#include "MsgCenter.h"

namespace rde2e {

// A message centre of this program that does not listen. dataFolder: whose id and key it
// takes (a fresh folder of its own when empty).
class Peer {
public:
    Peer(hvkmc::CenterRole role, const std::string& sourceAddress, const std::string& dataFolder = std::string());
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Ready() const { return m_ready; }
    RESULT64 Connect(const std::string& address, uint16_t port);
    // A module-103 request on the connection; the reply parsed (null when none came).
    RESULT64 RemoteDisk(uint32_t type, const JsonValue& request, JsonValue& reply);
    // A lease-token request (module 50, type = its first field) and its 4-byte answer
    // (kUntouched when nothing was written).
    RESULT64 Token(const std::vector<uint8_t>& request, uint32_t type, int32_t& answer);
    static constexpr int32_t kUntouched = 0x5a5a5a5a;

private:
    std::string m_ownFolder;
    hvkmc::MsgCenter* m_centre = nullptr;
    uint64_t m_connection = 0;
    bool m_ready = false;
};

}  // namespace rde2e
