// The installer module PushInstall: local accounts and information of this computer
// (export "GetLsAuth" -> ILsAuthentication), the check of a share account (export
// "GetRsAuth" -> IRsAuthentication), and the installation of the agent on a managed
// computer (exports "GetImp" and "GetImpEx" -> IPushInstall, "GetConnectionInfo" ->
// IConnectionInfo). Each export, without argument, returns a new object with one
// reference owned by the caller, or null. Texts are UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

#include "OVObject.h"

// Failure kinds of the account checks (code & 0x3fff). CheckLogon refuses an account that
// does not log on (wrong password, unknown user, empty password) with
// KIND_PASSWORD_MISMATCH; a malformed argument is KIND_BAD_ARGUMENT.
constexpr uint32_t KIND_SHARE_UNREACHABLE = 0x405;     // the server does not answer
constexpr uint32_t KIND_SHARE_ACCESS_DENIED = 0x408;   // logon failure or access denied
constexpr uint32_t KIND_SHARE_NOT_FOUND = 0x415;       // no such share or folder

#pragma pack(push, 4)

// One logical processor, 340 bytes. Texts zero-terminated within their width.
struct LS_CPU_INFO {
    uint32_t index;          // +0   processor number
    char16_t vendor[80];     // +4   vendor text
    uint32_t mhz;            // +164 clock in MHz
    uint32_t cores;          // +168 cores of its package
    uint32_t family;         // +172 family number
    char16_t name[82];       // +176 processor name
};
static_assert(sizeof(LS_CPU_INFO) == 340, "CPU record is 340 bytes");
static_assert(offsetof(LS_CPU_INFO, mhz) == 164, "clock at +164");
static_assert(offsetof(LS_CPU_INFO, name) == 176, "name at +176");

// Local information of this computer, 2340 bytes.
struct LS_LOCAL_INFO {
    char16_t userName[260];      // +0    the account the process runs as
    char16_t workgroup[260];     // +520  workgroup
    char16_t computerName[260];  // +1040 computer name
    char16_t dnsDomain[256];     // +1560 DNS domain, empty when none
    uint32_t processorCount;     // +2072 logical processors
    uint8_t reserved[256];       // +2076
    uint64_t memoryBytes;        // +2332 physical memory
};
static_assert(sizeof(LS_LOCAL_INFO) == 2340, "local information is 2340 bytes");
static_assert(offsetof(LS_LOCAL_INFO, workgroup) == 520, "workgroup at +520");
static_assert(offsetof(LS_LOCAL_INFO, computerName) == 1040, "computer name at +1040");
static_assert(offsetof(LS_LOCAL_INFO, memoryBytes) == 2332, "memory at +2332");

// OS information, 976 bytes (callers give at least that).
struct LS_OS_INFO {
    uint32_t major;            // +0   kernel major version
    uint32_t minor;            // +4   kernel minor version
    uint32_t build;            // +8   kernel patch level
    char16_t osName[256];      // +12  OS name
    char16_t osVersion[128];   // +524 OS version text
    char16_t kernel[64];       // +780 kernel release text
    uint8_t reserved[68];      // +908
};
static_assert(sizeof(LS_OS_INFO) == 976, "OS information is 976 bytes");
static_assert(offsetof(LS_OS_INFO, osName) == 12, "OS name at +12");

// What the settings program reports of a managed computer's OS, 416 bytes: the OS name
// zero-terminated within its 200 units, the OS language id after it.
struct PUSH_SYS_INFO {
    uint8_t reserved[12];    // +0   zero
    char16_t osName[200];    // +12  OS name
    uint32_t language;       // +412 OS language id
};
static_assert(sizeof(PUSH_SYS_INFO) == 416, "OS record is 416 bytes");
static_assert(offsetof(PUSH_SYS_INFO, osName) == 12, "OS name at +12");
static_assert(offsetof(PUSH_SYS_INFO, language) == 412, "language at +412");

#pragma pack(pop)

