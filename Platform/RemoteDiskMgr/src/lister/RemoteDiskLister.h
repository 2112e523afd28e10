// The agent's part of the remote disk module (module 103 in hvk-agent): answers its own
// server with this computer's disks, partitions and folder listings. Read-only: it opens
// folders for listing and reads the system's descriptions of its disks, nothing else.
//
// Only the connection of its server is served: the "{server}" peer that is this agent's
// default peer, reached from the [Server] ip of "ServerInfo.ini". Only requests for this
// computer's own "HostId" are answered.
//
// RefreshDisks reads the disks and the mount table afresh; the other disk calls answer from
// what the last refresh read (the first of them reads it when nothing was read yet).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DiskScan.h"
#include "FolderListings.h"
#include "Json.h"
#include "MountTable.h"
#include "OVObject.h"
#include "interfaces/IMsgCenter.h"

namespace remotedisk {

struct ListerSettings {
    // Where sysfs, udev's records and the mount table are read ("" is "/").
    std::string root;
    // A listing nobody reads for this long is closed.
    std::chrono::milliseconds idle{std::chrono::minutes(10)};

    // HVK_REMOTEDISK_ROOT and HVK_REMOTEDISK_IDLE_MS (milliseconds) over the defaults.
    static ListerSettings FromEnvironment();
};

class CRemoteDiskLister : public IFuncLocalImp {
public:
    static constexpr uint32_t kDefaultFindNum = 100;
    static constexpr uint32_t kMaxFindNum = 1000;

    // centre: a reference is added (not null).
    CRemoteDiskLister(IMsgCenterImp* centre, const ListerSettings& settings);
    ~CRemoteDiskLister() override;

    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json, uint32_t jsonBytes,
                    char16_t* reply, uint32_t* replyBytes) override;

    size_t OpenListings() { return m_listings.OpenCount(); }

private:
    bool FromOwnServer(uint64_t connection);
    bool ForThisComputer(const JsonValue& request);
    RESULT64 Serve(uint32_t type, const JsonValue& request, char16_t* reply, uint32_t* replyBytes);

    RESULT64 FindFirst(const JsonValue& request, char16_t* reply, uint32_t* replyBytes);
    RESULT64 FindNext(const JsonValue& request, char16_t* reply, uint32_t* replyBytes);
    RESULT64 FindClose(const JsonValue& request, char16_t* reply, uint32_t* replyBytes);
    RESULT64 DiskCall(uint32_t type, const JsonValue& request, char16_t* reply, uint32_t* replyBytes);
    // A page of the listing as its reply; true when it fitted.
    RESULT64 SendPage(uint32_t handle, uint32_t count, JsonValue doc, char16_t* reply, uint32_t* replyBytes);

    struct DiskSnapshot {
        std::vector<DiskInfo> disks;
        MountTable mounts;
    };
    std::shared_ptr<const DiskSnapshot> Disks(bool refresh);

    IMsgCenterImp* m_centre;
    SystemPaths m_paths;
    std::mutex m_disksLock;
    std::shared_ptr<const DiskSnapshot> m_disks;
    CFolderListings m_listings;
};

}  // namespace remotedisk
