// The two forms of a lease-token request (module 50, message type = command), little-endian:
//   local     (a program -> its agent):  command u32 | name length n u32 | name (UTF-16, n bytes)
//   forwarded (the agent -> the service): command u32 | caller NETHOSTID (80) | n u32 | name
// A forwarded request is the local one with the agent's host id put in after the command.
// The reply of both hops is one 32-bit integer: 1 granted or done, 0 refused, -1 the agent
// could not forward.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/IMsgCenter.h"

namespace nettoken {

constexpr uint32_t TOKEN_MODULE = 50;

enum TokenCommand : uint32_t {
    TOKEN_CMD_GET = 0,
    TOKEN_CMD_ACTIVE = 1,
    TOKEN_CMD_CLOSE = 2,
};

constexpr uint32_t kLocalFixedBytes = 8;
constexpr uint32_t kForwardedFixedBytes = 88;
constexpr uint32_t kCallerOffset = 4;
constexpr uint32_t kReplyBytes = 4;

struct TokenRequest {
    uint32_t command = 0;
    NETHOSTID caller{};       // forwarded requests only
    std::u16string name;      // up to its terminator
};

// False for a malformed request: shorter than its fixed part, a name length that is odd,
// zero or runs past the request, a name without its terminator, a command field other than
// the message type, or (forwarded) a caller that is empty or not terminated.
bool ParseLocalRequest(const void* data, uint32_t bytes, uint32_t type, TokenRequest& out);
bool ParseForwardedRequest(const void* data, uint32_t bytes, uint32_t type, TokenRequest& out);

// The forwarded form of a local request (which must have parsed).
std::vector<uint8_t> ForwardedRequest(const void* local, uint32_t bytes, const NETHOSTID& caller);

// The text of a host id up to its terminator.
std::u16string HostIdText(const NETHOSTID& id);

}  // namespace nettoken
