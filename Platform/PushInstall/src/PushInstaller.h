// IPushInstall and IConnectionInfo over the managed computers of InstallTarget.h: the
// account check against the computer's account file, copies into its shared folder,
// programs run there as argument vectors with a time limit, and the installer started
// detached with a watcher that reports its end to the sink.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "IPushInstall.h"
#include "InstallTarget.h"

namespace hvkpush {

// Windows numbers of the last errors reported here.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorWriteFault = 29;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorBadNetPath = 53;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kErrorFilenameTooLong = 206;
constexpr uint32_t kErrorLogonFailure = 1326;
constexpr uint32_t kErrorNotConnected = 2250;

// How long a started installer may run before it is ended and reported.
constexpr uint32_t kInstallLimitMs = 10 * 60 * 1000;

// The Windows number of a system error of a file operation.
uint32_t WindowsFileError(int error);

class CConnectionInfo : public IConnectionInfo {
public:
    int32_t CheckReachable(const char16_t* computer, uint32_t timeoutMs) override;
};

class CPushInstall : public IPushInstall {
public:
    ~CPushInstall() override;

    RESULT64 Init(IPushInstallSink* sink, uint32_t* lastError) override;
    RESULT64 Connect(const char16_t* computer, int32_t reserved, const char16_t* user, const char16_t* password,
                     uint32_t* lastError) override;
    RESULT64 CreateShareDir(int32_t* reserved) override;
    RESULT64 RunGetSysInfo(const char16_t* commandLine, PUSH_SYS_INFO* info) override;
    RESULT64 CopyToClient(const char16_t* localPath, char16_t* clientPath, uint32_t* lastError) override;
    RESULT64 RunGetText(const char16_t* commandLine, char16_t* text, double* value) override;
    RESULT64 StartInstall(int32_t mode, const char16_t* commandLine, uint32_t* lastError) override;
    RESULT64 Disconnect(uint32_t* lastError) override;

private:
    struct Connection {
        InstallTarget target;
        std::u16string computer;  // as Connect was given it
        uint32_t runLimitMs = 0;
    };
    bool Connected(Connection& out);
    // The argument vector of a command line whose program is one that CopyToClient placed
    // in the shared folder of this connection; false (logged) otherwise.
    bool PlacedProgram(const Connection& connection, const char16_t* commandLine, std::vector<std::string>& argv);
    // Runs the command line there and waits; false (logged) unless it ended with status 0.
    bool RunThere(const char16_t* commandLine, std::string& output);

    std::mutex m_mutex;
    IPushInstallSink* m_sink = nullptr;
    bool m_connected = false;
    Connection m_connection;
    std::set<std::string> m_placed;
};

}  // namespace hvkpush
