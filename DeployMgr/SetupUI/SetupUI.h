// The console role of DeployMgr (export "GetSetupUIImp"): IUIDeployMgr over three lists
// (client-information queries, uploads by edition code, installations) and two batches
// (SETUP, CANCEL_SETUP). The operations change the lists under one lock and return, or
// send one request and wait for its reply; the worker thread starts the queries and
// uploads on threads of their own and sends the batches; the progress the server pushes
// (SETUP_PROGRESS, module 102) is written into the installations by the receiver.
//
// Nothing holds the lock while it sends, reads or writes a file, or sleeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "BaseThread.h"
#include "Json.h"
#include "Locks.h"
#include "OVObject.h"
#include "interfaces/IFileOP.h"
#include "interfaces/IHVKLog.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IUIDeployMgr.h"

struct ClientInfoEntry;
struct UploadEntry;
struct SetupEntry;

// Init and UnInit.
constexpr RESULT64 SETUPUI_E_NO_CENTRE = 0x430002;
constexpr RESULT64 SETUPUI_E_NO_INIT_MODULE = 0x480004;
constexpr RESULT64 SETUPUI_E_NO_BUILDER = 0x4b0004;
constexpr RESULT64 SETUPUI_E_NO_LOG_PROXY = 0x500004;
constexpr RESULT64 SETUPUI_E_NO_LOCAL_FILES = 0x530004;
constexpr RESULT64 SETUPUI_E_NO_REMOTE_FILES = 0x560004;
constexpr RESULT64 SETUPUI_E_WORKER_START = 0x5a0404;       // the worker thread did not start
constexpr RESULT64 SETUPUI_E_WAIT_UNINIT = 0x9a0001;        // UnInit's wait ran out
constexpr RESULT64 SETUPUI_E_UNINIT_NO_INIT_MODULE = 0x9d0004;
constexpr RESULT64 SETUPUI_E_UNINIT_NO_BUILDER = 0xa00004;
// The receiving end.
constexpr RESULT64 SETUPUI_E_WRONG_MODULE = 0xb00002;
constexpr RESULT64 SETUPUI_E_WRONG_TYPE = 0xb70002;
// Operations.
constexpr RESULT64 SETUPUI_E_GET_OPTION_INIT = 0xc40006;
constexpr RESULT64 SETUPUI_E_SET_OPTION_INIT = 0xdd0006;
constexpr RESULT64 SETUPUI_E_ADD_CLIENT_INIT = 0xed0006;
constexpr RESULT64 SETUPUI_E_ADD_CLIENT_IP = 0xee0002;       // null or longer than 127
constexpr RESULT64 SETUPUI_E_ADD_CLIENT_USER = 0xef0002;
constexpr RESULT64 SETUPUI_E_ADD_CLIENT_PASSWORD = 0xf00002;
constexpr RESULT64 SETUPUI_E_CLIENT_BUSY = 0x1030400;
constexpr RESULT64 SETUPUI_E_CLIENT_INFOS_INIT = 0x1110006;
constexpr RESULT64 SETUPUI_E_CLIENT_INFO_INIT = 0x12d0006;
constexpr RESULT64 SETUPUI_E_CLIENT_INFO_NONE = 0x1310300;
constexpr RESULT64 SETUPUI_E_REMOVE_CLIENT_INIT = 0x13f0006;
constexpr RESULT64 SETUPUI_E_REMOVE_CLIENT_NULL = 0x1400002;
constexpr RESULT64 SETUPUI_E_REMOVE_CLIENT_NONE = 0x1440300;
constexpr RESULT64 SETUPUI_E_WAIT_REMOVE_CLIENT = 0x1450001;
constexpr RESULT64 SETUPUI_E_REMOVE_CLIENTS_INIT = 0x1600006;
constexpr RESULT64 SETUPUI_E_WAIT_REMOVE_CLIENTS = 0x1610001;
constexpr RESULT64 SETUPUI_E_UPLOAD_INIT = 0x1900006;
constexpr RESULT64 SETUPUI_E_UPLOAD_NO_LOCAL_FILES = 0x1910006;
constexpr RESULT64 SETUPUI_E_UPLOAD_NO_REMOTE_FILES = 0x1920006;
constexpr RESULT64 SETUPUI_E_UPLOAD_NULL_PATH = 0x1940403;
constexpr RESULT64 SETUPUI_E_UPLOAD_NO_FILE_NAME = 0x1960403;  // also: longer than 259
constexpr RESULT64 SETUPUI_E_UPLOAD_EDITION = 0x1970402;
constexpr RESULT64 SETUPUI_E_UPLOAD_VERSION = 0x1980002;       // null or longer than 63
constexpr RESULT64 SETUPUI_E_UPLOAD_BUSY = 0x1b20400;
constexpr RESULT64 SETUPUI_E_PACKAGE_TOO_LARGE = 0x5f40425;  // past DEPLOY_MAX_PACKAGE_BYTES
constexpr RESULT64 SETUPUI_E_PACKAGES_INIT = 0x1c10006;
constexpr RESULT64 SETUPUI_E_PACKAGES_VERSION = 0x1c20002;     // null version text
constexpr RESULT64 SETUPUI_E_PACKAGES_NO_ITEMS = 0x1cf0002;
constexpr RESULT64 SETUPUI_E_PACKAGE_INIT = 0x1dc0006;
constexpr RESULT64 SETUPUI_E_PACKAGE_EDITION = 0x1dd0002;
constexpr RESULT64 SETUPUI_E_UPLOAD_LIST_INIT = 0x1f70006;
constexpr RESULT64 SETUPUI_E_UPLOAD_LIST_NO_ITEMS = 0x2180002;
constexpr RESULT64 SETUPUI_E_UPLOAD_PROGRESS_INIT = 0x2450006;
constexpr RESULT64 SETUPUI_E_UPLOAD_PROGRESS_EDITION = 0x2460002;
constexpr RESULT64 SETUPUI_E_CANCEL_UPLOAD_INIT = 0x2700006;
constexpr RESULT64 SETUPUI_E_CANCEL_UPLOAD_EDITION = 0x2710002;
constexpr RESULT64 SETUPUI_E_WAIT_CANCEL_UPLOAD = 0x2720001;
constexpr RESULT64 SETUPUI_E_ADD_SETUP_INIT = 0x28e0006;
constexpr RESULT64 SETUPUI_E_ADD_SETUP_IP = 0x28f0002;        // null or longer than 127
constexpr RESULT64 SETUPUI_E_ADD_SETUP_USER = 0x2900002;
constexpr RESULT64 SETUPUI_E_ADD_SETUP_PASSWORD = 0x2910002;
constexpr RESULT64 SETUPUI_E_SETUP_EXISTS = 0x2940064;
constexpr RESULT64 SETUPUI_E_SETUP_EDITION = 0x29e0402;        // the new entry's err
constexpr RESULT64 SETUPUI_E_SETUP_LIST_INIT = 0x2c20006;
constexpr RESULT64 SETUPUI_E_SETUP_LIST_NO_ITEMS = 0x2db0002;
constexpr RESULT64 SETUPUI_E_SETUP_PROGRESS_INIT = 0x3190006;
constexpr RESULT64 SETUPUI_E_SETUP_PROGRESS_NULL = 0x31a0002;
constexpr RESULT64 SETUPUI_E_SETUP_PROGRESS_NONE = 0x31e0300;
constexpr RESULT64 SETUPUI_E_CANCEL_SETUP_INIT = 0x32e0006;
constexpr RESULT64 SETUPUI_E_CANCEL_SETUP_NULL = 0x32f0002;
constexpr RESULT64 SETUPUI_E_WAIT_CANCEL_SETUP = 0x3300001;
constexpr RESULT64 SETUPUI_E_CANCEL_SETUPS_INIT = 0x3500006;
constexpr RESULT64 SETUPUI_E_WAIT_CANCEL_SETUPS = 0x3510001;
// Worker, queries, uploads, receiver and batches.
constexpr RESULT64 SETUPUI_E_QUERY_THREAD = 0x3d10404;
constexpr RESULT64 SETUPUI_E_UPLOAD_THREAD = 0x3ed0404;
constexpr RESULT64 SETUPUI_E_QUERY_OS_VERSION = 0x42a0002;
constexpr RESULT64 SETUPUI_E_QUERY_OS_NAME = 0x42b0002;        // also: longer than 127
constexpr RESULT64 SETUPUI_E_QUERY_OS_LANGUAGE = 0x42c0002;
constexpr RESULT64 SETUPUI_E_QUERY_VERSION_NAME = 0x42d0002;   // also: longer than 127
constexpr RESULT64 SETUPUI_E_QUERY_REMOVED = 0x4360401;
constexpr RESULT64 SETUPUI_E_PACKAGE_NOT_OPENED = 0x45a000a;
constexpr RESULT64 SETUPUI_E_NO_FILE_HANDLE = 0x4650002;
constexpr RESULT64 SETUPUI_E_EMPTY_PACKAGE = 0x46a000d;
constexpr RESULT64 SETUPUI_E_UPLOAD_CANCELLED = 0x4730401;
constexpr RESULT64 SETUPUI_E_SHORT_WRITE = 0x47c000c;
constexpr RESULT64 SETUPUI_E_UPLOAD_REMOVED = 0x4920401;
constexpr RESULT64 SETUPUI_E_PROGRESS_ARGS = 0x4ad0002;
constexpr RESULT64 SETUPUI_E_PROGRESS_NOT_ARRAY = 0x4b00002;
constexpr RESULT64 SETUPUI_E_PROGRESS_UNKNOWN = 0x4c90300;
constexpr RESULT64 SETUPUI_E_CANCEL_NOT_SENT = 0x5460401;

