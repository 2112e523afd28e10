// What one report of a managed computer (registration, check-in, state post) may carry.
// The texts get the room their fields have in the records the consoles read
// (_HOST_INFO_DATA, _CPU_INFO_DATA); the row count bounds what one report can cost the
// database, which every console and computer shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Json.h"
#include "OVObject.h"

namespace nodesrv {

// Record widths in units, terminator included (a stored text keeps one unit less).
constexpr size_t kVersionField = 18;       // "KVVersion"
constexpr size_t kHardwareIdField = 40;    // "KVHDID"
constexpr size_t kComputerNameField = 127;
constexpr size_t kCpuNameField = 128;      // a "CPUs" key
// The memory text ("7.75G"); far more than a size needs.
constexpr size_t kMemorySizeUnits = 32;
// Distinct processor descriptions one report may carry. A computer has one or a few; a
// report beyond this is refused whole.
constexpr size_t kMaxCpuRows = 256;

constexpr RESULT64 HARDWARE_E_TOO_MANY_CPUS = 0x5a70002;
constexpr RESULT64 HARDWARE_E_CPU_NAME_TOO_LONG = 0x5a80002;
constexpr RESULT64 HARDWARE_E_MEMORY_TOO_LONG = 0x5a90002;
constexpr RESULT64 STATE_E_UNKNOWN_BITS = 0x5aa0002;

// The largest request text (UTF-16 bytes) of each call of a managed computer, checked before
// anything of it is parsed: a real check-in is a few KiB (256 processor entries are about
// 9 KiB), and 64 KiB is also all that a computer without a pinned key can send in one frame.
constexpr uint32_t kMaxCheckInBytes = 64 * 1024;
constexpr uint32_t kMaxStatePostBytes = 64 * 1024;
constexpr uint32_t kMaxRegistrationBytes = 64 * 1024;
// A request beyond its call's size limit (these, or those of RequestLimits.h).
constexpr RESULT64 REPORT_E_TOO_LARGE = 0x5ab0002;

// The net-state bits that exist; a reported value with any other bit is refused.
constexpr uint32_t kKnownStateBits = 1u | 2u | 4u;

// 0 when the hardware members of a report ("MemorySize", "CPUs"), where present, stay
// within the limits above; else the code, after one log line naming the computer.
RESULT64 CheckHardwareLimits(const std::u16string& hostId, const JsonValue& report);

// The text as the record field of width units keeps it.
std::u16string CutToField(const std::u16string& text, size_t width);
// The same, in place.
void CutToFieldInPlace(std::u16string& text, size_t width);

}  // namespace nodesrv
