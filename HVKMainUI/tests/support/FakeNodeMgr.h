// The host manager the console's window tests put in place of the plug-in: groups, computers,
// members, hardware and accounts, the service's LAN view and this computer's own; listings
// that can be held half-way or cut short, handles counted, every call that changes or lists
// something recorded.
#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "interfaces/IUINodeMgr.h"

namespace uifakes {

// Records as the facade hands them out (everything else zero).
_Group_Data Group(uint32_t id, uint32_t type, const QString& name, uint32_t normal = 0, uint32_t hosts = 0);
_HOST_INFO_DATA Host(const QString& id, const QString& name, const QString& ip, uint32_t netstate = 0);
_Host_Net_Info NetHost(const QString& name, const QString& ip);

class FakeNodeMgr : public IUINodeMgr {
public:
    // Everything below is read and written under lock by the fake; tests set it before the
    // window runs, or through With().
    std::mutex lock;

    // Groups by id (NextGroupId gives them in ascending order). A group with an entry in
    // members has its counts worked out from them (normal: members whose computer's
    // netstate is 0); any other keeps the counts of its record.
    std::map<uint32_t, _Group_Data> groups;
    std::set<uint32_t> unreadableGroups;  // GetGroupInfo fails for these
    // CreateGroup writes nextGroupId (and counts it up) unless createResult fails it.
    uint32_t nextGroupId = 10;
    RESULT64 createResult = 0;
    RESULT64 modifyResult = 0;
    std::vector<_Group_Data> created;
    std::vector<std::pair<_Group_Data, uint32_t>> modified;

    QMap<QString, _HOST_INFO_DATA> hosts;
    // Members of each group in order (the default group's included).
    std::map<uint32_t, QStringList> members;
    QSet<QString> unreadableHosts;  // GetHostInfo fails for these
    // A group whose listing fails after this many ids (not with KIND_NO_MORE); the entry is
    // used up by the listing it fails.
    std::map<uint32_t, int> failingListings;
    // Hardware per computer: memory text and processors (name, count).
    QMap<QString, std::pair<QString, std::vector<std::pair<QString, uint32_t>>>> hardware;
    // Results of the operations by computer id, or by the target text of AddHost.
    QMap<QString, RESULT64> failures;
    RESULT64 addResultDefault = 0;
    int nextHostNumber = 100;

    // The service's LAN view: workgroups in order, computers per workgroup. A workgroup
    // named in failingWorkgroups fails its first call (not with KIND_NO_MORE).
    QStringList netGroups;
    std::map<QString, std::vector<_Host_Net_Info>> netHosts;
    std::set<QString> failingWorkgroups;
    RESULT64 firstNetGroupResult = 0;  // a failure of FindFirstNetGroup (no handle then)
    // This computer's own view; NET_ALL_COMPUTERS lists "All Computers".
    QStringList localGroups;
    std::map<QString, QStringList> localHosts;

    // The console administrator's password change is recorded and answered with this.
    RESULT64 changePasswordResult = 0;

    // GetGroupHostRecords only when servesRecords is set (else the facade's "not served"):
    // copies of the members' records in order, unreadable ones left out; a failing listing
    // fails it.
    bool servesRecords = false;

    // A cache version (GetCacheVersion) only when keepsVersion is set; With() moves it.
    bool keepsVersion = false;
    uint64_t cacheVersion = 1;

    void With(const std::function<void(FakeNodeMgr&)>& change);
    std::vector<std::string> Calls();
    void ClearCalls();

    // While held, every listing (LAN, local, a group's computers) waits in its first call
    // and AddHost waits, each after counting itself, until ReleaseListings.
    void HoldListings();
    void ReleaseListings();
    bool WaitEntered(int ms);  // until a listing counted itself
    // Until the call (as Calls() names it) has been made, on any thread.
    bool WaitForCall(const std::string& call, int ms);
    std::atomic<int> listingsEntered{0};
    std::atomic<int> addsEntered{0};

    // The work the facade did, as the console's cache would: one for each call, and one for
    // each member entry a call walked or handed out (a computer's groups are found by walking
    // every group's members).
    std::atomic<long long> work{0};

