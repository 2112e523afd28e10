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
// NodeMgr.so, read once per process; when the file or the key is absent a built-in
// default is used. The folder of the program is writable only by its installer, and the
// file should be readable only by the accounts that run the console and the service. Stored forms
// made under one key are read only under that key, so every process that shares stored
// forms must see the same setting. A malformed setting makes every conversion fail.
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
