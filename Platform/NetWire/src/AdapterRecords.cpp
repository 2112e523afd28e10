/*
 * Reads the machine's interfaces and turns the usable ones into fixed-size records with the
 * agent's adapter in front. ReadSystemAdapters gathers the several entries the system gives per
 * interface into one SystemAdapter. BuildAdapterRecords drops those that are down or have no IPv4
 * address, lets ChooseAgentAdapter pick among the rest, and lays the configured address and MAC
 * over the chosen record only. Nothing is cached, so the result shows the interfaces at the time
 * of the read.
 */
#include "AdapterRecords.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>

#include <algorithm>
#include <cstring>

#include "KstString.h"

namespace hvknet {

namespace {

constexpr uint32_t kTypeEthernet = 6;
constexpr uint32_t kTypeLoopback = 24;

// Finds the entry of this name or adds one, because getifaddrs lists an interface once per
// address. The reference holds only until the next call, as adding an element may move the whole
// vector.
SystemAdapter& AdapterNamed(std::vector<SystemAdapter>& adapters, const char* name)
{
    for (SystemAdapter& adapter : adapters) {
        if (adapter.name == name) {
            return adapter;
        }
    }
    adapters.emplace_back();
    adapters.back().name = name;
    adapters.back().index = if_nametoindex(name);
    return adapters.back();
}

// The text must be valid IPv4; otherwise the result is 0. Host order matches the stored netmasks,
// so both can be combined directly.
uint32_t HostOrder(const std::string& text)
{
    in_addr addr{};
    inet_pton(AF_INET, text.c_str(), &addr);
    return ntohl(addr.s_addr);
}

// Text too long for the field is cut to N - 1 characters, so the terminator always fits.
template <size_t N>
void CopyAnsi(char (&out)[N], const std::string& text)
{
    const size_t count = std::min(text.size(), N - 1);
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
}

template <size_t N>
void CopyWide(char16_t (&out)[N], const std::u16string& text)
{
    const size_t count = std::min(text.size(), N - 1);
    // The count is in UTF-16 units, while memcpy wants bytes.
    std::memcpy(out, text.data(), count * sizeof(char16_t));
    out[count] = u'\0';
}

// The agent's adapter: by name; else the one whose subnet holds the configured address;
// else the first running non-loopback one; else the first (loopback). -1 when none.
int ChooseAgentAdapter(const std::vector<SystemAdapter>& adapters, const NetConfig& config)
{
    // A configured name that matches no adapter is not an error; the choice goes on with the rules
    // below.
    if (!config.adapterName.empty()) {
        for (size_t i = 0; i < adapters.size(); ++i) {
            if (adapters[i].name == config.adapterName) {
                return static_cast<int>(i);
            }
        }
    }
    if (!config.adapterAddress.empty()) {
        const uint32_t wanted = HostOrder(config.adapterAddress);
        for (size_t i = 0; i < adapters.size(); ++i) {
            for (size_t j = 0; j < adapters[i].addresses.size(); ++j) {
                const uint32_t mask = adapters[i].netmasks[j];
                if ((HostOrder(adapters[i].addresses[j]) & mask) == (wanted & mask)) {
                    return static_cast<int>(i);
                }
            }
        }
    }
    for (size_t i = 0; i < adapters.size(); ++i) {
        if (!adapters[i].loopback) {
            return static_cast<int>(i);
        }
    }
    return adapters.empty() ? -1 : 0;
}

NET_ADAPTER_INFO MakeRecord(const SystemAdapter& adapter)
{
    NET_ADAPTER_INFO record;
    // Clears the unused tails of the text fields and any padding as well, and leaves flag at 0 for
    // adapters that are not the agent's.
    std::memset(&record, 0, sizeof record);
    record.index = adapter.index;
    record.type = adapter.type;
    CopyAnsi(record.name, adapter.name);
    CopyWide(record.description, AnsiToWide(adapter.name.data(), adapter.name.size()));
    std::memcpy(record.hardwareAddress, adapter.mac, sizeof record.hardwareAddress);
    record.hardwareLength = adapter.macLength;
    record.addressCount = static_cast<uint32_t>(adapter.addresses.size());
    // The record has room for one address, the first in system order, while addressCount tells how
    // many there are.
    if (!adapter.addresses.empty()) {
        CopyAnsi(record.address, adapter.addresses.front());
    }
    return record;
}

}  // namespace

std::vector<SystemAdapter> ReadSystemAdapters()
{
    std::vector<SystemAdapter> adapters;
    ifaddrs* list = nullptr;
    // A failed read looks to the caller like a machine without adapters.
    if (getifaddrs(&list) != 0) {
        return adapters;
    }
    for (ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        // ifa_addr can be null for an interface without an address, and the family is read through
        // it below.
        if (item->ifa_name == nullptr || item->ifa_addr == nullptr) {
            continue;
        }
        SystemAdapter& adapter = AdapterNamed(adapters, item->ifa_name);
        adapter.up = (item->ifa_flags & IFF_UP) != 0 && (item->ifa_flags & IFF_RUNNING) != 0;
        adapter.loopback = (item->ifa_flags & IFF_LOOPBACK) != 0;
        if (adapter.loopback) {
            adapter.type = kTypeLoopback;
        }
        if (item->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(item->ifa_addr);
            // Loopback has a hardware type of its own, so the type set above is not overwritten
            // here.
            if (link->sll_hatype == ARPHRD_ETHER) {
                adapter.type = kTypeEthernet;
            }
            // Hardware addresses of another length are left out, and macLength stays 0.
            if (link->sll_halen == 6) {
                std::memcpy(adapter.mac, link->sll_addr, 6);
                adapter.macLength = 6;
            }
        } else if (item->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) {
                // Without a netmask all 32 bits count, so only the identical address matches in
                // ChooseAgentAdapter.
                uint32_t mask = 0xffffffffu;
                if (item->ifa_netmask != nullptr && item->ifa_netmask->sa_family == AF_INET) {
                    mask = ntohl(reinterpret_cast<const sockaddr_in*>(item->ifa_netmask)->sin_addr.s_addr);
                }
                // Both lists must grow together: ChooseAgentAdapter uses the position of an
                // address to find its mask.
                adapter.addresses.emplace_back(text);
                adapter.netmasks.push_back(mask);
            }
        }
    }
    // Names, addresses and MACs have been copied by now; nothing returned points into the list.
    freeifaddrs(list);
    return adapters;
}

