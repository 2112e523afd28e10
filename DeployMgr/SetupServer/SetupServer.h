// The server role of DeployMgr (export "GetSetupServerImp"): the handler of module 102 in
// the console service. It keeps the remote-installation tasks of all consoles in memory,
// works on at most one computer at a time on an installation thread, pushes every change
// of a task to the logged-in consoles as SETUP_PROGRESS, stores uploaded client packages
// in its setup folder and closes half-finished uploads when a console goes away.
//
// Only connections that hold the console login mark (NodeMgr's "CheckConsoleLogin") are
// served; any other gets DEPLOY_E_NOT_LOGGED_IN and nothing changes.
//
// One critical section guards the task list with every task record, the open uploads,
// the pending progress and the console connections.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BaseThread.h"
#include "ProgressPusher.h"
#include "Json.h"
#include "Locks.h"
#include "OVObject.h"
#include "SetupClock.h"
#include "interfaces/IFileOP.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IMsgCenterTrust.h"
#include "interfaces/INetWire.h"
#include "interfaces/IPushInstall.h"
#include "interfaces/IUIDeployMgr.h"

class CSetupDatabase;
class CSetupTask;
class CNetHostStateCB;
struct ConnectCodes;

// Init.
constexpr RESULT64 SETUPSVR_E_NO_CENTRE = 0x400002;
constexpr RESULT64 SETUPSVR_E_NO_DATABASE_OBJECT = 0x460004;
constexpr RESULT64 SETUPSVR_E_NO_NETWIRE = 0x490014;
constexpr RESULT64 SETUPSVR_E_NO_ADDRESS = 0x600001;
constexpr RESULT64 SETUPSVR_E_NO_DISKIO = 0x630004;
constexpr RESULT64 SETUPSVR_E_NO_PUSHINSTALL = 0x660014;
constexpr RESULT64 SETUPSVR_E_PROGRAM_PATH = 0x6e0001;
constexpr RESULT64 SETUPSVR_E_PROGRAM_FOLDER = 0x700001;     // the program's path holds no '/'
constexpr RESULT64 SETUPSVR_E_SCHEDULER_START = 0x710404;    // the scheduler thread did not start
// Dispatcher.
constexpr RESULT64 SETUPSVR_E_WRONG_MODULE = 0xa80002;
constexpr RESULT64 SETUPSVR_E_NO_REPLY_BUFFER = 0xab002d;
constexpr RESULT64 SETUPSVR_E_NOT_LOGGED_IN = 0xad0005;      // the connection holds no console login
constexpr RESULT64 SETUPSVR_E_UNKNOWN_TYPE = 0xd30002;
// Scheduler and progress.
constexpr RESULT64 SETUPSVR_E_NO_RESULT_IN_TIME = 0x1220423;
constexpr RESULT64 SETUPSVR_E_THREAD_START = 0x13f0404;
constexpr RESULT64 SETUPSVR_E_PROGRESS_NOT_ARRAY = 0x4df0002;
// Package store.
constexpr RESULT64 SETUPSVR_E_BEGIN_ARGS = 0x1f70002;
constexpr RESULT64 SETUPSVR_E_BEGIN_KVVERSION = 0x1fe0002;
constexpr RESULT64 SETUPSVR_E_BEGIN_VERSION = 0x1ff0002;     // also: longer than the record's field
constexpr RESULT64 SETUPSVR_E_BEGIN_FILENAME = 0x2000002;    // also: no plain name, or too long
constexpr RESULT64 SETUPSVR_E_UPLOAD_OPEN = 0x2050064;
constexpr RESULT64 SETUPSVR_E_PART_FILE = 0x210000a;
constexpr RESULT64 SETUPSVR_E_END_ARGS = 0x2210002;
constexpr RESULT64 SETUPSVR_E_END_NO_DATABASE = 0x2220006;
constexpr RESULT64 SETUPSVR_E_END_NO_FOLDER = 0x2230006;
constexpr RESULT64 SETUPSVR_E_END_KVVERSION = 0x22b0002;
constexpr RESULT64 SETUPSVR_E_END_VERSION = 0x22c0002;       // also: longer than the record's field
constexpr RESULT64 SETUPSVR_E_END_FILENAME = 0x22d0002;      // also: no plain name, or too long
constexpr RESULT64 SETUPSVR_E_END_FINISH = 0x22e0002;
constexpr RESULT64 SETUPSVR_E_END_NOT_OPEN = 0x2350300;
constexpr RESULT64 SETUPSVR_E_END_NOT_OWNER = 0x2360005;     // another console began the upload
constexpr RESULT64 SETUPSVR_E_STAGING_FULL = 0x2060425;      // FIO_STAGING_MAX_ENTRIES in the staging folder
constexpr RESULT64 SETUPSVR_E_PACKAGE_TOO_LARGE = 0x5f30425;  // past DEPLOY_MAX_PACKAGE_BYTES
constexpr RESULT64 SETUPSVR_E_LIST_ARGS = 0x26c0002;
constexpr RESULT64 SETUPSVR_E_LIST_NO_DATABASE = 0x26d0006;
constexpr RESULT64 SETUPSVR_E_LIST_VERSION = 0x2720002;
constexpr RESULT64 SETUPSVR_E_GET_ARGS = 0x2820002;
constexpr RESULT64 SETUPSVR_E_GET_NO_DATABASE = 0x2830006;
constexpr RESULT64 SETUPSVR_E_GET_KVVERSION = 0x2880002;
// Copy errors (system errors in their Windows numbers).
constexpr RESULT64 SETUPSVR_E_COPY_NOT_FOUND = 0x4830415;
constexpr RESULT64 SETUPSVR_E_COPY_IN_USE = 0x4860416;
constexpr RESULT64 SETUPSVR_E_COPY_DISK_FULL = 0x489000f;
constexpr RESULT64 SETUPSVR_E_COPY_FAILED = 0x47f0414;

