// What one call of a managed computer to the task service ("CheckUpdates",
// "NotifyStatusChanged") may carry. A computer whose key is pinned may send frames of up to
// 32 MiB; each of its calls is held to the size a real computer sends, checked on the
// packet's length before anything of it is parsed, and a check posts back a bounded number
// of removals.
#pragma once

#include <cstdint>

#include "ResultCode.h"
#include "cmd/CmdPacket.h"
#include "interfaces/IHVKTask.h"

namespace tasksvr {

// The tasks one computer is sized to hold. Each deployment is a backup schedule of the
// computer: a real one holds one or a few, a thousand is far beyond any site.
constexpr uint32_t kComputerTasksSized = 1024;

// The packet of a "CheckUpdates": its header, the records "PCID", "pTaskCheck" and
// "u32TaskNumber" with their heads, and one 88-byte entry per task held.
constexpr uint32_t kCheckUpdatesOverhead =
    CMD_HEADER_SIZE + 3 * CMD_PARAM_HEAD_SIZE + sizeof(NETHOSTID) + sizeof(uint32_t);
// The largest "CheckUpdates" packet (bytes): 1,024 tasks are 91,052 bytes; the room left
// takes 1,478 entries.
constexpr uint32_t kMaxCheckUpdatesBytes = 128 * 1024;
static_assert(kCheckUpdatesOverhead + kComputerTasksSized * sizeof(_tagTaskCheckInfo) <= kMaxCheckUpdatesBytes,
              "a computer that holds kComputerTasksSized tasks can check them");

// The largest "NotifyStatusChanged" packet (bytes): a real one is its header and one record
// "pChanged" of 356 bytes, 788 bytes.
constexpr uint32_t kMaxNotifyStatusBytes = 4 * 1024;
static_assert(CMD_HEADER_SIZE + CMD_PARAM_HEAD_SIZE + sizeof(_tagHVK_TASK_STATUS) <= kMaxNotifyStatusBytes,
              "a status record fits");

// "RemoveTask" posts one "CheckUpdates" may send back (one per reported task that is not
// deployed to the computer). Such tasks are those withdrawn while the computer was away;
// past this many, the rest are left to its next check.
constexpr uint32_t kMaxRemovalsPerCheck = 256;

// A computer's call packet beyond its call's size limit.
constexpr RESULT64 TASK_E_CALL_TOO_LARGE = 0x6680002;
// A check that reported more withdrawn tasks than one check removes (logged, counted).
constexpr RESULT64 TASK_E_REMOVALS_LEFT = 0x6690002;

// The size limit of the computer call that a packet names in its header, read from the
// header alone (without checking the rest of the packet); 0 when the packet names no
// computer call, or is shorter than a header.
uint32_t ComputerCallLimit(const void* packet, uint32_t bytes);

}  // namespace tasksvr
