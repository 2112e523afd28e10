// The console's host and group management (module NodeMgr, export "GetNodeMgrImp" ->
// IUINodeMgr): login to the console service, computers, groups and their members, the
// console's cache of them, and the LAN workgroups and computers of the network browser.
//
// Texts are UTF-16, zero-terminated; a host id is a NETHOSTID text (40 units with the
// terminator). Every operation returns a RESULT64 (0 = success; callers compare only
// code & 0x3fff) unless its declaration says otherwise. Lists handed out (IHostHD,
// IGroupInfos, INames) carry one reference that the receiver releases.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IMsgCenter.h"
#include "OVObject.h"

// GetCacheVersion of a facade without a cache version.
constexpr RESULT64 NODE_E_VERSION_NOT_SERVED = 0x5a0003;
// GetGroupHostRecords of a facade without a cache of records.
constexpr RESULT64 NODE_E_RECORDS_NOT_SERVED = 0x5a0004;

// Bits of a group's type.
constexpr uint32_t GROUP_TYPE_DEFAULT = 0x1;   // the built-in group of every computer (id 0)
constexpr uint32_t GROUP_TYPE_STATIC = 0x2;    // members chosen one by one
constexpr uint32_t GROUP_TYPE_RULE_OS = 0x4;   // every computer of one OS code
constexpr uint32_t GROUP_TYPE_RULE_IP = 0x8;   // every computer within an IPv4 range

// Bits of the mask of IUINodeMgr::ModifyGroup: the fields that changed.
constexpr uint32_t GROUP_MODIFY_NAME = 0x1;
constexpr uint32_t GROUP_MODIFY_DESCRIBE = 0x2;
constexpr uint32_t GROUP_MODIFY_TYPE = 0x4;
constexpr uint32_t GROUP_MODIFY_IP_RANGE = 0x8;
constexpr uint32_t GROUP_MODIFY_OS_TYPE = 0x10;

// Bits of a computer's net state.
constexpr uint32_t HOST_STATE_NORMAL = 0x0;
constexpr uint32_t HOST_STATE_LOGON_FAILED = 0x1;   // the stored account failed its logon check
constexpr uint32_t HOST_STATE_NO_PROGRAM = 0x2;     // backup program missing or of another version
constexpr uint32_t HOST_STATE_NOT_CONNECTED = 0x4;  // no live connection to the server
// The service cannot read the stored account (its key is missing or another, or a form is
// damaged); shown with HOST_STATE_LOGON_FAILED.
constexpr uint32_t HOST_STATE_ACCOUNT_UNREADABLE = 0x8;

// The agent port of a computer whose record names none.
constexpr uint16_t HOST_DEFAULT_AGENT_PORT = 4698;

// The pseudo workgroup of every LAN computer (compared without regard to case).
constexpr const char16_t* NET_ALL_COMPUTERS = u"All Computers";

// One managed computer as the console's cache holds it.
struct _HOST_INFO_DATA {
    char16_t HOSTID[40];
    uint32_t OSVersion;          // OS code
    char16_t IP[18];
    char16_t ComputerName[127];
    uint16_t inputport;          // agent port, 4698 when the server gives 0
    uint32_t netstate;           // HOST_STATE_* bits
    uint32_t UserType;
    char16_t UserName[128];      // the computer's account, in clear as the server hands it out
    char16_t UserKey[128];
    char16_t NetMac[18];         // "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X"
    uint32_t KVReleaseVersion;
    char16_t KVVersion[18];
    char16_t KVHDID[40];         // hardware id of the backup program; the console leaves it empty
};
static_assert(sizeof(_HOST_INFO_DATA) == 1052, "_HOST_INFO_DATA is 1052 bytes");
static_assert(offsetof(_HOST_INFO_DATA, OSVersion) == 80, "_HOST_INFO_DATA layout");
static_assert(offsetof(_HOST_INFO_DATA, ComputerName) == 120, "_HOST_INFO_DATA layout");
static_assert(offsetof(_HOST_INFO_DATA, inputport) == 374, "_HOST_INFO_DATA layout");
static_assert(offsetof(_HOST_INFO_DATA, netstate) == 376, "_HOST_INFO_DATA layout");
static_assert(offsetof(_HOST_INFO_DATA, UserName) == 384, "_HOST_INFO_DATA layout");
static_assert(offsetof(_HOST_INFO_DATA, NetMac) == 896, "_HOST_INFO_DATA layout");
static_assert(offsetof(_HOST_INFO_DATA, KVReleaseVersion) == 932, "_HOST_INFO_DATA layout");
static_assert(offsetof(_HOST_INFO_DATA, KVHDID) == 972, "_HOST_INFO_DATA layout");

