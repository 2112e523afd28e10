// The stored credential form: account names and passwords kept or passed on reversibly
// (RC4 under the key of NodeMgr, then Base64 with a line feed after every 64 characters
// and after the last line). Only NodeMgr holds the key, so every stored form is made and
// read by its two exports, which other modules bind by name:
//   LoadProc("NodeMgr.dll", "ConvertToPsw") / LoadProc("NodeMgr.dll", "ConvertFromPsw").
//
// Both take the input text and its character count (no terminator), the output buffer
// (may be null) and the output size in characters (in: the capacity; out: see below).
// - 0: the buffer holds the result and a terminating zero; *outChars is left unchanged.
// - Buffer null or capacity < length + 1: *outChars = length + 1 and a code of kind
//   KIND_BUFFER_TOO_SMALL (not logged). Size query: call with null and 0, allocate
//   *outChars characters, call again with the same input.
// - Null input: kind KIND_BAD_ARGUMENT; a conversion that fails (a stored form that is
//   not Base64, or that holds no data): kind KIND_FAILED. A null outChars is refused with
//   kind KIND_BAD_ARGUMENT.
// Neither the texts nor the key ever reach a log line.
//
// The key: [Credentials] "StoreKey" (32 hexadecimal digits) of "NodeMgr.ini" beside
// NodeMgr.so, read once per process. Without it each installation has a random key of its
// own, made on first use in "credential.key" (0600) of the process's identity folder (the
// data folder of the service; a console's configuration folder); its forms carry a mark
// inside the cipher. Forms made before installations had keys of their own (under the
// former built-in key, without the mark) still read; the next write stores them under the
// installation's key. A malformed setting, or a key file open to other users, makes every
// conversion fail: nothing falls back to a published key.
#pragma once

#include <cstdint>

#include "ResultCode.h"

#define HVK_NODEMGR_MODULE "NodeMgr.dll"

constexpr RESULT64 PSW_TO_NULL_INPUT = 0xc0002;
constexpr RESULT64 PSW_TO_FAILED = 0xf0001;
constexpr RESULT64 PSW_TO_BUFFER_TOO_SMALL = 0x150021;
constexpr RESULT64 PSW_FROM_NULL_INPUT = 0x220002;
constexpr RESULT64 PSW_FROM_FAILED = 0x250001;
constexpr RESULT64 PSW_FROM_BUFFER_TOO_SMALL = 0x2b0021;

// Plain text -> stored form.
using PFN_ConvertToPsw = RESULT64 (*)(const char16_t* text, uint32_t chars, char16_t* out,
                                      uint32_t* outChars);
// Stored form -> plain text.
using PFN_ConvertFromPsw = RESULT64 (*)(const char16_t* text, uint32_t chars, char16_t* out,
                                        uint32_t* outChars);

// Inside NodeMgr the exports may be called directly.
extern "C" {
RESULT64 ConvertToPsw(const char16_t* text, uint32_t chars, char16_t* out, uint32_t* outChars);
RESULT64 ConvertFromPsw(const char16_t* text, uint32_t chars, char16_t* out, uint32_t* outChars);
}
