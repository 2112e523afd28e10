/*
 * Sets how long each operation may take and writes replies as UTF-16 JSON into the caller's
 * buffer, where *replyBytes holds the room on entry and the length on return.
 */
#include "RemoteDiskProtocol.h"

#include <cstring>

#include "RemoteDiskCodes.h"
#include "interfaces/IUIRemoteDiskMgr.h"

namespace remotedisk {

namespace {

constexpr uint32_t kRefreshSeconds = 120;
constexpr uint32_t kDiskSeconds = 60;
constexpr uint32_t kListingSeconds = 30;
constexpr uint32_t kRelayMargin = 5;

}  // namespace

bool IsOperation(uint32_t type) { return type >= REMOTEDISK_FIND_FIRST && type <= REMOTEDISK_GET_DISK_COUNT; }

uint32_t ConsoleTimeout(uint32_t type)
{
    switch (type) {
    case REMOTEDISK_FIND_FIRST:
    case REMOTEDISK_FIND_NEXT:
    case REMOTEDISK_FIND_CLOSE:
        return kListingSeconds;
    case REMOTEDISK_REFRESH_DISKS:
        return kRefreshSeconds;
    default:
        return kDiskSeconds;
    }
}

// Gives 25, 115 or 55 seconds with the limits above. The margin must stay below the shortest
// console limit, or the unsigned subtraction wraps to a huge wait.
uint32_t RelayTimeout(uint32_t type) { return ConsoleTimeout(type) - kRelayMargin; }

RESULT64 WriteReply(const JsonValue& doc, char16_t* reply, uint32_t* replyBytes)
{
    if (reply == nullptr || replyBytes == nullptr) {
        return 0;
    }
    const std::u16string text = JsonDump(doc);
    // Two bytes a unit and two for the terminator: {"ErrorCode":5} is 15 units, so it needs 32
    // bytes.
    const uint64_t need = text.size() * 2 + 2;
    if (need > *replyBytes || need > UINT32_MAX) {
        *replyBytes = static_cast<uint32_t>(need > UINT32_MAX ? UINT32_MAX : need);
        return E_REPLY_TOO_SMALL;
    }
    // c_str() ends in a zero unit, so copying need bytes brings the terminator along.
    std::memcpy(reply, text.c_str(), need);
    *replyBytes = static_cast<uint32_t>(need);
    return 0;
}

RESULT64 WriteErrorReply(RESULT64 code, char16_t* reply, uint32_t* replyBytes)
{
    JsonValue doc = JsonValue::object();
    doc["ErrorCode"] = code;
    if (replyBytes != nullptr) {
        // A room too small even for the code: the code alone goes back, the room untouched.
        const uint32_t capacity = *replyBytes;
        if (WriteReply(doc, reply, replyBytes) != 0) {
            *replyBytes = capacity;
        }
    }
    return code;
}

}  // namespace remotedisk
