// The network module NetWire: LAN adapters, workgroups and computers, name resolution
// (export "GetNetAdapterMgr" -> INetAdapterMgr) and the LAN announcement datagrams
// (export "GetBroadCastImp" -> INetBroadCast). Each export, without argument, returns a
// new object with one reference owned by the caller, or null. Texts are UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

#include "OVObject.h"

constexpr uint32_t NET_ADAPTER_FLAG_AGENT = 1;  // the adapter the agent uses (configured)

// One LAN adapter, 344 bytes. Texts zero-terminated within their width.
struct NET_ADAPTER_INFO {
    uint32_t index;              // +0   interface index of the system
    uint32_t type;               // +4   6 Ethernet, 24 loopback, 0 other
    uint32_t flag;               // +8   NET_ADAPTER_FLAG_AGENT or 0
    char name[32];               // +12  interface name, ANSI
    char16_t description[128];   // +44  readable name
    uint8_t hardwareAddress[6];  // +300 MAC address (zeros when the adapter has none)
    uint16_t hardwareLength;     // +306 bytes of the hardware address in use (0 or 6)
    uint32_t addressCount;       // +308 IPv4 addresses of the adapter
    char address[32];            // +312 first IPv4 address, dotted text, ANSI
};
static_assert(sizeof(NET_ADAPTER_INFO) == 344, "adapter record is 344 bytes");
static_assert(offsetof(NET_ADAPTER_INFO, flag) == 8, "flag at +8");
static_assert(offsetof(NET_ADAPTER_INFO, hardwareAddress) == 300, "hardware address at +300");
static_assert(offsetof(NET_ADAPTER_INFO, addressCount) == 308, "address count at +308");
static_assert(offsetof(NET_ADAPTER_INFO, address) == 312, "first address at +312");

// Receives names during an enumeration, on the enumerating thread. Sinks answer 0.
class INetTableSink : public virtual IOVObject {
public:
    virtual RESULT64 OnStart(uint64_t value1, uint64_t value2) = 0;
    virtual RESULT64 OnItem(const char16_t* name) = 0;
};

// The adapter records of one GetAdapters call; the caller releases the list.
class INetAdapterList : public virtual IOVObject {
public:
    // The records, valid while the list lives; the agent's adapter (flag 1) comes first.
    virtual const NET_ADAPTER_INFO* GetAdapters() = 0;
    virtual uint32_t GetCount() = 0;
};

class INetAdapterMgr : public virtual IOVObject {
public:
    // Init first (reads the configuration); the int is an optional out value (0).
    virtual RESULT64 Init(int32_t* out) = 0;
    virtual RESULT64 UnInit(int32_t* out) = 0;
    // Every LAN computer known to this computer; window is handed through (unused here).
    virtual RESULT64 EnumAllHosts(void* window, INetTableSink* sink, int32_t* out) = 0;
    // Forgets what was collected and re-reads the configuration; callers pass (0, 0, 0).
    virtual RESULT64 Refresh(uint32_t flags, void* reserved, int32_t* out) = 0;
    virtual RESULT64 EnumWorkGroups(INetTableSink* sink, int32_t* out) = 0;
    virtual RESULT64 EnumHosts(const char16_t* workgroup, INetTableSink* sink, int32_t* out) = 0;
    // Ends a running browse; Refresh or an enumeration starts again.
    virtual RESULT64 Stop() = 0;
    virtual RESULT64 GetAdapters(uint32_t* count, INetAdapterList** list) = 0;
    // address: at least 18 units, receives the IPv4 text. This computer's own name gives
    // its configured adapter address; other names resolve through the names table, then
    // getaddrinfo.
    virtual RESULT64 ResolveName(const char16_t* name, char16_t* address) = 0;
};

// One received datagram, valid only during INetBroadCastSink::OnBroadCast.
class INetBroadCastData {
public:
    virtual const char16_t* GetData() = 0;
    virtual uint32_t GetLength() = 0;  // bytes

protected:
    ~INetBroadCastData() = default;
};

class INetBroadCastSink : public virtual IOVObject {
public:
    // Called on the module's receiving thread for every datagram. senderId identifies the
    // sender for INetBroadCast::Answer; senderAddress is its IPv4 text.
    virtual RESULT64 OnBroadCast(uint64_t senderId, const char16_t* senderAddress,
                                 INetBroadCastData* data) = 0;
    // Notice of a receiving failure: code, the address concerned, two reserved values.
    // Sinks answer 0.
    virtual RESULT64 OnBroadCastError(RESULT64 code, const char16_t* address,
                                      uint64_t reserved1, uint64_t reserved2) = 0;
};

constexpr uint32_t NET_BROADCAST_ROLE_SERVER = 0;    // announces, takes answers
constexpr uint32_t NET_BROADCAST_ROLE_COMPUTER = 1;  // hears announcements, answers them

class INetBroadCast : public virtual IOVObject {
public:
    // adapters: adapterCount records (callers pass the list's array and 1); the first
    // record with flag 1 (else the first) gives the own address. Start adds one
    // reference to the sink and never releases it: a sink whose owner holds this object
    // (the agent) balances it by releasing one reference itself after a successful Start.
    // After Stop returns the sink is never called again.
    virtual RESULT64 Start(INetBroadCastSink* sink, const NET_ADAPTER_INFO* adapters,
                           uint32_t adapterCount, uint32_t role) = 0;
    virtual RESULT64 Stop() = 0;
    // One datagram of bytes to the configured broadcast address and port.
    virtual RESULT64 Send(const char16_t* text, uint32_t bytes) = 0;
    // One datagram by unicast to a sender that this object has delivered.
    virtual RESULT64 Answer(uint64_t senderId, const char16_t* text, uint32_t bytes) = 0;
};