// Time-outs of the requests, in seconds.
constexpr uint32_t kSetupRequestTimeoutSeconds = 30;
constexpr uint32_t kClientInfoTimeoutSeconds = 120;
// Queries and uploads the worker runs at once; the bytes of one upload chunk.
constexpr int kMaxClientInfoQueries = 10;
constexpr uint32_t kUploadChunkBytes = 10240;

class CSetupUI : public IUIDeployMgr, public IFuncLocalImp, public CBaseThread {
public:
    CSetupUI();
    ~CSetupUI() override;

    RESULT64 Init(IMsgCenterImp* centre) override;
    RESULT64 UnInit() override;

    RESULT64 GetSetupOption(IJson** reply) override;
    RESULT64 SetSetupOption(IJson* request) override;
    RESULT64 AddClient(const char16_t* clientIP, const char16_t* userName, const char16_t* password) override;
    RESULT64 GetClientInfos(IItems<GetClientInfoProgress>** items) override;
    RESULT64 GetClientInfo(const char16_t* clientIP, GetClientInfoProgress* record) override;
    RESULT64 RemoveClients(const char16_t* const* clientIPs, uint32_t count) override;
    RESULT64 RemoveClient(const char16_t* clientIP) override;
    RESULT64 StartUpload(const char16_t* packagePath, int32_t editionCode, const char16_t* versionText) override;
    RESULT64 GetUploadedPackages(const char16_t* versionText, IJson** reply) override;
    RESULT64 GetUploadedPackage(int32_t editionCode, IJson** reply) override;
    RESULT64 GetUploadList(IItems<UploadProgress>** items) override;
    RESULT64 GetUploadProgress(int32_t editionCode, UploadProgress* record) override;
    RESULT64 CancelUpload(int32_t editionCode) override;
    RESULT64 AddSetup(const char16_t* clientIP, const char16_t* userName, const char16_t* password,
                      int32_t editionCode) override;
    RESULT64 GetSetupList(IItems<SetupProgress>** items) override;
    RESULT64 GetSetupProgress(const char16_t* clientIP, SetupProgress* record) override;
    RESULT64 CancelSetups(const char16_t* const* clientIPs, uint32_t count) override;
    RESULT64 CancelSetup(const char16_t* clientIP) override;

