// The server's work on the managed computers: the install options, the probe of a computer
// (GET_CLIENT_INFO), the install tasks that consoles queue, list and cancel, the
// installation on a task's thread through the installer module, and the installer's end.
// Result codes of that work, and the command lines run on a computer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Json.h"
#include "SecretWipe.h"
#include "ResultCode.h"
#include "interfaces/IUIDeployMgr.h"

// Install options.
constexpr RESULT64 SETUPSVR_E_GETOPT_NO_BUFFER = 0x1820002;
constexpr RESULT64 SETUPSVR_E_GETOPT_NO_DATABASE = 0x1830006;
constexpr RESULT64 SETUPSVR_E_SETOPT_ARGS = 0x1930002;
constexpr RESULT64 SETUPSVR_E_SETOPT_NO_DATABASE = 0x1940006;
// GET_CLIENT_INFO.
constexpr RESULT64 SETUPSVR_E_INFO_ARGS = 0x1a50002;
constexpr RESULT64 SETUPSVR_E_INFO_NOT_INITIALISED = 0x1a60006;
constexpr RESULT64 SETUPSVR_E_INFO_CLIENTIP = 0x1ab0002;  // also: no host name or IPv4 text
constexpr RESULT64 SETUPSVR_E_INFO_USERNAME = 0x1ac0002;
constexpr RESULT64 SETUPSVR_E_INFO_PASSWORD = 0x1ad0002;
constexpr RESULT64 SETUPSVR_E_INFO_SHARE = 0x1d30409;
constexpr RESULT64 SETUPSVR_E_INFO_SYSINFO = 0x1dd0410;
constexpr RESULT64 SETUPSVR_E_INFO_TEXT = 0x1e20411;
// SETUP, GET_SETUP_LIST, GET_SETUP, CANCEL_SETUP.
constexpr RESULT64 SETUPSVR_E_SETUP_ARGS = 0x29d0002;
constexpr RESULT64 SETUPSVR_E_SETUP_NO_DATABASE = 0x29e0006;
constexpr RESULT64 SETUPSVR_E_SETUP_NOT_ARRAY = 0x2a10002;
// The err of the item pushed for a SETUP element that was skipped (a member missing or of
// another type, or a ClientIP that is no host name or IPv4 text).
constexpr RESULT64 SETUPSVR_E_SETUP_ELEMENT = 0x2a40002;
constexpr RESULT64 SETUPSVR_E_TASKS_NO_BUFFER = 0x2e10002;
constexpr RESULT64 SETUPSVR_E_TASKS_NO_DATABASE = 0x2e20006;
constexpr RESULT64 SETUPSVR_E_TASK_ARGS = 0x30a0002;
constexpr RESULT64 SETUPSVR_E_TASK_NO_DATABASE = 0x30b0006;
constexpr RESULT64 SETUPSVR_E_TASK_CLIENTIP = 0x3100002;
constexpr RESULT64 SETUPSVR_E_TASK_NOT_FOUND = 0x3140300;
constexpr RESULT64 SETUPSVR_E_CANCEL_ARGS = 0x3310002;
constexpr RESULT64 SETUPSVR_E_CANCEL_NO_DATABASE = 0x3320006;
constexpr RESULT64 SETUPSVR_E_CANCEL_NOT_ARRAY = 0x3350002;
// The installation.
constexpr RESULT64 SETUPSVR_E_INSTALL_NO_PACKAGE = 0x36d0412;
constexpr RESULT64 SETUPSVR_E_CANCELLED_BEFORE_CONNECT = 0x3760401;
constexpr RESULT64 SETUPSVR_E_CANCELLED_BEFORE_SHARE = 0x3a40401;
constexpr RESULT64 SETUPSVR_E_CANCELLED_BEFORE_COPY = 0x3af0401;
constexpr RESULT64 SETUPSVR_E_CANCELLED_BEFORE_INSTALL = 0x3df0401;
// A SETUP of a computer whose cancel the service answered moments before (the console's
// cancel overtook it): refused, so that nothing is installed after a cancel that reported
// success.
constexpr RESULT64 SETUPSVR_E_SETUP_AFTER_CANCEL = 0x5f20401;
// How long an answered cancel of a computer without a task refuses its SETUP.
constexpr int64_t kCancelMemorySeconds = 30;
constexpr RESULT64 SETUPSVR_E_INSTALL_SHARE = 0x3aa0409;
constexpr RESULT64 SETUPSVR_E_INSTALL_SYSINFO = 0x3bc0410;
constexpr RESULT64 SETUPSVR_E_INSTALL_TEXT = 0x3c70411;
constexpr RESULT64 SETUPSVR_E_EDITION_INSTALLED = 0x3d60413;
constexpr RESULT64 SETUPSVR_E_INSTALLER_NOT_STARTED = 0x3f70417;
constexpr RESULT64 SETUPSVR_E_FAILED_AFTER_CANCEL = 0x4030401;
// The installer's end.
constexpr RESULT64 SETUPSVR_E_RESULT_NO_TASK = 0x1520300;
constexpr RESULT64 SETUPSVR_E_RESULT_NOT_INSTALLING = 0x1530300;
constexpr RESULT64 SETUPSVR_E_RESULT_CANCELLED = 0x1540300;
// GetConnectErr.
constexpr RESULT64 SETUPSVR_E_CONNECT_LOGON = 0x4740408;
constexpr RESULT64 SETUPSVR_E_CONNECT_LOCAL_CREDENTIALS = 0x46d0406;
constexpr RESULT64 SETUPSVR_E_CONNECT_RPC = 0x4700407;
constexpr RESULT64 SETUPSVR_E_CONNECT_FAILED = 0x4690405;
// GetInstallErr.
constexpr RESULT64 SETUPSVR_E_INSTALLER_EXIT_1 = 0x4980418;
constexpr RESULT64 SETUPSVR_E_INSTALLER_EXIT_5 = 0x49b0419;
constexpr RESULT64 SETUPSVR_E_INSTALLER_EXIT_10 = 0x49e0420;
constexpr RESULT64 SETUPSVR_E_INSTALLER_EXIT_11 = 0x4a10019;
constexpr RESULT64 SETUPSVR_E_INSTALLER_EXIT_12 = 0x4a40421;
constexpr RESULT64 SETUPSVR_E_INSTALLER_EXIT_13 = 0x4a70422;
constexpr RESULT64 SETUPSVR_E_INSTALLER_EXIT_OTHER = 0x4940001;

