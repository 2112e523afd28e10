// The console's side of host and group management: login to the console service (with
// the service's key pinned on the first login and checked at every later one), the
// commands that change computers and groups, the network browser, and every read of
// computers and groups, answered from the cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "DataCache.h"
#include "IConsoleServicePins.h"
#include "IHVKLog.h"
#include "INetWire.h"
#include "IUINodeMgr.h"
#include "Json.h"

namespace console {

// Tells the facade when the server's connection drops.
class CNetCallBack : public INetHostStateCallBack {
public:
    void OnConnect(NETHOSTCONN conn) override;
    void OnDisconnect(NETHOSTCONN conn) override;
};

class CUINodeMgr : public IUINodeMgr, public IConsoleServicePins {
public:
    CUINodeMgr();
    ~CUINodeMgr() override;

    RESULT64 Init(IMsgCenterImp* centre) override;
    RESULT64 UnInit() override;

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
    RESULT64 SetHostAccount(const char16_t* hostId, const char16_t* user,
                            const char16_t* password) override;
    int32_t IsHostReady(const char16_t* hostId) override;
    RESULT64 FindClose(uint32_t handle) override;
    RESULT64 GetLocalNetGroups(INames** names) override;
    RESULT64 GetLocalNetHosts(const char16_t* workgroup, INames** names, uintptr_t window) override;
    RESULT64 Login(const char16_t* server, uint32_t port, const char16_t* user,
                   const char16_t* password) override;
    RESULT64 Logout() override;
    RESULT64 GetServerIP(char16_t* buffer, uint32_t size) override;
    RESULT64 GetServerName(char16_t* buffer, uint32_t size) override;
    int32_t IsConnected() override;
    RESULT64 ChangePassword(const char16_t* oldPassword, const char16_t* newPassword) override;
    RESULT64 GetCacheVersion(uint64_t* version) override;
    RESULT64 GetGroupHostRecords(uint32_t groupId, IHostRecords** records, int32_t* whole) override;

    RESULT64 GetLastLoginKey(SERVICEKEYINFO* info) override;
    RESULT64 ForgetServicePin(const char16_t* server, uint32_t port, int32_t* removed) override;

    // The connection that went away; another than the one of the current login (an
    // earlier connection whose close is reported late) changes nothing.
    void OnServerDisconnected(uint64_t connection);

    // The process-wide facade with one reference for the caller, made (with its
    // call-back) on the first call; null when it cannot be made.
    static CUINodeMgr* TakeInstance();

    // The process-wide facade (null when none) and its connection call-back.
    static CUINodeMgr* s_instance;
    static CNetCallBack* s_callBack;

private:
    // What a login learnt of the service's key before it sent anything.
    struct ServiceKeyCheck {
        bool reached = false;  // the key was read and compared
        std::string folder;    // the identity folder that holds the pins
        std::u16string name;   // the pin's server name
        uint16_t port = 0;
        std::string presented;
        std::string pinned;    // empty when there is no pin
    };

    // One paged enumeration of the server's LAN view.
    struct NetEnumeration {
        uint64_t position = 0;
        JsonValue reply;
    };

    static uint16_t ReadServerPort();
    RESULT64 ConnectServer(const char16_t* server, uint16_t port, NETHOSTID* peer,
                           uint64_t* connection);
    void DisconnectServer(uint64_t connection, RESULT64* rc);
    void WaitUsable(uint64_t connection);
    // Reads the key of the new connection and the pin of the service; a pin that differs
    // fails (the caller closes the connection).
    RESULT64 CheckServiceKey(const char16_t* server, uint16_t port, uint64_t connection,
                             ServiceKeyCheck& check);
    // After the login: pins a key met for the first time when the login succeeded, and
    // keeps what the login met for GetLastLoginKey.
    void FinishServiceKey(const ServiceKeyCheck& check, RESULT64 loginResult);
    void ReleaseTaken();
    void CloseAdapterMgr();
    RESULT64 OpenAdapterMgr();

    RESULT64 ListNetGroups(JsonValue& object);
    RESULT64 ListNetHosts(const char16_t* workgroup, JsonValue& object);
    RESULT64 OpenNetEnumeration(JsonValue&& reply, uint32_t* handle, RESULT64 noHandle);
    RESULT64 CopyNetGroups(uint32_t handle, uint64_t* count, char16_t* names);
    RESULT64 CopyNetHosts(uint32_t handle, uint64_t* count, _Host_Net_Info* entries);

    void RecordOpLog(JsonValue& record, uint32_t operate, RESULT64 result);
    RESULT64 SendCommand(uint32_t type, const JsonValue& request, uint32_t replyBytes,
                         uint32_t timeout, JsonValue& reply, bool& parsed);
    RESULT64 ChangeMember(const char16_t* hostId, uint32_t* groupId, bool add);

    IMsgCenterImp* m_centre = nullptr;
    COvAutoPtr<IHVKLog> m_log;
    INetAdapterMgr* m_adapterMgr = nullptr;
    std::map<uint32_t, NetEnumeration> m_netEnumerations;
    CDataCache* m_cache = nullptr;
    bool m_cacheRegistered = false;
    std::atomic<uint32_t> m_initialised{0};
    std::u16string m_serverIP;
    std::u16string m_serverName;
    std::atomic<uint8_t> m_connected{0};
    uint64_t m_serverConnection = 0;   // the connection of the current login (under m_lock)
    bool m_callBackRegistered = false;
    SERVICEKEYINFO m_lastKey{};        // under m_lock

    std::mutex m_lock;         // the enumeration table, the server's name and address, the last key
    std::mutex m_adapterLock;  // making the adapter manager once
};

// Checks an IP range of a rule group: the start above the end gives 0x3fb0077.
RESULT64 CheckIPRange(std::u16string_view start, std::u16string_view end);

}  // namespace console