    // The receiving end: module 102, SETUP_PROGRESS only.
    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json, uint32_t jsonBytes,
                    char16_t* reply, uint32_t* replyBytes) override;

    // The bodies of the entry threads.
    void QueryClientInfo(ClientInfoEntry* entry);
    void UploadPackage(UploadEntry* entry);

    // The sender of this end: module 102, the default peer (the console's service).
    RESULT64 SendRequest(uint32_t type, const JsonValue& request, JsonValue& reply, uint32_t timeoutSeconds);

protected:
    // The worker: a tick every 50 ms until stopped.
    uint32_t Run() override;
    void Tick();
    void ScheduleClientInfos();
    void ScheduleUploads();
    void FlushSetupQueue();
    // Starts the worker; non-zero when it did not start.
    virtual int StartWorker();

    // Appends the entry's item to the SETUP (8) or CANCEL_SETUP (11) batch; lock held.
    void QueueSetupItem(uint32_t subCommand, const SetupEntry& entry);
    // Removes the computer's item from the SETUP batch not sent yet; false when none is
    // there (lock held).
    bool TakeBackUnsentSetup(const std::u16string& clientIP);
    // The progress receiver (SETUP_PROGRESS).
    RESULT64 ApplyProgress(const char16_t* json, uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes);
    // One pushed item moves its entry on (lock held).
    void ApplyProgressItem(const JsonValue& item, SetupEntry& entry);
    // The items pushed for a computer the list being asked for will bring (lock held): those
    // newer than the listed record move it on; they are let go when no list is being asked for.
    void ApplyHeldProgress(SetupEntry& entry);
    void EndListRequest();

    // Lookups, lock held: the first entry of exactly that ClientIP / that code, or null.
    ClientInfoEntry* FindClientInfo(const std::u16string& clientIP);
    SetupEntry* FindSetup(const std::u16string& clientIP);
    // Deletes the released setup entries (SetupEntries.h), of one computer or of all (null).
    void DropReleasedSetups(const std::u16string* clientIP);
    UploadEntry* FindUpload(int32_t editionCode);
    UploadEntry* FindOrAddUpload(int32_t editionCode);

    // Polls every 100 ms, under the lock, until gone() holds or the wait bound passes; then
    // 0, or timeoutCode (logged).
    RESULT64 WaitUntil(const std::function<bool()>& gone, RESULT64 timeoutCode);
    // The marking half of RemoveClients (lock taken inside) and its wait.
    RESULT64 RemoveClientList(const std::vector<std::u16string>& clients, RESULT64 timeoutCode);
    RESULT64 CancelSetupList(const std::vector<std::u16string>& clients, RESULT64 timeoutCode);
    // A request whose reply document goes to the caller (options, packages).
    RESULT64 SendForReply(uint32_t type, const JsonValue& request, IJson** reply);
    // Unregisters the handler (when registered) and lets go of the centre and, unless
    // keepServices, of the log proxy and the file services.
    RESULT64 ReleaseBindings(bool keepServices = false);
    // Deletes every entry and empties the batches (the worker has stopped).
    void ClearLists();
    bool Initialised() const { return m_initialised.load() != 0; }
    uint32_t WaitBoundMs() const { return m_waitBoundMs; }

    std::atomic<int32_t> m_initialised{0};
    COvAutoPtr<IMsgCenterImp> m_centre;
    COvAutoPtr<IHVKLog> m_log;
    COvAutoPtr<IFileOP> m_localFiles;
    COvAutoPtr<IFileOP> m_remoteFiles;
    CCriticalSection m_lock;
    std::list<std::unique_ptr<ClientInfoEntry>> m_clientInfos;  // order of creation
    std::map<int32_t, std::unique_ptr<UploadEntry>> m_uploads;  // by edition code
    std::list<std::unique_ptr<SetupEntry>> m_setups;            // order of creation
    // GET_SETUP_LIST requests on their way, and the items pushed meanwhile for computers
    // that had no entry yet: an installation that ends between the service's list and its
    // arrival here is pushed before the list is stored, and its end would be lost.
    int m_listsAsked = 0;
    std::vector<JsonValue> m_heldProgress;
    JsonValue m_setupBatch = JsonValue::array();
    JsonValue m_cancelBatch = JsonValue::array();
    // The version text of the last upload started; GET_UPLOAD_LIST names it.
    std::u16string m_uploadVersion;
    bool m_registered = false;
    uint32_t m_waitBoundMs = kDeployWaitDefaultMs;
};

// A text argument that goes into a record field of units units: false when it is null or
// does not fit (the scan stops at the field's size).
bool ArgumentText(const char16_t* text, size_t units, std::u16string& out);

// Edition codes of the packages.
constexpr bool IsEditionCode(int32_t code) { return code >= 1 && code <= 3; }
