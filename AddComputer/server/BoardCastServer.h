// The server's LAN announcement: {"pid"} to the LAN every interval, and the table of the
// answers that managed computers send back (workgroup -> computer name -> answer). The
// answers come as unauthenticated datagrams from anyone, so the table is bounded in
// entries (the oldest answer gives way to a new one) and in the length of what it keeps.
// Answers do not expire: an agent answers each service start once, never again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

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

    using Clock = std::chrono::steady_clock;

    // Copies under the lock, of the answers still current at now.
    void GetGroupHosts(const std::u16string& group, std::map<std::u16string, JsonValue>& hosts,
                       Clock::time_point now = Clock::now());
    void GetGroupNames(std::set<std::u16string>& names, Clock::time_point now = Clock::now());

    // Accepts one answer (the datagram's text) as coming from senderAddress at now; false
    // when it is refused. Public for the announcer's own tests.
    bool AcceptAnswer(const char16_t* text, uint32_t bytes, const char16_t* senderAddress,
                      Clock::time_point now = Clock::now());

    // The interval between announcements: 60 s, or HVK_ANNOUNCE_INTERVAL_MS when set.
    static uint32_t AnnounceIntervalMs();

private:
    // The answers in the order they were heard (workgroup, computer name), so that a full
    // table finds its oldest answer without a scan.
    using AgeIndex = std::multimap<Clock::time_point, std::pair<std::u16string, std::u16string>>;
    struct Answer {
        JsonValue doc;
        AgeIndex::iterator age;
    };
    void AnnounceLoop();
    // Under the lock: forgets the oldest answer of the table.
    void ForgetOldest();
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_stopEvent;
    COvAutoPtr<INetBroadCast> m_broadcast;
    uint32_t m_running = 1;
    bool m_stopSignalled = false;
    std::map<std::u16string, std::map<std::u16string, Answer>> m_answers;
    AgeIndex m_ages;
    size_t m_hostCount = 0;
};
