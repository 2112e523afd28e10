// The fixed records of host management: one managed computer, one group, one processor
// entry. Texts are UTF-16, zero-terminated within their width. The layouts are shared by
// the console cache and the server's store and keep their sizes exactly.
#pragma once

#include <cstddef>
#include <cstdint>

struct _HOST_INFO_DATA {
    char16_t HostId[40];          // "HOSTID"
    uint32_t OSVersion;           // "OSVersion" (OSVersionCode)
    char16_t IP[18];              // "IP"
    char16_t ComputerName[127];   // "ComputerName"
    uint16_t InputPort;           // "inputport" (4698 in the console when the server gives 0)
    uint32_t NetState;            // "netstate" (HostState bits)
    uint32_t UserType;            // "UserType"
    char16_t UserName[128];       // "UserName"
    char16_t UserKey[128];        // "UserKey"
    char16_t NetMac[18];          // "NetMac"
    uint32_t KVReleaseVersion;    // "KVReleaseVersion"
    char16_t KVVersion[18];       // "KVVersion"
    char16_t KVHDID[40];          // hardware id of the backup program
};
static_assert(offsetof(_HOST_INFO_DATA, OSVersion) == 80, "_HOST_INFO_DATA layout");
static_assert(offsetof(_HOST_INFO_DATA, InputPort) == 374, "_HOST_INFO_DATA layout");
static_assert(offsetof(_HOST_INFO_DATA, NetState) == 376, "_HOST_INFO_DATA layout");
static_assert(offsetof(_HOST_INFO_DATA, UserName) == 384, "_HOST_INFO_DATA layout");
static_assert(offsetof(_HOST_INFO_DATA, KVReleaseVersion) == 932, "_HOST_INFO_DATA layout");
static_assert(sizeof(_HOST_INFO_DATA) == 1052, "_HOST_INFO_DATA is 1052 bytes");

struct _Group_Data {
    uint32_t GroupId;             // "id"; 0 is the default group
    uint32_t Type;                // "type" (GroupType bits)
    uint32_t HostCount;           // filled by the console
    uint32_t NormalCount;         // filled by the console
    uint64_t CreateTime;          // "CreateTime" (FILETIME)
    char16_t Name[128];           // "name"
    char16_t Describe[512];       // "Describe"
    uint32_t OSType;              // "OSType" (type has 4)
    char16_t StartIP[18];         // "StartIP" (type has 8)
    char16_t EndIP[18];           // "EndIP"
};
static_assert(offsetof(_Group_Data, CreateTime) == 16, "_Group_Data layout");
static_assert(offsetof(_Group_Data, Name) == 24, "_Group_Data layout");
static_assert(offsetof(_Group_Data, OSType) == 1304, "_Group_Data layout");
static_assert(offsetof(_Group_Data, EndIP) == 1344, "_Group_Data layout");
static_assert(sizeof(_Group_Data) == 1384, "_Group_Data is 1384 bytes");

struct _CPU_INFO_DATA {
    char16_t Name[128];           // "Name"
    uint32_t Count;               // "Count"
};
static_assert(sizeof(_CPU_INFO_DATA) == 260, "_CPU_INFO_DATA is 260 bytes");