class ILsAuthentication : public virtual IOVObject {
public:
    // handle: out, passed back to CheckLogon and Close.
    virtual RESULT64 Init(int32_t* handle) = 0;
    virtual RESULT64 Close(int32_t handle, int32_t reserved) = 0;
    // 0 when the account logs on at this computer. domain may be null.
    virtual RESULT64 CheckLogon(const char16_t* domain, const char16_t* user,
                                const char16_t* password, int32_t handle) = 0;
    // *cpus: an array of *count records owned by this object, valid until the next call
    // of GetCpuList or the object's release.
    virtual RESULT64 GetCpuList(const LS_CPU_INFO** cpus, uint32_t* count) = 0;
    virtual RESULT64 GetLocalInfo(LS_LOCAL_INFO* info) = 0;
    virtual RESULT64 GetOSInfo(LS_OS_INFO* info) = 0;
};

class IRsAuthentication : public virtual IOVObject {
public:
    virtual RESULT64 Init(int32_t* handle) = 0;
    virtual RESULT64 Close(int32_t* handle) = 0;
    // 0 when the path opens with that account: "\\host\share[\folder...]" over SMB, or a
    // local absolute folder.
    virtual RESULT64 CheckShare(const char16_t* path, const char16_t* user,
                                const char16_t* password) = 0;
};

// Capacity in UTF-16 units of the paths and texts the installer hands back.
constexpr uint32_t PUSH_TEXT_UNITS = 260;

// Receives the end of an installer that IPushInstall::StartInstall started: on any thread,
// once, with the computer name given to Connect, the installer's exit status and the
// version it printed (empty when none). The installer module holds a reference to the
// sink until it has delivered.
class IPushInstallSink : public virtual IOVObject {
public:
    virtual RESULT64 OnInstallResult(const char16_t* computer, int32_t exitCode,
                                     const char16_t* versionName) = 0;
};

// Whether a managed computer can be reached at all.
class IConnectionInfo : public virtual IOVObject {
public:
    // 0 when the computer answers within timeoutMs; non-zero otherwise.
    virtual int32_t CheckReachable(const char16_t* computer, uint32_t timeoutMs) = 0;
};

// An administrative connection to one managed computer. A result fails when its kind
// (result & 0x3fff) is not 0; Init and Disconnect fail on any non-zero result. lastError,
// where given, receives the system error (Windows numbers) or 0. Releasing the object
// disconnects.
class IPushInstall : public virtual IOVObject {
public:
    // Binds the sink that receives the end of a started installer (a reference is kept).
    virtual RESULT64 Init(IPushInstallSink* sink, uint32_t* lastError) = 0;
    // Opens the connection with the computer's account; a refused account fails with
    // last error 1326.
    virtual RESULT64 Connect(const char16_t* computer, int32_t reserved, const char16_t* user,
                             const char16_t* password, uint32_t* lastError) = 0;
    // Prepares the shared folder on the computer that copies go to.
    virtual RESULT64 CreateShareDir(int32_t* reserved) = 0;
    // Runs the command line there and fills the OS record from what it printed.
    virtual RESULT64 RunGetSysInfo(const char16_t* commandLine, PUSH_SYS_INFO* info) = 0;
    // Copies a local file into the shared folder; clientPath (PUSH_TEXT_UNITS units)
    // receives the copy's path on the computer. Copy errors are 2, 32, 112 and the like.
    virtual RESULT64 CopyToClient(const char16_t* localPath, char16_t* clientPath,
                                  uint32_t* lastError) = 0;
    // Runs the command line there; text (PUSH_TEXT_UNITS units) receives the first line it
    // printed. value is not used.
    virtual RESULT64 RunGetText(const char16_t* commandLine, char16_t* text, double* value) = 0;
    // Starts the command line there and returns; its end reaches the sink later.
    virtual RESULT64 StartInstall(int32_t mode, const char16_t* commandLine, uint32_t* lastError) = 0;
    virtual RESULT64 Disconnect(uint32_t* lastError) = 0;
};
