// Host management, module 5: the message types that consoles, the server and the managed
// computers exchange, the shared value sets (host state, group types, change mask, OS
// codes) and the JSON keys. All three roles of NodeMgr (server, console, agent) speak
// through these constants. A message is a UTF-16 JSON object without terminator.
#pragma once

#include <cstdint>

#include "OsVersionCode.h"

// Module ids that host management talks to.
constexpr uint32_t NODE_MODULE_ID = 5;      // host management
constexpr uint32_t VERIFY_MODULE_ID = 10;   // share-account check
constexpr uint32_t LOCAL_NOTICE_MODULE = 255;  // notices to the other modules of one computer
constexpr uint32_t LOCAL_LOG_MODULE = 100;     // the computer's log service (its IP notice)
constexpr uint32_t BACKUP_PIPE_MODULE = 6;     // the backup program on the same computer

// Directions: C console, S server, M managed computer.
enum NodeMsgType : uint32_t {
    NODEMSG_LIST_NET_HOSTS = 1,        // C->S first step: "GroupName" -> "hostLen", "MsgIndex"
    NODEMSG_FETCH_NET_HOSTS = 2,       // C->S "MsgIndex" -> {"ErrorCode", "Hosts"}
    NODEMSG_LIST_NET_GROUPS = 3,       // C->S first step -> "groupLen", "MsgIndex"
    NODEMSG_FETCH_NET_GROUPS = 4,      // C->S "MsgIndex" -> {"ErrorCode", "Groups"}
    NODEMSG_UI_ADD_HOSTS = 5,          // C->S "ip", "port", "user", "password"
    NODEMSG_CLIENT_ADD_HOST = 7,       // S->M on the new connection (join)
    NODEMSG_CLIENT_ADD_HOSTS = 8,      // M->S registration on the join connection
    NODEMSG_CREATE_GROUP = 9,          // C->S
    NODEMSG_ADD_GROUP_MEMBER = 10,     // C->S
    NODEMSG_REMOVE_GROUP_MEMBER = 11,  // C->S
    NODEMSG_LIST_GROUPS = 12,          // C->S first step -> "groupLen", "MsgIndex"
    NODEMSG_FETCH_GROUPS = 13,         // C->S "MsgIndex" -> {"ErrorCode", "Groups"}
    NODEMSG_LIST_GROUP_HOSTS = 14,     // C->S "GroupId" first step -> "hostLen", "MsgIndex"
    NODEMSG_FETCH_GROUP_HOSTS = 15,    // C->S "MsgIndex" -> {"ErrorCode", "Hosts"}
    NODEMSG_QUERY_HOST_INFO = 16,      // C->S "HostId" -> host object
    NODEMSG_MODIFY_GROUP = 17,         // C->S
    NODEMSG_CHECK_AUTH = 18,           // M->S check-in
    NODEMSG_CONSOLE_LOGIN = 19,        // C->S "user", "password", "consoleId"
    NODEMSG_CHANGE_PASSWORD = 20,      // C->S "OldPassword", "NewPassword"
    NODEMSG_DELETE_HOST = 22,          // C->S "HostId"
    NODEMSG_CONSOLE_LOGOUT = 23,       // C->S post
    NODEMSG_HOST_STATE = 24,           // M->S post
    NODEMSG_DELETE_GROUP = 25,         // C->S "GroupId"
    NODEMSG_REMOVE_HOST = 26,          // S->M post to the peer named by the host id
    NODEMSG_HOST_CHANGED = 27,         // S->C post {"HostId"}
    NODEMSG_QUERY_HOST_HD = 28,        // C->S "HostId" -> "MemorySize", "CPUs" or "NewLen"
    NODEMSG_SET_HOST_ACCOUNT = 29,     // C->S "HostId", "UserName", "Password"
    NODEMSG_VERIFY_ACCOUNT = 30,       // S->M the type-29 request as received
    NODEMSG_HOST_HD_CHANGED = 31,      // S->C post {"HostId"}
    // C->S "GroupId" -> the members of type 14 in one packed reply (HostListPack.h); a
    // reply larger than the caller's buffer answers its size (KIND_BUFFER_TOO_SMALL).
    NODEMSG_LIST_GROUP_HOSTS_PACKED = 32,
    // C->S "GroupIds" (at most HOSTLISTS_MAX_GROUPS) -> the packed list of each of those
    // groups in one reply (HostListPack.h), sized as type 32's.
    NODEMSG_LIST_GROUPS_HOSTS_PACKED = 33,
};

