// The remote installation of the client agent (module DeployMgr): the vocabulary that the
// server role in the console service and the console role share, and the fixed-layout
// records that the console role hands to the console program as raw memory.
//
// Messages travel under module SETUP_MODULE; their bodies are UTF-16 JSON texts without a
// terminator, lengths in bytes. Every reply is a JSON object holding "ErrorCode".
//
// Records: little-endian, texts UTF-16 and zero-terminated within their field (a field of
// n units holds at most n - 1 and the terminator), reserved bytes zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "OVObject.h"

constexpr uint32_t SETUP_MODULE = 102;

// The sub-commands of SETUP_MODULE (the message type).
enum SetupMsgType : uint32_t {
    GET_SETUP_OPTION = 1,
    SET_SETUP_OPTION = 2,
    GET_CLIENT_INFO = 3,
    UPLOAD_BEGIN = 4,
    UPLOAD_END = 5,
    GET_UPLOAD_LIST = 6,
    GET_UPLOAD = 7,
    SETUP = 8,
    GET_SETUP_LIST = 9,
    GET_SETUP = 10,
    CANCEL_SETUP = 11,
    SETUP_PROGRESS = 12,  // server to consoles
};

// "State" of every record and item.
enum SetupState : int32_t {
    SETUP_STATE_WAITING = 1,
    SETUP_STATE_RUNNING = 2,
    SETUP_STATE_SUCCEEDED = 4,
    SETUP_STATE_FAILED = 8,
    SETUP_STATE_CANCELLED = 16,
};

// "Process" of an install task while its State is running (an upload's "Process" is a
// percentage instead).
enum SetupStep : int32_t {
    SETUP_STEP_CONNECTING = 1,
    SETUP_STEP_SHARE_FOLDER = 2,
    SETUP_STEP_COPYING = 3,
    SETUP_STEP_INSTALLING = 4,
};

// One install task, 2152 bytes.
struct SetupProgress {
    char16_t ClientIP[128];    // +0    the computer as the user gave it; the task's key
    char16_t UserName[128];    // +256
    char16_t Password[128];    // +512
    int32_t OSVersion;         // +768  OSVersionCode of OSName
    char16_t OSName[128];      // +772
    int32_t OSLanguage;        // +1028
    int32_t KVVersion;         // +1032 edition code of the package
    char16_t KVFileName[260];  // +1036 the package's file name in the setup folder
    char16_t KVVerName[128];   // +1556 edition text
    int32_t Process;           // +1812 SetupStep
    int32_t State;             // +1816 SetupState
    char16_t Time[32];         // +1820 local time of the last change
    uint8_t Reserved[4];       // +1884
    uint64_t err;              // +1888 RESULT64 of the task
    char16_t ErrDesc[128];     // +1896 always empty
};

// One package upload or stored package, 736 bytes.
struct UploadProgress {
    int32_t KVVersion;       // +0
    char16_t Version[64];    // +4   version of the console that uploaded it
    char16_t FileName[260];  // +132
    int32_t Process;         // +652 percentage done
    int32_t State;           // +656 SetupState
    uint8_t Reserved[4];     // +660
    uint64_t err;            // +664
    char16_t Time[32];       // +672 when the server stored the package
};

// One client-information query, 1304 bytes.
struct GetClientInfoProgress {
    char16_t ClientIP[128];   // +0
    char16_t UserName[128];   // +256
    char16_t Password[128];   // +512
    int32_t OSVersion;        // +768
    char16_t OSName[128];     // +772
    int32_t OSLanguage;       // +1028
    char16_t KVVerName[128];  // +1032 edition text found installed (empty when none)
    int32_t State;            // +1288
    uint8_t Reserved[4];      // +1292
    uint64_t err;             // +1296
};