// One group.
struct _Group_Data {
    uint32_t id;                 // 0 is the default group
    uint32_t type;               // GROUP_TYPE_* bits; 12 = both rules
    uint32_t hostCount;          // members, filled by GetGroupInfo
    uint32_t normalCount;        // members whose net state is 0, filled likewise
    uint64_t CreateTime;         // FILETIME as the server gives it
    char16_t Name[128];
    char16_t Describe[512];
    uint32_t OSType;             // OS code an OS rule matches
    char16_t StartIP[18];        // IPv4 range of an IP rule, both ends included
    char16_t EndIP[18];
};
static_assert(sizeof(_Group_Data) == 1384, "_Group_Data is 1384 bytes");
static_assert(offsetof(_Group_Data, CreateTime) == 16, "_Group_Data layout");
static_assert(offsetof(_Group_Data, Name) == 24, "_Group_Data layout");
static_assert(offsetof(_Group_Data, Describe) == 280, "_Group_Data layout");
static_assert(offsetof(_Group_Data, OSType) == 1304, "_Group_Data layout");
static_assert(offsetof(_Group_Data, StartIP) == 1308, "_Group_Data layout");
static_assert(offsetof(_Group_Data, EndIP) == 1344, "_Group_Data layout");

// One processor entry of a computer's hardware.
struct _CPU_INFO_DATA {
    char16_t Name[128];
    uint32_t Count;
};
static_assert(sizeof(_CPU_INFO_DATA) == 260, "_CPU_INFO_DATA is 260 bytes");
static_assert(offsetof(_CPU_INFO_DATA, Count) == 256, "_CPU_INFO_DATA layout");

// One LAN computer of the network browser.
struct _Host_Net_Info {
    char16_t IP[18];
    char16_t Name[128];
    uint32_t KVReleaseVersion;   // 0 when unknown
    char16_t KVVersion[18];      // empty when unknown
};
static_assert(sizeof(_Host_Net_Info) == 332, "_Host_Net_Info is 332 bytes");
static_assert(offsetof(_Host_Net_Info, KVReleaseVersion) == 292, "_Host_Net_Info layout");
static_assert(offsetof(_Host_Net_Info, KVVersion) == 296, "_Host_Net_Info layout");

// A computer's hardware; the texts and entries stay valid while the object lives.
class IHostHD : public virtual IOVObject {
public:
    virtual const char16_t* GetMemorySize() = 0;
    virtual uint32_t GetCPUCount() = 0;
    virtual const _CPU_INFO_DATA* GetCPUs() = 0;  // null when the count is 0
};

// Group records (with their counts); valid while the object lives.
class IGroupInfos : public virtual IOVObject {
public:
    virtual uint32_t GetCount() = 0;
    virtual const _Group_Data* GetGroups() = 0;  // null when the count is 0
};

// A group's member records as the cache held them when they were asked for, in the group's
// member order. Each record stays valid and unchanged while the object lives: the cache puts
// a changed computer's record in a place of its own rather than writing over one handed out.
class IHostRecords : public virtual IOVObject {
public:
    virtual uint32_t GetCount() = 0;
    virtual const _HOST_INFO_DATA* GetRecord(uint32_t index) = 0;  // null for an index >= the count
};

// A list of names; a name stays valid while the object lives.
class INames : public virtual IOVObject {
public:
    virtual uint32_t GetCount() = 0;
    virtual const char16_t* GetName(uint32_t index) = 0;  // null for an index >= the count
};

// Handles of every enumeration below are non-zero 32-bit numbers, ended by FindClose.
// An enumeration ends with a code of kind KIND_NO_MORE (0x75); a paged one returns its
// last, short page with that code.
class IUINodeMgr : public IFuncNetImp {
public:
    // Init (message centre) and UnInit come from IFuncNetImp.

    // The console service's LAN view. count: in the entries the buffer holds, out the
    // entries written; names: count entries of 128 units.
    virtual RESULT64 FindFirstNetGroup(uint64_t* count, char16_t* names, uint32_t* handle) = 0;
    virtual RESULT64 FindNextNetGroup(uint32_t* handle, uint64_t* count, char16_t* names) = 0;
    virtual RESULT64 FindFirstNetHost(const char16_t* workgroup, uint64_t* count,
                                      _Host_Net_Info* entries, uint32_t* handle) = 0;
    virtual RESULT64 FindNextNetHost(uint32_t* handle, uint64_t* count, _Host_Net_Info* entries) = 0;

