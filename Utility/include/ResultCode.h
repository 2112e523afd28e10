// 64-bit result codes: 0 is success; a failure raised here is (place << 16) | kind.
// Receivers compare only (code & 0x3fff) with a kind, never the place; a throttled login's
// place is the wait it is told (KIND_LOGIN_THROTTLED).
#pragma once

#include <cstdint>

using RESULT64 = uint64_t;

constexpr uint32_t KIND_FAILED = 0x1;
constexpr uint32_t KIND_BAD_ARGUMENT = 0x2;
constexpr uint32_t KIND_NO_MEMORY = 0x4;
constexpr uint32_t KIND_NO_INTERFACE = 0x6;
constexpr uint32_t KIND_PASSWORD_MISMATCH = 0x1c;
// A login or join refused unchecked, its address having failed too often: the place is the
// number of seconds to wait before the next try.
constexpr uint32_t KIND_LOGIN_THROTTLED = 0x1d;
constexpr uint32_t KIND_BUFFER_TOO_SMALL = 0x21;
constexpr uint32_t KIND_NOT_ONE_ROW = 0x56;
constexpr uint32_t KIND_NO_MORE = 0x75;

constexpr uint32_t KIND_MASK = 0x3fff;

constexpr RESULT64 MakeResult(uint32_t place, uint32_t kind)
{
    return (static_cast<RESULT64>(place & 0xffff) << 16) | (kind & KIND_MASK);
}

constexpr uint32_t ResultKind(RESULT64 code) { return static_cast<uint32_t>(code & KIND_MASK); }
constexpr bool IsKind(RESULT64 code, uint32_t kind) { return code != 0 && ResultKind(code) == kind; }
constexpr uint32_t ResultPlace(RESULT64 code) { return static_cast<uint32_t>((code >> 16) & 0xffff); }

// Writes the common failure line for code (raised at place in file) and returns code.
RESULT64 RaiseFailure(const char* file, uint32_t place, RESULT64 code);

// A failure whose value no one fixes: the place is the source line.
#define HVK_RAISE(kind) RaiseFailure(__FILE__, __LINE__, MakeResult(__LINE__, (kind)))
// A failure whose whole value is fixed: the line names that place.
#define HVK_RAISE_CODE(code) RaiseFailure(__FILE__, ResultPlace(code), (code))