static_assert(sizeof(SetupProgress) == 2152, "SetupProgress is 2152 bytes");
static_assert(offsetof(SetupProgress, UserName) == 256, "SetupProgress.UserName at +256");
static_assert(offsetof(SetupProgress, Password) == 512, "SetupProgress.Password at +512");
static_assert(offsetof(SetupProgress, OSVersion) == 768, "SetupProgress.OSVersion at +768");
static_assert(offsetof(SetupProgress, OSName) == 772, "SetupProgress.OSName at +772");
static_assert(offsetof(SetupProgress, OSLanguage) == 1028, "SetupProgress.OSLanguage at +1028");
static_assert(offsetof(SetupProgress, KVVersion) == 1032, "SetupProgress.KVVersion at +1032");
static_assert(offsetof(SetupProgress, KVFileName) == 1036, "SetupProgress.KVFileName at +1036");
static_assert(offsetof(SetupProgress, KVVerName) == 1556, "SetupProgress.KVVerName at +1556");
static_assert(offsetof(SetupProgress, Process) == 1812, "SetupProgress.Process at +1812");
static_assert(offsetof(SetupProgress, State) == 1816, "SetupProgress.State at +1816");
static_assert(offsetof(SetupProgress, Time) == 1820, "SetupProgress.Time at +1820");
static_assert(offsetof(SetupProgress, err) == 1888, "SetupProgress.err at +1888");
static_assert(offsetof(SetupProgress, ErrDesc) == 1896, "SetupProgress.ErrDesc at +1896");

static_assert(sizeof(UploadProgress) == 736, "UploadProgress is 736 bytes");
static_assert(offsetof(UploadProgress, Version) == 4, "UploadProgress.Version at +4");
static_assert(offsetof(UploadProgress, FileName) == 132, "UploadProgress.FileName at +132");
static_assert(offsetof(UploadProgress, Process) == 652, "UploadProgress.Process at +652");
static_assert(offsetof(UploadProgress, State) == 656, "UploadProgress.State at +656");
static_assert(offsetof(UploadProgress, err) == 664, "UploadProgress.err at +664");
static_assert(offsetof(UploadProgress, Time) == 672, "UploadProgress.Time at +672");

static_assert(sizeof(GetClientInfoProgress) == 1304, "GetClientInfoProgress is 1304 bytes");
static_assert(offsetof(GetClientInfoProgress, UserName) == 256, "GetClientInfoProgress.UserName at +256");
static_assert(offsetof(GetClientInfoProgress, Password) == 512, "GetClientInfoProgress.Password at +512");
static_assert(offsetof(GetClientInfoProgress, OSVersion) == 768, "GetClientInfoProgress.OSVersion at +768");
static_assert(offsetof(GetClientInfoProgress, OSName) == 772, "GetClientInfoProgress.OSName at +772");
static_assert(offsetof(GetClientInfoProgress, OSLanguage) == 1028, "GetClientInfoProgress.OSLanguage at +1028");
static_assert(offsetof(GetClientInfoProgress, KVVerName) == 1032, "GetClientInfoProgress.KVVerName at +1032");
static_assert(offsetof(GetClientInfoProgress, State) == 1288, "GetClientInfoProgress.State at +1288");
static_assert(offsetof(GetClientInfoProgress, err) == 1296, "GetClientInfoProgress.err at +1296");

// Every byte zero, then State waiting.
void ResetSetupProgress(SetupProgress* record);
void ResetUploadProgress(UploadProgress* record);
void ResetClientInfoProgress(GetClientInfoProgress* record);

// ---- The console-side interface (IUIDeployMgr, IItems) follows here. --------------------

// A list of records that the console role hands out: copies taken under its lock, in list
// order. The receiver reads it as a vector and releases it (IOVObject::Release); a list
// passed in again is emptied and refilled.
template <class T>
class IItems : public virtual IOVObject, public std::vector<T> {
protected:
    ~IItems() override = default;
};

class IJson;

// Export "GetSetupUIImp"(IMsgCenterImp*) of DeployMgr: the one console object of the process
// (count 1 for the first caller, one more reference for each later one), initialised with
// the centre; null when Init fails. The pointer it returns is the IUIDeployMgr, which
// begins with its IFuncNetImp.
//
// The console's remote installation: the options, client-information queries (probes of a
// computer before it is chosen), package uploads (one per edition code 1 to 3) and
// installations, kept in three lists that a worker thread moves on every 50 ms; the
// installations follow the progress the server pushes (SETUP_PROGRESS). Every operation
// returns a RESULT64; texts are UTF-16 and terminated; clientIP, userName and password hold
// at most 127 characters. Operations that send a request block their caller up to its
// time-out. The waiting operations (RemoveClient(s), CancelUpload, CancelSetup(s), UnInit)
// return once the worker has removed what they wait for, or after HVK_DEPLOY_WAIT_MS
// (default 150000) with a code of kind KIND_FAILED.
class IUIDeployMgr : public IFuncNetImp {
public:
    // Init (message centre) and UnInit come from IFuncNetImp.

