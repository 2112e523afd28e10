// What this computer says about itself: processors (/proc/cpuinfo), memory (sysinfo),
// OS name (/etc/os-release), with the computer name, workgroup and OS name that the
// configuration may set instead.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "IPushInstall.h"
#include "NetConfig.h"

namespace hvkauth {

struct CpuEntry {
    uint32_t index = 0;
    std::string vendor;
    std::string name;
    uint32_t mhz = 0;
    uint32_t cores = 0;
    uint32_t family = 0;
};

// One entry per "processor" block of /proc/cpuinfo text.
std::vector<CpuEntry> ParseCpuInfo(const std::string& text);
// KEY=value lines of os-release; quotes removed, backslash escapes resolved.
std::map<std::string, std::string> ParseOsRelease(const std::string& text);

std::vector<LS_CPU_INFO> ReadCpuRecords();
void FillLocalInfo(const hvknet::NetConfig& config, LS_LOCAL_INFO& info);
void FillOsInfo(const hvknet::NetConfig& config, LS_OS_INFO& info);

}  // namespace hvkauth