// System errors (Windows numbers) that GetConnectErr knows.
constexpr uint32_t kErrorLogonFailure = 1326;
constexpr uint32_t kErrorAccessDeniedHresult = 0x80070005;
constexpr uint32_t kErrorLocalCredentials = 0x80041064;
constexpr uint32_t kErrorRpcUnavailable = 0x800706BA;

// The codes of a connection's steps, which differ by caller.
struct ConnectCodes {
    RESULT64 noConnectionInfo;  // "GetConnectionInfo" gave nothing
    RESULT64 unreachable;       // the computer does not answer
    RESULT64 noInstaller;       // "GetImp" / "GetImpEx" gave nothing
    RESULT64 noRetryInstaller;  // "GetImp" gave nothing on the retry
};
constexpr ConnectCodes kProbeConnectCodes{0x1b40014, 0x1b50405, 0x1c30014, 0x1cc0014};
constexpr ConnectCodes kInstallConnectCodes{0x3810014, 0x3820405, 0x3900014, 0x39b0014};

// The installer module and what the service runs on a computer.
constexpr char kInstallerModule[] = "PushInstall.dll";
constexpr char16_t kSettingsToolName[] = u"PLXCSetting.exe";
constexpr uint32_t kReachTimeoutMs = 8000;

// "<tool> 4 -s <addresses>" and "<tool> 2 -s <addresses>".
std::u16string SysInfoCommand(const std::u16string& tool, const std::u16string& addresses);
std::u16string EditionCommand(const std::u16string& tool, const std::u16string& addresses);
// "<tool> 3 -s <addresses> -c "<package>" -l <clientIP>", then " -e 0" unless joinUE, then
// " -t "<folder>"" when installPath is not empty: installPath without one trailing '\' or
// '/', followed by "\Kivo Zaruvo".
std::u16string InstallCommand(const std::u16string& tool, const std::u16string& addresses,
                              const std::u16string& package, const std::u16string& clientIP,
                              const std::u16string& installPath, bool joinUE);
// A host name or an IPv4 text (hvkos::IsComputerNameText): the only ClientIP that names a
// computer and may stand unquoted on a command line.
bool IsClientName(const std::u16string& clientIP);

// Copies text into a field of units units, cut to units - 1 and terminated: the OS name
// (up to 199) and the edition text (up to 259) arrive longer than their fields of 128.
void CutToField(char16_t* field, size_t units, std::u16string_view text);
template <size_t N>
void CutToField(char16_t (&field)[N], std::u16string_view text)
{
    CutToField(field, N, text);
}

// A task item of GET_SETUP_LIST ("Password" always empty); without "KVVerName" for GET_SETUP.
JsonValue TaskItem(const SetupProgress& progress, bool withVerName);