    // *reply: created when null, else emptied; the caller releases it whatever the result.
    virtual RESULT64 GetSetupOption(IJson** reply) = 0;
    // request: {"InstallPath", "JoinUE", "Reinstall"}; stays the caller's.
    virtual RESULT64 SetSetupOption(IJson* request) = 0;

    // Queues a probe of the computer.
    virtual RESULT64 AddClient(const char16_t* clientIP, const char16_t* userName, const char16_t* password) = 0;
    // *items: created when null, else emptied; the caller releases it.
    virtual RESULT64 GetClientInfos(IItems<GetClientInfoProgress>** items) = 0;
    virtual RESULT64 GetClientInfo(const char16_t* clientIP, GetClientInfoProgress* record) = 0;
    // Removes the probes of the clients and waits until they are gone.
    virtual RESULT64 RemoveClients(const char16_t* const* clientIPs, uint32_t count) = 0;
    virtual RESULT64 RemoveClient(const char16_t* clientIP) = 0;

    // Uploads a local package as the package of an edition code (1 to 3); versionText is
    // the console's version (at most 63 characters).
    virtual RESULT64 StartUpload(const char16_t* packagePath, int32_t editionCode, const char16_t* versionText) = 0;
    // The server's packages of a console version: {"Items": [{"KVVersion", "Version",
    // "FileName", "Time"}], "ErrorCode"}.
    virtual RESULT64 GetUploadedPackages(const char16_t* versionText, IJson** reply) = 0;
    // The server's package of an edition code: {"KVVersion", "FileName", "Time", "ErrorCode"}.
    virtual RESULT64 GetUploadedPackage(int32_t editionCode, IJson** reply) = 0;
    // One record per edition code 1 to 3.
    virtual RESULT64 GetUploadList(IItems<UploadProgress>** items) = 0;
    virtual RESULT64 GetUploadProgress(int32_t editionCode, UploadProgress* record) = 0;
    // Cancels the code's upload and waits until it is gone.
    virtual RESULT64 CancelUpload(int32_t editionCode) = 0;

    // Queues the installation of the agent on one computer.
    virtual RESULT64 AddSetup(const char16_t* clientIP, const char16_t* userName, const char16_t* password,
                              int32_t editionCode) = 0;
    // The installations; an empty list is first rebuilt from the server's.
    virtual RESULT64 GetSetupList(IItems<SetupProgress>** items) = 0;
    virtual RESULT64 GetSetupProgress(const char16_t* clientIP, SetupProgress* record) = 0;
    // Removes the clients' probes, cancels their installations and waits until the server
    // has acknowledged the cancels. An installation that had ended before the cancel keeps
    // its result: GetSetupProgress still gives it (State 4 or 8) after the call, though the
    // lists no longer hold it.
    virtual RESULT64 CancelSetups(const char16_t* const* clientIPs, uint32_t count) = 0;
    virtual RESULT64 CancelSetup(const char16_t* clientIP) = 0;
};

// The "err" of a task the service could not cancel any more because its installer had
// started on the computer: the agent gets installed and the task goes on to its end.
// CancelSetup(s) answers it (kind 0x424) when that was so for one of its computers, whose
// entries then stay and follow the task, or when the installation of one of them had already
// ended (its entry then holds the result, for GetSetupProgress).
constexpr uint64_t DEPLOY_E_CANCEL_TOO_LATE = 0x5f10424;

// The largest installation package the service stores; a larger one is refused by the
// console before it is sent and by the service at its end (kind 0x425).
constexpr uint64_t DEPLOY_MAX_PACKAGE_BYTES = 256ull * 1024 * 1024;

// The wait bound of the waiting operations, in milliseconds.
constexpr const char* kDeployWaitVariable = "HVK_DEPLOY_WAIT_MS";
constexpr uint32_t kDeployWaitDefaultMs = 150000;