// Notices posted to the own host id (other modules of one computer).
constexpr uint32_t NODE_NOTICE_NET_READY = 0x8001;   // module 255: the server is reachable
constexpr uint32_t NODE_NOTICE_SERVER_LOST = 0x8002; // module 255: the server is lost
constexpr uint32_t NODE_NOTICE_LOCAL_IP = 0x8003;    // module 100: the IP text (not JSON)

// Time-outs in seconds as the senders pass them.
constexpr uint32_t NODE_TIMEOUT_LIST = 300;
constexpr uint32_t NODE_TIMEOUT_DEFAULT = 60;
constexpr uint32_t NODE_TIMEOUT_ADD_HOSTS = 300;     // type 5
constexpr uint32_t NODE_TIMEOUT_JOIN = 60;           // type 7
constexpr uint32_t NODE_TIMEOUT_REGISTER = 100;      // type 8

// Net state of a computer ("netstate"): bits.
enum HostState : uint32_t {
    HOSTSTATE_READY = 0,
    HOSTSTATE_ACCOUNT_FAILED = 1,   // the stored account failed the computer's logon check
    HOSTSTATE_NO_BACKUP = 2,        // backup program missing or its major version is not 13
    HOSTSTATE_OFFLINE = 4,          // no open connection to the server (computed, never stored)
    // The stored account cannot be read: its key is missing or another, or a form is damaged
    // (computed for consoles, never stored; shown with HOSTSTATE_ACCOUNT_FAILED).
    HOSTSTATE_ACCOUNT_UNREADABLE = 8,
};
constexpr int32_t BACKUP_PROGRAM_MAJOR = 13;

// Group types ("type").
enum GroupType : uint32_t {
    GROUPTYPE_DEFAULT = 1,
    GROUPTYPE_STATIC = 2,
    GROUPTYPE_RULE_OS = 4,
    GROUPTYPE_RULE_IP = 8,
    GROUPTYPE_RULE_BOTH = 12,
};
constexpr uint32_t DEFAULT_GROUP_ID = 0;

// Change mask of NODEMSG_MODIFY_GROUP ("mask").
enum GroupModifyMask : uint32_t {
    GROUPMASK_NAME = 0x1,
    GROUPMASK_DESCRIBE = 0x2,
    GROUPMASK_TYPE = 0x4,
    GROUPMASK_IPRANGE = 0x8,
    GROUPMASK_OSTYPE = 0x10,
};

// OS code of host records and rule groups: OSVersionCode (OsVersionCode.h).

// Default ports ("servercfg.txt" [net] "PORT" and "ClientPort").
constexpr uint32_t NODE_DEFAULT_SERVER_PORT = 4700;
constexpr uint32_t NODE_DEFAULT_CLIENT_PORT = 4698;

// Peer-name prefixes (compared without regard to case).
#define NODE_CONSOLE_PEER_PREFIX u"{manager}"
#define NODE_SERVER_PEER_PREFIX u"{server}"
// The backup program's peer on the same computer.
#define NODE_BACKUP_PIPE_PEER u"ORVANE_HVK_PIPE_MSG"

