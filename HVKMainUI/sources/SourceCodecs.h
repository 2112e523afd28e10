// The encodings of the remote disk module's replies and of the task's volume entries:
// the Base64 texts of label blocks and volume GUIDs, FILETIME as local time, the engine's
// end-of-listing code and the size texts of the disk picker.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "JBuilder.h"

// Decodes the low byte of each unit: CR and LF are skipped, the first "=" ends the text,
// "+", "*" and "[" are 62, "/", "-" and "]" 63; a last group of two characters gives one
// byte, of three two bytes, of one nothing. Other characters count as 0.
std::vector<uint8_t> Base64DecodeWide(const char16_t* text, size_t units);
// The string value decoded: false when it is not a string. The bytes are copied only when
// they fit *size; *size gets the decoded length; true when they were copied.
bool JsonGetBase64Bytes(const CJsonRef& value, uint8_t* buffer, uint32_t* size);

// RFC 4648 with "=" padding and a CR LF after every 80 characters.
std::u16string Base64EncodeW(const unsigned char* data, int length);
bool JsonSetBase64(const CJsonRef& ref, const unsigned char* data, int length);

// FILETIME in the console's local time, to the second; invalid at or before 1970.
QDateTime ToDateTime(uint64_t fileTime);

// The backup engine's "no further entries" (bit 0x8000, 613 in the upper 16 bits).
bool IsEndOfListing(int32_t code);

// Bytes in units of 1024 with two decimals: "1.00 KB", "512.00 Bytes".
QString SizeText(uint64_t bytes);
