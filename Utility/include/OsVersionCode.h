// The OS code of host records, rule groups and remote installations, and its lookup from
// an OS name text: case-insensitive "contains" tests in a fixed order, the first that
// holds gives the code, OSV_UNKNOWN when none does.
#pragma once

#include <cstdint>
#include <string>

enum OSVersionCode : uint32_t {
    OSV_UNKNOWN = 0,
    OSV_SERVER_2003 = 1,
    OSV_SERVER_2003_R2 = 2,
    OSV_SBS_2003 = 3,
    OSV_SERVER_2008 = 4,
    OSV_SBS_2008 = 5,
    OSV_SERVER_2008_R2 = 6,
    OSV_HOME_SERVER_2011 = 7,
    OSV_SBS_2011 = 8,
    OSV_SERVER_2012 = 9,
    OSV_SERVER_2012_R2 = 10,
    OSV_WINDOWS_10 = 11,
    OSV_VISTA = 12,
    OSV_WINDOWS_7 = 13,
    OSV_WINDOWS_8 = 14,
    OSV_WINDOWS_81 = 15,
    OSV_XP = 16,
    OSV_SERVER_2016 = 17,
    OSV_SERVER_2019 = 18,
};
constexpr uint32_t OSV_MAX = 18;

OSVersionCode OSVersionCodeFromName(const std::u16string& osName);
