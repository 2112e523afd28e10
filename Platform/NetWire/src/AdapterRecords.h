// The LAN adapters of this computer as 344-byte records, from getifaddrs, with the
// agent's adapter (flag 1) chosen and adjusted by the configuration.
#pragma once

#include <string>
#include <vector>

#include "INetWire.h"
#include "NetConfig.h"

namespace hvknet {

// One interface as the system reports it.
struct SystemAdapter {
    std::string name;
    uint32_t index = 0;
    uint32_t type = 0;  // 6 Ethernet, 24 loopback, 0 other
    bool up = false;
    bool loopback = false;
    uint8_t mac[6] = {};
    uint16_t macLength = 0;
    std::vector<std::string> addresses;  // IPv4, in system order
    std::vector<uint32_t> netmasks;      // host byte order, one per address
};

std::vector<SystemAdapter> ReadSystemAdapters();

// The records: running adapters with at least one IPv4 address; the configured agent
// adapter first with flag 1 and the configured address and MAC in place of its own.
std::vector<NET_ADAPTER_INFO> BuildAdapterRecords(const std::vector<SystemAdapter>& adapters,
                                                  const NetConfig& config);

}  // namespace hvknet
