// What the three roles agree on: how long each operation may take and how a reply is
// written.
#pragma once

#include <cstdint>
#include <string>

#include "Json.h"
#include "ResultCode.h"

namespace remotedisk {

// Seconds the console waits for an operation: disk preparation, other disk calls, listings.
uint32_t ConsoleTimeout(uint32_t type);
// The relay gives up earlier than the console, so the console hears why.
uint32_t RelayTimeout(uint32_t type);
// True for the eight operations' message types.
bool IsOperation(uint32_t type);

// Writes the compact text of doc with its terminator. 0 when it fits; otherwise
// E_REPLY_TOO_SMALL with the needed length in *replyBytes. Without a reply room: 0, nothing
// written.
RESULT64 WriteReply(const JsonValue& doc, char16_t* reply, uint32_t* replyBytes);
// {"ErrorCode": code} when it fits (otherwise nothing is written); returns code.
RESULT64 WriteErrorReply(RESULT64 code, char16_t* reply, uint32_t* replyBytes);

}  // namespace remotedisk