// Seconds that an installation may wait at its last step for the installer's result.
constexpr int64_t kSetupResultWaitSeconds = 600;
// Time-out of each SETUP_PROGRESS send, in seconds.
constexpr uint32_t kSetupProgressTimeoutSeconds = 30;
// What a console answers a push whose items are all of computers it does not follow: no
// failure of the push.
constexpr RESULT64 DEPLOY_PROGRESS_NOT_FOLLOWED = 0x4c90300;

class CSetupServer : public IFuncLocalImp, public CBaseThread, public IPushInstallSink {
public:
    explicit CSetupServer(std::shared_ptr<const CSetupClock> clock = CSetupClock::Monotonic());
    ~CSetupServer() override;

    RESULT64 Init(IMsgCenterImp* msgCenter);
    // Cancels every task, waits until the scheduler has removed them, stops it. Always 0.
    RESULT64 UnInit();

    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json, uint32_t jsonBytes,
                    char16_t* reply, uint32_t* replyBytes) override;

    // Appends the task's progress item to the pending progress (time stamped first when
    // stamp) and wakes the scheduler. Called with the lock held.
    void QueueProgress(CSetupTask* task, bool stamp);
    // Has the scheduler make a pass: work was queued, a task changed, or a thread ended. Any
    // thread, with or without the lock.
    void WakeScheduler();
    // Queues the pending progress for every logged-in console; each console's copy is sent
    // by its own thread (ProgressPusher.h), so a console that does not answer holds up no
    // other and not the scheduler.
    RESULT64 FlushProgress();
    // The sender of this end (targets: null for the default peer).
    RESULT64 SendRequest(uint32_t module, uint32_t type, const NETHOSTID* target1, const NETHOSTID* target2,
                         const JsonValue& request, JsonValue& reply, uint32_t timeoutSeconds);
    RESULT64 SendRequestTo(uint64_t connection, uint32_t module, uint32_t type, const JsonValue& request,
                           JsonValue& reply, uint32_t timeoutSeconds);
    // One console's copy of the progress, on that console's sending thread.
    RESULT64 SendProgress(uint64_t connection, const JsonValue& items);

    // Connection events (from CNetHostStateCB). Always 0.
    RESULT64 INetHostStateAdd(const NETHOSTCONN& peer);
    RESULT64 INetHostStateDel(const NETHOSTCONN& peer);

    // The work on one computer, run on the task's thread.
    virtual RESULT64 InstallClient(CSetupTask* task);

    int64_t NowSeconds() const { return m_clock->NowSeconds(); }
    // Maps a system error of a copy (Windows numbers: 2, 32, 112) to its result code.
    static RESULT64 GetCopyErr(uint32_t lastError);

    // The end of an installer started on a computer (any thread; SetupInstall.h).
    RESULT64 OnInstallResult(const char16_t* computer, int32_t exitCode, const char16_t* versionName) override;
    // A failed connection's last error and an installer's exit code as result codes.
    static RESULT64 GetConnectErr(uint32_t lastError);
    static RESULT64 GetInstallErr(int32_t exitCode);
    // True when a failed connection is tried once more with the other installer factory.
    static bool IsRetryableConnect(RESULT64 result, uint32_t lastError);

