// The message layer of module 102 that both ends share: reading a request body, writing
// the reply with its "ErrorCode", and the request sender with its single resend after a
// reply that did not fit.
#pragma once

#include <cstdint>
#include <functional>

#include "Json.h"
#include "ResultCode.h"

constexpr RESULT64 DEPLOY_E_REPLY_TOO_SMALL = 0x160021;      // the reply does not fit the caller's buffer
constexpr RESULT64 DEPLOY_E_SERVER_REPLY_PARSE = 0xf50002;   // server sender: the reply does not parse
constexpr RESULT64 DEPLOY_E_CONSOLE_REPLY_PARSE = 0x3980002; // console sender: the reply does not parse
// The one result on which the server's sender sends again.
constexpr RESULT64 DEPLOY_SERVER_RESEND_RESULT = 0x00E90021;

// The first reply buffer of a sender, in UTF-16 units.
constexpr uint32_t kDeployFirstReplyUnits = 1024;

// A request body: bytes / 2 units (an odd last byte is ignored); null when it does not parse.
JsonValue MsgToJson(const char16_t* text, uint32_t bytes);

// Sets "ErrorCode" to code in reply (an object; anything else is replaced by one), and
// writes its compact text without a terminator into buffer. *bytes: in the capacity, out
// the bytes written or needed. Returns code, or DEPLOY_E_REPLY_TOO_SMALL (nothing copied)
// when the text does not fit. Without a buffer or length it returns code and writes nothing.
RESULT64 SetReplyErrorCode(JsonValue& reply, RESULT64 code, char16_t* buffer, uint32_t* bytes);

// Which end sends: they differ in when they send again and in their parse-failure code.
enum class DeploySenderEnd {
    Server,   // sends again only on DEPLOY_SERVER_RESEND_RESULT; DEPLOY_E_SERVER_REPLY_PARSE
    Console,  // sends again on any KIND_BUFFER_TOO_SMALL; DEPLOY_E_CONSOLE_REPLY_PARSE
};

// One exchange with the message centre: the request bytes, the reply buffer and its
// length in and out; returns the centre's result.
using DeploySend = std::function<RESULT64(const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes)>;

// Sends request (compact UTF-16 text, no terminator) with a reply buffer of
// kDeployFirstReplyUnits; when the reply did not fit, once more with a buffer of the length
// the centre gave back. A failing result is returned as it is; otherwise the reply is
// parsed into reply and its "ErrorCode", when it has one, is the result.
RESULT64 SendDeployRequest(DeploySenderEnd end, const DeploySend& send, const JsonValue& request, JsonValue& reply);
