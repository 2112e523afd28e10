/*
 * Holds a report's hardware against the limits and cuts texts to their record fields. The first
 * limit broken decides the code, and members that are absent pass.
 */
#include "server/ReportLimits.h"

#include <algorithm>

#include "KstString.h"
#include "WriteLog.h"

namespace nodesrv {

RESULT64 CheckHardwareLimits(const std::u16string& hostId, const JsonValue& report)
{
    RESULT64 refused = 0;
    std::u16string memory;
    if (JsonMemberString(report, u"MemorySize", memory) && memory.size() > kMemorySizeUnits)
        refused = HARDWARE_E_MEMORY_TOO_LONG;
    const JsonValue* cpus = nullptr;
    if (refused == 0 && JsonMemberObject(report, u"CPUs", cpus) && cpus && cpus->is_object()) {
        // Counted before the names are looked at, so the loop converts 256 keys at most.
        if (cpus->size() > kMaxCpuRows) {
            refused = HARDWARE_E_TOO_MANY_CPUS;
        } else {
            for (auto it = cpus->begin(); it != cpus->end(); ++it) {
                // Measured in UTF-16 units, as the field is. The terminator needs one of the 128,
                // so 127 units pass and 128 are refused.
                if (Utf8ToUtf16(it.key()).size() >= kCpuNameField) {
                    refused = HARDWARE_E_CPU_NAME_TOO_LONG;
                    break;
                }
            }
        }
    }
    if (refused != 0)
        WriteLog(u"{ADD_COMPUTER}report of %s refused: hardware beyond its limits (%d processor "
                 u"entries at most, names below %d units, memory text %d units), err = 0x%I64x\n",
                 CutToField(hostId, 41).c_str(), static_cast<int>(kMaxCpuRows),
                 static_cast<int>(kCpuNameField), static_cast<int>(kMemorySizeUnits),
                 static_cast<unsigned long long>(refused));
    return refused;
}

namespace {

// The units of a text of size units that a field of width units keeps (one is its terminator).
size_t FieldLength(size_t size, size_t width)
{
    // Width 0 is answered apart because width - 1 would wrap to a huge size. With width 128, 200
    // units become 127 and 5 stay 5.
    return width == 0 ? 0 : std::min(size, width - 1);
}

}  // namespace

std::u16string CutToField(const std::u16string& text, size_t width)
{
    return text.substr(0, FieldLength(text.size(), width));
}

void CutToFieldInPlace(std::u16string& text, size_t width)
{
    // Never grows the text, as FieldLength is at most its size.
    text.resize(FieldLength(text.size(), width));
}

}  // namespace nodesrv