std::vector<NET_ADAPTER_INFO> BuildAdapterRecords(const std::vector<SystemAdapter>& all,
                                                  const NetConfig& config)
{
    // The agent index below refers to this filtered copy, not to the list passed in.
    std::vector<SystemAdapter> adapters;
    for (const SystemAdapter& adapter : all) {
        if (adapter.up && !adapter.addresses.empty()) {
            adapters.push_back(adapter);
        }
    }
    std::vector<NET_ADAPTER_INFO> records;
    const int agent = ChooseAgentAdapter(adapters, config);
    if (agent >= 0) {
        NET_ADAPTER_INFO record = MakeRecord(adapters[static_cast<size_t>(agent)]);
        record.flag = NET_ADAPTER_FLAG_AGENT;
        if (!config.adapterAddress.empty()) {
            CopyAnsi(record.address, config.adapterAddress);
            record.addressCount = std::max<uint32_t>(record.addressCount, 1);
        }
        if (config.hasMac) {
            std::memcpy(record.hardwareAddress, config.mac.data(), 6);
            record.hardwareLength = 6;
        }
        records.push_back(record);
    }
    for (size_t i = 0; i < adapters.size(); ++i) {
        // The agent's record is already in front. An index of -1 means the filtered list is empty,
        // so nothing is compared.
        if (static_cast<int>(i) != agent) {
            records.push_back(MakeRecord(adapters[i]));
        }
    }
    return records;
}

}  // namespace hvknet