// JSON keys. Keys are case-sensitive; each message keeps its own spelling.
namespace nodekey {
constexpr const char* ErrorCode = "ErrorCode";
constexpr const char* MsgIndex = "MsgIndex";
constexpr const char* HostLen = "hostLen";
constexpr const char* GroupLen = "groupLen";
constexpr const char* Hosts = "Hosts";
constexpr const char* Groups = "Groups";
constexpr const char* NewLen = "NewLen";
// host object (type 16, lists) and registration (type 8)
constexpr const char* HOSTID = "HOSTID";
constexpr const char* OSVersion = "OSVersion";
constexpr const char* IP = "IP";
constexpr const char* ComputerName = "ComputerName";
constexpr const char* NetState = "netstate";
constexpr const char* UserType = "UserType";
constexpr const char* UserName = "UserName";
constexpr const char* UserKey = "UserKey";
constexpr const char* NetMac = "NetMac";
constexpr const char* KVReleaseVersion = "KVReleaseVersion";
constexpr const char* KVVersion = "KVVersion";
constexpr const char* KVHDID = "KVHDID";
constexpr const char* InputPort = "inputport";
constexpr const char* Mac = "mac";            // type 8
constexpr const char* State = "state";        // type 8
constexpr const char* KVRV = "KVRV";          // type 8
constexpr const char* KVRv = "KVRv";          // type 18
constexpr const char* MemorySize = "MemorySize";
constexpr const char* CPUs = "CPUs";
constexpr const char* CpuName = "Name";       // elements of "CPUs" in type 28
constexpr const char* CpuCount = "Count";
// requests naming one computer
constexpr const char* HostId = "HostId";      // types 16, 22, 28, 29; notices 27, 31
constexpr const char* hostId = "hostId";      // types 18, 24
constexpr const char* GetIp = "GetIp";        // type 18
constexpr const char* Password = "Password";  // type 29
// add (types 5 and 7)
constexpr const char* ip = "ip";
constexpr const char* port = "port";
constexpr const char* user = "user";
constexpr const char* password = "password";
constexpr const char* serverID = "serverID";
constexpr const char* serverName = "serverName";
constexpr const char* serverPort = "serverPort";
constexpr const char* id = "id";
// login (types 19, 20)
constexpr const char* consoleId = "consoleId";
constexpr const char* ServerName = "ServerName";
constexpr const char* OldPassword = "OldPassword";
constexpr const char* NewPassword = "NewPassword";
// groups
constexpr const char* GroupName = "GroupName";  // type 1, announcement answers
constexpr const char* GroupId = "GroupId";
constexpr const char* name = "name";
constexpr const char* Name = "Name";            // reply of type 9
constexpr const char* type = "type";
constexpr const char* Describe = "Describe";
constexpr const char* describe = "describe";    // type 17 request
constexpr const char* OSType = "OSType";
constexpr const char* osType = "osType";        // type 17 request
constexpr const char* StartIP = "StartIP";
constexpr const char* EndIP = "EndIP";
constexpr const char* IpStart = "IpStart";      // type 17 request
constexpr const char* IpEnd = "IpEnd";          // type 17 request
constexpr const char* CreateTime = "CreateTime";
constexpr const char* ID = "ID";                // type 17 request
constexpr const char* mask = "mask";
// LAN announcement and answer
constexpr const char* pid = "pid";
}  // namespace nodekey

// The server's answer to a message type it has no handler for: an older service that does
// not serve a newer type answers this, and a console then uses the older type.
constexpr uint64_t NODE_E_TYPE_NOT_SERVED = 0xd70002;

// Refusals of the server's gate (kind 5, access denied), carried in "ErrorCode".
constexpr uint32_t KIND_NODE_ACCESS_DENIED = 0x5;
// A console request on a connection that holds no console login.
constexpr uint64_t NODE_E_NOT_LOGGED_IN = 0x3e80005;
// An agent message that names another computer than its sender, or a registration that
// arrives outside the connection of a running add.
constexpr uint64_t NODE_E_WRONG_SENDER = 0x3e90005;
