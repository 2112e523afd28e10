// What a failed connection and an installer's exit code mean for a task.
#include "SetupInstall.h"
#include "SetupServer.h"
#include "WriteLog.h"

// Turns the system error of a failed Connect into the task's result. Two different numbers mean a
// refused logon and share one code.
RESULT64 CSetupServer::GetConnectErr(uint32_t lastError)
{
    switch (lastError) {
    case kErrorLogonFailure:
    case kErrorAccessDeniedHresult:
        return HVK_RAISE_CODE(SETUPSVR_E_CONNECT_LOGON);
    case kErrorLocalCredentials:
        return HVK_RAISE_CODE(SETUPSVR_E_CONNECT_LOCAL_CREDENTIALS);
    case kErrorRpcUnavailable:
        return HVK_RAISE_CODE(SETUPSVR_E_CONNECT_RPC);
    // Also reached with 0, when the connection failed without giving a system error. The number
    // itself is kept only in the log.
    default:
        WriteLog(u"CSetupServer::GetConnectErr unknown exit code 0x%x.\n", lastError);
        return HVK_RAISE_CODE(SETUPSVR_E_CONNECT_FAILED);
    }
}

// For nonzero exit codes: OnInstallResult handles 0 as success before it calls this. An unlisted
// code becomes EXIT_OTHER, and its number stays only in the log.
RESULT64 CSetupServer::GetInstallErr(int32_t exitCode)
{
    switch (exitCode) {
    case 1:
        return HVK_RAISE_CODE(SETUPSVR_E_INSTALLER_EXIT_1);
    case 5:
        return HVK_RAISE_CODE(SETUPSVR_E_INSTALLER_EXIT_5);
    case 10:
        return HVK_RAISE_CODE(SETUPSVR_E_INSTALLER_EXIT_10);
    case 11:
        return HVK_RAISE_CODE(SETUPSVR_E_INSTALLER_EXIT_11);
    case 12:
        return HVK_RAISE_CODE(SETUPSVR_E_INSTALLER_EXIT_12);
    case 13:
        return HVK_RAISE_CODE(SETUPSVR_E_INSTALLER_EXIT_13);
    default:
        WriteLog(u"CSetupServer::GetInstallErr unknown exit code %d.\n", exitCode);
        return HVK_RAISE_CODE(SETUPSVR_E_INSTALLER_EXIT_OTHER);
    }
}

bool CSetupServer::IsRetryableConnect(RESULT64 result, uint32_t lastError)
{
    // A failure without a system error is not retried, nor is a logon failure. Access denied is
    // retried, although GetConnectErr gives it the same code as a logon failure.
    return ResultKind(result) != 0 && lastError != 0 && lastError != kErrorLogonFailure;
}