    // target: a computer name or IPv4 text, optionally ":port"; hostIdOut: 40 units.
    virtual RESULT64 AddHost(const char16_t* target, const char16_t* user,
                             const char16_t* password, char16_t* hostIdOut) = 0;
    virtual RESULT64 DeleteHost(NETHOSTID hostId) = 0;
    // In: type, name, description and rule fields; out: id, creation time, final name.
    virtual RESULT64 CreateGroup(_Group_Data* group) = 0;
    virtual RESULT64 AddGroupMember(const char16_t* hostId, uint32_t* groupId) = 0;
    virtual RESULT64 RemoveGroupMember(const char16_t* hostId, uint32_t* groupId) = 0;
    // *handle is 0 before the first call; one group id per call, ascending.
    virtual RESULT64 NextGroupId(uint32_t* handle, uint32_t* groupId) = 0;
    virtual RESULT64 GetGroupInfo(uint32_t groupId, _Group_Data* record) = 0;
    // group: the new values, its id names the group; mask: GROUP_MODIFY_* bits.
    virtual RESULT64 ModifyGroup(const _Group_Data* group, uint32_t mask) = 0;
    virtual RESULT64 DeleteGroup(uint32_t groupId) = 0;
    virtual RESULT64 GetHostGroups(const char16_t* hostId, IGroupInfos** groups) = 0;
    // hostIdOut: 40 units.
    virtual RESULT64 FindFirstGroupHost(uint32_t groupId, char16_t* hostIdOut, uint32_t* handle) = 0;
    virtual RESULT64 FindNextGroupHost(uint32_t handle, char16_t* hostIdOut) = 0;
    virtual RESULT64 GetHostInfo(const char16_t* hostId, _HOST_INFO_DATA* record) = 0;
    virtual RESULT64 GetHostHardware(const char16_t* hostId, IHostHD** hardware) = 0;
    virtual RESULT64 SetHostAccount(const char16_t* hostId, const char16_t* user,
                                    const char16_t* password) = 0;
    // 1 when the computer can take a task now, else 0.
    virtual int32_t IsHostReady(const char16_t* hostId) = 0;
    virtual RESULT64 FindClose(uint32_t handle) = 0;

    // This computer's own LAN view.
    virtual RESULT64 GetLocalNetGroups(INames** names) = 0;
    // workgroup: a workgroup or NET_ALL_COMPUTERS; window: the caller's native window id.
    virtual RESULT64 GetLocalNetHosts(const char16_t* workgroup, INames** names,
                                      uintptr_t window) = 0;

    // server: a computer name or IPv4 text; port is not used (the console's configuration
    // names it).
    virtual RESULT64 Login(const char16_t* server, uint32_t port, const char16_t* user,
                           const char16_t* password) = 0;
    virtual RESULT64 Logout() = 0;
    // size in UTF-16 units (at least 18 for the address).
    virtual RESULT64 GetServerIP(char16_t* buffer, uint32_t size) = 0;
    virtual RESULT64 GetServerName(char16_t* buffer, uint32_t size) = 0;
    // 1 while logged in and the connection holds, else 0.
    virtual int32_t IsConnected() = 0;
    virtual RESULT64 ChangePassword(const char16_t* oldPassword, const char16_t* newPassword) = 0;
    // A number that moves whenever the console's cache of groups, members and computers
    // changes (a list reads its rows again only when it moved). A facade that keeps none
    // answers NODE_E_VERSION_NOT_SERVED.
    virtual RESULT64 GetCacheVersion(uint64_t* version)
    {
        (void)version;
        return NODE_E_VERSION_NOT_SERVED;
    }
    // The records of every computer of the group in one call, shared with the cache rather
    // than copied: a list of thousands of computers reads them without a copy and a call of
    // its own per computer, and may keep them as long as it shows them. *whole: 0 when a
    // member's record could not be read (it is left out), else 1. A facade that keeps no
    // records answers NODE_E_RECORDS_NOT_SERVED (FindFirstGroupHost and GetHostInfo then
    // give the same).
    virtual RESULT64 GetGroupHostRecords(uint32_t groupId, IHostRecords** records, int32_t* whole)
    {
        (void)groupId;
        (void)records;
        (void)whole;
        return NODE_E_RECORDS_NOT_SERVED;
    }
};

// Export of NodeMgr: the process-wide console facade; the first call makes it (count 1,
// the caller's), later calls add a reference to the same object.
using GetNodeMgrImpProc = void* (*)();
