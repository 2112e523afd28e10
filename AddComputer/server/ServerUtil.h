// Small routines the host-management server's handlers share: reply writing, request
// reading, settings beside the service program, address tests, usage counters.
#pragma once

#include <cstdint>
#include <string>

#include "Json.h"
#include "ResultCode.h"

namespace nodesrv {

// Copies the compact UTF-16 text of doc into the reply buffer, cut to its capacity, no
// terminator; *replyBytes becomes the number of bytes copied. Nothing happens without a
// buffer.
void WriteReply(const JsonValue& doc, char16_t* reply, uint32_t* replyBytes);
void WriteReplyText(const std::u16string& text, char16_t* reply, uint32_t* replyBytes);
void WriteReplyBytes(const void* bytes, uint32_t count, char16_t* reply, uint32_t* replyBytes);
// {"ErrorCode": code}
void WriteErrorReply(RESULT64 code, char16_t* reply, uint32_t* replyBytes);

// The request as a JSON value; a missing text or one that does not parse reads as null
// (a document without members). Returns whether it parsed.
bool ReadRequest(const char16_t* json, uint32_t bytes, JsonValue& out);

// Folder of the running program, a separator and the name; empty when the folder cannot
// be read.
std::string GetModuleDirFile(const std::string& name);
// The integer value of "servercfg.txt" [net] key, default when missing; a value that does
// not read as a number gives 0.
int64_t ReadServerConfigInt(const char16_t* key, int64_t defaultValue);

// True when the text holds "." and, with every "." removed, reads wholly as a decimal
// integer: a dotted address rather than a computer name.
bool IsIPString(const std::u16string& text);
// A strict dotted IPv4 text (four decimal parts 0..255).
bool IsValidIPv4(const std::u16string& text);

// The major number of a "%d.%d" version text; 0 when it does not start with a number.
int32_t VersionMajor(const std::u16string& version);

// Case-insensitive prefix test of a peer name.
bool HasPrefixNoCase(const std::u16string& text, const char16_t* prefix);

// Usage counters: ids up to 4095 are ignored by the value path.
void SetUsageValue(uint32_t counterId, int64_t value);
// Counts once per key: the key is remembered in "uxmeter/<id>.ini" [LABEL] beside the
// program; keys are escaped so that no peer name can break the file.
// Counts key once for good in <data folder>/uxmeter/<counterId>.ini (its names, one a
// line); a file of USAGE_ONCE_MAX_BYTES takes no more names.
constexpr uint64_t USAGE_ONCE_MAX_BYTES = 64 * 1024;
void CountUsageOnce(uint32_t counterId, const std::u16string& key);
// The escaped form of an ini key (letters, digits and "{}-_." kept, the rest "%XX" of
// the UTF-8 bytes).
std::u16string EscapeIniKey(const std::u16string& key);

// Copies text into a fixed field of n units, cut to n - 1 and zero-terminated.
void CopyField(char16_t* field, size_t n, const std::u16string& text);
std::u16string FieldText(const char16_t* field, size_t n);

}  // namespace nodesrv