protected:
    // The scheduler thread: a pass, then a wait until woken or until the earliest deadline
    // of a task waiting for the installer's result, until stopped.
    uint32_t Run() override;
    void StopRequestedHook() override;
    void Schedule();
    // Seconds until the earliest task that waits for its installer's result runs out of
    // time (0 when one already has), or -1 when no task waits so.
    int64_t SecondsToNextDeadline();
    // Starts the scheduler thread; non-zero when it did not start.
    virtual int StartScheduler();
    // The gate of sub-commands 1 to 11.
    virtual bool ConsoleLoggedIn(uint64_t connection);

    // Handlers: each ends with SetReplyErrorCode and returns its result.
    RESULT64 OnGetSetupOption(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes);
    RESULT64 OnSetSetupOption(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes);
    RESULT64 OnGetClientInfo(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes);
    RESULT64 OnUploadBegin(uint64_t connection, const char16_t* json, uint32_t bytes, char16_t* reply,
                           uint32_t* replyBytes);
    RESULT64 OnUploadEnd(uint64_t connection, const char16_t* json, uint32_t bytes, char16_t* reply,
                         uint32_t* replyBytes);
    RESULT64 OnGetUploadList(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes);
    RESULT64 OnGetUpload(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes);
    RESULT64 OnSetup(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes);
    RESULT64 OnGetSetupList(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes);
    RESULT64 OnGetSetup(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes);
    RESULT64 OnCancelSetup(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes);

    // The work on the managed computers (SetupInstall.h).
    // The first task of that ClientIP (exact compare), or null.
    CSetupTask* FindTask(const std::u16string& clientIP);
    // The server addresses joined with '|'.
    std::u16string GetServerAddresses() const;
    // True when the name is this computer's name as the account module reports it.
    bool IsLocalHost(const std::u16string& name);
    // Opens the connection to the computer; the codes of its steps are the caller's.
    RESULT64 OpenConnection(const ConnectCodes& codes, const std::u16string& clientIP,
                            const std::u16string& userName, const std::u16string& password,
                            COvAutoPtr<IPushInstall>& installer);
    // Under the lock: false (r the cancelled code) when the task was cancelled, else the
    // task is at step, queued with a new time stamp.
    bool EnterStep(CSetupTask* task, int32_t step, RESULT64 cancelled, RESULT64& r);
    // Cancels of computers without a task, remembered for kCancelMemorySeconds (lock held).
    void RememberCancel(const std::u16string& clientIP);
    bool CancelledMomentsAgo(const std::u16string& clientIP);
    // One element of SETUP (lock held).
    void AddSetupElement(const JsonValue& element);
    // Queues the item of a record that the server keeps no task for (lock held).
    void QueueUnknownTask(const std::u16string& clientIP, int32_t state, RESULT64 err);

    // Package store.
    void PurgeSetupFolder();
    // Deletes the files of the packages of other versions, except the file named keep.
    void DeleteOtherPackages(const std::u16string& version, const std::u16string& keep);
    void DeleteUnusedPackage(const std::u16string& version, const std::u16string& fileName);
    // Closes the open uploads that the connection began (deleting their part files), or
    // every one (lock held).
    void CloseOpenUploads();
    void CloseOpenUploads(uint64_t connection);
    // Deletes the part files an earlier run left in the staging folder.
    void PurgeStagingFolder();

    // The progress item of a task (Part of the wire vocabulary shared with the consoles).
    static JsonValue ProgressItem(const SetupProgress& progress);

    // Undoes a failed Init: nothing stays registered or bound.
    void UndoInit();

    std::atomic<int32_t> m_initialised{0};
    std::u16string m_setupFolder;    // ends in '/'
    std::u16string m_programFolder;  // ends in '/'
    std::vector<std::u16string> m_serverAddresses;
    COvAutoPtr<CSetupDatabase> m_database;
    COvAutoPtr<IMsgCenterImp> m_msgCenter;
    COvAutoPtr<IMsgCenterTrust> m_trust;  // whether a connection that ended was trusted
    COvAutoPtr<INetAdapterMgr> m_netAdapter;
    COvAutoPtr<IFileOP> m_fileOp;
    CCriticalSection m_lock;
    std::list<CSetupTask*> m_tasks;           // owned; order of arrival
    struct OpenUpload {
        int64_t handle;
        uint64_t connection;  // the console connection that began it
        std::u16string part;  // its part file in the staging folder
    };
    std::map<int32_t, OpenUpload> m_uploads;  // edition code -> its open part file
    JsonValue m_pendingProgress = JsonValue::array();
    COvAutoPtr<CNetHostStateCB> m_hostState;
    std::map<uint64_t, std::u16string> m_consoles;  // "{manager}" connections -> peer name
    // Computers without a task whose cancel was answered -> when (NowSeconds).
    std::map<std::u16string, int64_t> m_answeredCancels;
    std::shared_ptr<const CSetupClock> m_clock;
    std::unique_ptr<CProgressPusher> m_pusher;  // from Init to UnInit
    // The scheduler's wake-up; taken after m_lock, never before it.
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_wakeRequested = false;  // guarded by m_wakeLock
};

