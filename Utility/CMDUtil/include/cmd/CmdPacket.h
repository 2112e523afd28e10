// The byte format of a named-argument call packet: a 220-byte header, then parameter
// records (a 212-byte head and the data) with no gaps and no alignment. All integers are
// little-endian, names UTF-16LE. Every access goes through the accessors below, never
// through a cast into the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ResultCode.h"

// Packet modes: the message-centre module a packet travels as (message type 0).
constexpr uint32_t CMD_MODE_TASK = 99;
constexpr uint32_t CMD_MODE_LOG = 100;

constexpr uint32_t CMD_MAGIC = 0x4E505158;  // "XQPN"

constexpr uint32_t CMD_HEADER_SIZE = 220;
constexpr uint32_t CMD_PARAM_HEAD_SIZE = 212;
constexpr uint32_t CMD_NAME_UNITS = 100;    // 99 units and the terminator
constexpr uint32_t CMD_NAME_MAX = CMD_NAME_UNITS - 1;

// Header offsets.
constexpr uint32_t CMD_OFF_MAGIC = 0;
constexpr uint32_t CMD_OFF_CRC = 4;
constexpr uint32_t CMD_OFF_FUNCTION = 12;
constexpr uint32_t CMD_OFF_TOTAL = 212;
constexpr uint32_t CMD_OFF_COUNT = 216;
// The checksum covers [CMD_CRC_START, total).
constexpr uint32_t CMD_CRC_START = CMD_OFF_FUNCTION;

// Parameter head offsets.
constexpr uint32_t CMD_PARAM_OFF_NAME = 0;
constexpr uint32_t CMD_PARAM_OFF_TYPE = 200;
constexpr uint32_t CMD_PARAM_OFF_FLAGS = 204;
constexpr uint32_t CMD_PARAM_OFF_SIZE = 208;

// Type codes of a parameter's data.
constexpr uint32_t CMD_TYPE_U64 = 0;
constexpr uint32_t CMD_TYPE_U32 = 1;
constexpr uint32_t CMD_TYPE_BYTES = 3;
constexpr uint32_t CMD_TYPE_BOOL = 6;
constexpr uint32_t CMD_TYPE_RECORD = 7;

// Flags: bit 0 data follows the head, bit 1 output parameter.
constexpr uint32_t CMD_FLAG_IN = 1;
constexpr uint32_t CMD_FLAG_OUT = 2;
constexpr uint32_t CMD_FLAG_INOUT = 3;

// Kind of a packet that fails the format checks.
constexpr uint32_t KIND_BAD_PACKET = 0x54;

#pragma pack(push, 1)
// The layouts, for their sizes and offsets; the code reads and writes through the accessors.
struct _tagCmdHeader {
    uint32_t magic;
    uint64_t crc;
    char16_t function[CMD_NAME_UNITS];
    uint32_t total;
    uint32_t count;
};
struct _tagCmdParam {
    char16_t name[CMD_NAME_UNITS];
    uint32_t type;
    uint32_t flags;
    uint32_t size;
};
#pragma pack(pop)
static_assert(sizeof(_tagCmdHeader) == CMD_HEADER_SIZE, "_tagCmdHeader is 220 bytes");
static_assert(offsetof(_tagCmdHeader, crc) == CMD_OFF_CRC, "crc at 4");
static_assert(offsetof(_tagCmdHeader, function) == CMD_OFF_FUNCTION, "function at 12");
static_assert(offsetof(_tagCmdHeader, total) == CMD_OFF_TOTAL, "total at 212");
static_assert(offsetof(_tagCmdHeader, count) == CMD_OFF_COUNT, "count at 216");
static_assert(sizeof(_tagCmdParam) == CMD_PARAM_HEAD_SIZE, "_tagCmdParam head is 212 bytes");
static_assert(offsetof(_tagCmdParam, type) == CMD_PARAM_OFF_TYPE, "type at 200");
static_assert(offsetof(_tagCmdParam, flags) == CMD_PARAM_OFF_FLAGS, "flags at 204");
static_assert(offsetof(_tagCmdParam, size) == CMD_PARAM_OFF_SIZE, "size at 208");

uint32_t CmdReadU32(const uint8_t* p);
uint64_t CmdReadU64(const uint8_t* p);
void CmdWriteU32(uint8_t* p, uint32_t value);
void CmdWriteU64(uint8_t* p, uint64_t value);

// Length of a name: units before the terminator. False when name is null or has
// CMD_NAME_UNITS or more units (it does not fit its field).
bool CmdNameFits(const char16_t* name);
// Writes name and its terminator into a 200-byte field; the rest of the field is left as
// it was. The name must fit (CmdNameFits).
void CmdWriteName(uint8_t* field, const char16_t* name);
// Reads a name field: true when a terminator lies within its 100 units.
bool CmdReadName(const uint8_t* field, std::u16string* name);
// The field's name equals name, letters compared without regard to case. A field without
// a terminator, a null or an empty name matches nothing.
bool CmdNameEquals(const uint8_t* field, const char16_t* name);
// Two names equal without regard to the case of letters.
bool CmdNamesEqualNoCase(const char16_t* a, const char16_t* b);

// Computes the packet's checksum over [12, length) into its header.
void CmdSealPacket(uint8_t* packet, uint32_t length);
