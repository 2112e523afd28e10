// The stored credential form: account names and passwords kept or passed on reversibly,
// as Base64 text with a line feed after every 64 characters and after the last line. Only
// NodeMgr holds the key, so every stored form is made and read by its two exports, which
// other modules bind by name:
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
// - No usable key (its file missing, refused, or not the key the installation's forms
//   were made under), or a form made under another key: kind KIND_CREDENTIAL_KEY. A form
//   that fails its integrity check (cut, or a byte changed): kind KIND_CREDENTIAL_DAMAGED.
//   Never a text of noise.
// Neither the texts nor the key ever reach a log line.
//
// The key: [Credentials] "StoreKey" (32 hexadecimal digits) of "NodeMgr.ini" beside
// NodeMgr.so, read once per process; its forms are RC4 of the text (the classic form).
// Without it each installation has a random key of its own, made on first use in
// "credential.key" (0600) of the process's identity folder (the data folder of the
// service; a console's configuration folder), with "credential.check" beside it naming
// the key (by its id) that the installation's forms are made under. While that check file
// is there a missing key is not made again. Its forms are sealed: AES-256-GCM with a
// random nonce, the key's id and a tag (SealedForm.h in NodeMgr), so one text stored twice
// gives two forms. Forms made before (RC4 with a mark under the installation's key, or RC4
// under the former built-in key) still read; the next write stores them sealed. In the
// console service, once "HVK.DB" says its forms were made under another key than this one
// (it was moved without its key, or key and check file were lost), a form that is neither
// sealed nor marked is a form of another key, never read under the former built-in key.
// The key's state is settled once per process, with one log line when it cannot be used.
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

constexpr uint32_t KIND_CREDENTIAL_KEY = 0x500;      // no usable key, or a form of another key
constexpr uint32_t KIND_CREDENTIAL_DAMAGED = 0x501;  // a form that fails its integrity check
constexpr RESULT64 PSW_TO_NO_KEY = 0x160500;         // not logged: the key's state is, once
constexpr RESULT64 PSW_FROM_NO_KEY = 0x260500;       // not logged: the key's state is, once
constexpr RESULT64 PSW_FROM_OTHER_KEY = 0x270500;    // the first one is logged
constexpr RESULT64 PSW_FROM_DAMAGED = 0x280501;      // the first one is logged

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