    // Handles: every one handed out, every FindClose, the ones still open.
    int OpenHandles();
    std::atomic<int> handlesMade{0};
    std::atomic<int> closes{0};
    std::atomic<uintptr_t> lastWindow{0};  // of GetLocalNetHosts

    RESULT64 Init(IMsgCenterImp*) override { return 0; }
    RESULT64 UnInit() override { return 0; }
    RESULT64 FindFirstNetGroup(uint64_t* count, char16_t* names, uint32_t* handle) override;
    RESULT64 FindNextNetGroup(uint32_t* handle, uint64_t* count, char16_t* names) override;
    RESULT64 FindFirstNetHost(const char16_t* workgroup, uint64_t* count, _Host_Net_Info* entries,
                              uint32_t* handle) override;
    RESULT64 FindNextNetHost(uint32_t* handle, uint64_t* count, _Host_Net_Info* entries) override;
    RESULT64 AddHost(const char16_t* target, const char16_t* user, const char16_t* password,
                     char16_t* hostIdOut) override;
    RESULT64 DeleteHost(NETHOSTID hostId) override;
    RESULT64 CreateGroup(_Group_Data* group) override;
    RESULT64 AddGroupMember(const char16_t* hostId, uint32_t* groupId) override;
    RESULT64 RemoveGroupMember(const char16_t* hostId, uint32_t* groupId) override;
    RESULT64 NextGroupId(uint32_t* handle, uint32_t* groupId) override;
    RESULT64 GetGroupInfo(uint32_t groupId, _Group_Data* record) override;
    RESULT64 ModifyGroup(const _Group_Data* group, uint32_t mask) override;
    RESULT64 DeleteGroup(uint32_t groupId) override;
    RESULT64 GetHostGroups(const char16_t* hostId, IGroupInfos** groups) override;
    RESULT64 FindFirstGroupHost(uint32_t groupId, char16_t* hostIdOut, uint32_t* handle) override;
    RESULT64 FindNextGroupHost(uint32_t handle, char16_t* hostIdOut) override;
    RESULT64 GetHostInfo(const char16_t* hostId, _HOST_INFO_DATA* record) override;
    RESULT64 GetHostHardware(const char16_t* hostId, IHostHD** hardware) override;
    RESULT64 SetHostAccount(const char16_t* hostId, const char16_t* user, const char16_t* password) override;
    int32_t IsHostReady(const char16_t*) override { return 1; }
    RESULT64 FindClose(uint32_t handle) override;
    RESULT64 GetLocalNetGroups(INames** names) override;
    RESULT64 GetLocalNetHosts(const char16_t* workgroup, INames** names, uintptr_t window) override;
    RESULT64 Login(const char16_t*, uint32_t, const char16_t*, const char16_t*) override { return Unused(); }
    RESULT64 Logout() override { return 0; }
    RESULT64 GetServerIP(char16_t*, uint32_t) override { return Unused(); }
    RESULT64 GetServerName(char16_t*, uint32_t) override { return Unused(); }
    int32_t IsConnected() override { return 1; }
    RESULT64 ChangePassword(const char16_t* oldPassword, const char16_t* newPassword) override;
    RESULT64 GetCacheVersion(uint64_t* version) override;
    RESULT64 GetGroupHostRecords(uint32_t groupId, IHostRecords** records, int32_t* whole) override;

    static RESULT64 Unused() { return MakeResult(0x7f0, KIND_FAILED); }
    static constexpr RESULT64 kFailed = MakeResult(0x7f1, KIND_FAILED);
    static constexpr RESULT64 kNoMore = MakeResult(0x7f2, KIND_NO_MORE);

private:
    struct Listing {
        std::vector<_Host_Net_Info> hosts;
        QStringList names;  // workgroups or computer ids
        int position = 0;
        int failAt = -1;
    };

    // Counts the call in entered and waits while listings are held; lock is held.
    void GateLocked(std::unique_lock<std::mutex>& guard, std::atomic<int>& entered);
    uint32_t OpenLocked(Listing listing);
    void RecordLocked(const std::string& call);
    RESULT64 FailureLocked(const QString& key);

    std::condition_variable m_changed;
    bool m_hold = false;
    uint32_t m_nextHandle = 0x100;
    std::map<uint32_t, Listing> m_open;
    std::vector<std::string> m_calls;
};

}  // namespace uifakes
