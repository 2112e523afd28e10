// The server's LAN announcement: {"pid"} to the LAN every interval, and the table of the
// answers that managed computers send back (workgroup -> computer name -> answer). The
// answers come as unauthenticated datagrams, so the table is bounded in entries and in
// the length of what it keeps.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Json.h"
#include "OVObject.h"
#include "interfaces/INetWire.h"

constexpr RESULT64 BCAST_E_NO_ADAPTER_MGR = 0xc0006;
constexpr RESULT64 BCAST_E_NO_BROADCAST = 0x160006;
constexpr RESULT64 BCAST_E_NO_THREAD = 0x1c0006;

// Bounds of the answer table.
constexpr size_t BCAST_MAX_GROUPS = 256;
constexpr size_t BCAST_MAX_HOSTS = 4096;          // over all workgroups
constexpr size_t BCAST_MAX_NAME_UNITS = 127;      // "Name" and "GroupName"
constexpr size_t BCAST_MAX_VERSION_UNITS = 40;    // "KVVersion"
constexpr size_t BCAST_MAX_DATAGRAM_BYTES = 4096;

class CBoardCastServer : public INetBroadCastSink {
public:
    CBoardCastServer();
    ~CBoardCastServer() override;

    RESULT64 Start();
    RESULT64 Stop();

    RESULT64 OnBroadCast(uint64_t senderId, const char16_t* senderAddress,
                         INetBroadCastData* data) override;
    RESULT64 OnBroadCastError(RESULT64 code, const char16_t* address, uint64_t reserved1,
                              uint64_t reserved2) override;

    // Copies under the lock.
    void GetGroupHosts(const std::u16string& group, std::map<std::u16string, JsonValue>& hosts);
    void GetGroupNames(std::set<std::u16string>& names);

    // Accepts one answer (the datagram's text) as coming from senderAddress; false when it
    // is refused. Public for the announcer's own tests.
    bool AcceptAnswer(const char16_t* text, uint32_t bytes, const char16_t* senderAddress);

    // The interval between announcements: 60 s, or HVK_ANNOUNCE_INTERVAL_MS when set.
    static uint32_t AnnounceIntervalMs();

private:
    void AnnounceLoop();

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_stopEvent;
    COvAutoPtr<INetBroadCast> m_broadcast;
    uint32_t m_running = 1;
    bool m_stopSignalled = false;
    std::set<std::u16string> m_groupNames;
    std::map<std::u16string, std::map<std::u16string, JsonValue>> m_answers;
    size_t m_hostCount = 0;
};
