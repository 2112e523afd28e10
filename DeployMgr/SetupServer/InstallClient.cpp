// The installation on one computer, on its task's thread: connect, prepare the shared
// folder, copy the settings program, read the OS and the installed edition, copy the
// package and start the installer, whose end arrives later through OnInstallResult (or the
// scheduler's 600-second rule). The lock is held only to read the package row and to
// change the task; every call of the installer module is made without it.
#include "ModuleBinding.h"
#include "OsVersionCode.h"
#include "RecordText.h"
#include "SetupDatabase.h"
#include "SetupInstall.h"
#include "SetupServer.h"
#include "SetupTask.h"
#include "WriteLog.h"
#include "interfaces/IPushInstall.h"

namespace {

// The install options; without a stored row: no folder, join, no reinstall.
struct InstallOptions {
    std::u16string installPath;
    bool joinUE = true;
    bool reinstall = false;
};

// The stored row counts as a whole: the members are read into locals and taken over only when all
// three are there. A row with InstallPath and JoinUE but no Reinstall therefore gives the defaults
// for all three, as does a null database or a failed read.
InstallOptions ReadOptions(CSetupDatabase* database)
{
    InstallOptions options;
    JsonValue stored;
    if (database && database->GetOption(stored) == 0) {
        std::u16string path;
        bool join = true;
        bool reinstall = false;
        if (JsonMemberString(stored, u"InstallPath", path) && JsonMemberBool(stored, u"JoinUE", join) &&
            JsonMemberBool(stored, u"Reinstall", reinstall)) {
            options.installPath = path;
            options.joinUE = join;
            options.reinstall = reinstall;
        }
    }
    return options;
}

}  // namespace

// The gate before each step of InstallClient. Looking for a cancel and changing the step happen
// under one lock, so a cancel cannot fall between them. When cancelled, r gets the code for this
// point and false is returned; otherwise r is left alone and the new step is queued for reporting.
bool CSetupServer::EnterStep(CSetupTask* task, int32_t step, RESULT64 cancelled, RESULT64& r)
{
    CAutoLock lock(&m_lock);
    if (task->Progress().State == SETUP_STATE_CANCELLED) {
        r = HVK_RAISE_CODE(cancelled);
        return false;
    }
    task->Progress().Process = step;
    QueueProgress(task, true);
    return true;
}

// A chain in which each part starts only while r is 0, so the first failure or cancel skips the
// rest and is recorded once at the end. A cancel is noticed only where EnterStep is called; a copy
// or command already running is not broken off.
RESULT64 CSetupServer::InstallClient(CSetupTask* task)
{
    if (!task) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    RESULT64 r = 0;
    std::u16string clientIP, userName, password, package;
    {
        // What the later steps need is copied out of the task and the package row under the lock,
        // because the calls of the installer module run without it while other threads may change
        // the task.
        CAutoLock lock(&m_lock);
        UploadProgress stored{};
        if (!m_database || ResultKind(m_database->GetUpload(task->Progress().KVVersion, stored)) != 0) {
            r = HVK_RAISE_CODE(SETUPSVR_E_INSTALL_NO_PACKAGE);
        } else {
            // The record gets the name cut to its field, while the path to copy from is built from
            // the name in the package row.
            CutToField(task->Progress().KVFileName, FieldText(stored.FileName));
            package = m_setupFolder + FieldText(stored.FileName);
        }
        if (r == 0) {
            clientIP = FieldText(task->Progress().ClientIP);
            userName = FieldText(task->Progress().UserName);
            password = FieldText(task->Progress().Password);
        }
    }
    COvAutoPtr<IPushInstall> installer;
    if (r == 0 && EnterStep(task, SETUP_STEP_CONNECTING, SETUPSVR_E_CANCELLED_BEFORE_CONNECT, r)) {
        r = OpenConnection(kInstallConnectCodes, clientIP, userName, password, installer);
    }
    // Reached on each path, also after a cancel or a missing package, so the local password does
    // not outlive the connection attempt.
    WipeText(password);
    if (r == 0 && EnterStep(task, SETUP_STEP_SHARE_FOLDER, SETUPSVR_E_CANCELLED_BEFORE_SHARE, r)) {
        int32_t reserved = 0;
        if (ResultKind(installer->CreateShareDir(&reserved)) != 0) {
            r = HVK_RAISE_CODE(SETUPSVR_E_INSTALL_SHARE);
        }
    }
    // Both paths are filled in the copying step and used in the installing step, so they are
    // declared outside the two blocks.
    char16_t tool[PUSH_TEXT_UNITS] = {};
    char16_t packageThere[PUSH_TEXT_UNITS] = {};
    const std::u16string addresses = GetServerAddresses();
    InstallOptions options;
    // This one step covers copying the settings program, reading the OS and edition, checking the
    // options and copying the package. A cancel during any of it takes effect at the gate before
    // the installing step.
    if (r == 0 && EnterStep(task, SETUP_STEP_COPYING, SETUPSVR_E_CANCELLED_BEFORE_COPY, r)) {
        uint32_t lastError = 0;
        const std::u16string local = m_programFolder + kSettingsToolName;
        if (ResultKind(installer->CopyToClient(local.c_str(), tool, &lastError)) != 0) {
            r = GetCopyErr(lastError);
        }
        PUSH_SYS_INFO info{};
        if (r == 0 &&
            ResultKind(installer->RunGetSysInfo(SysInfoCommand(FieldText(tool), addresses).c_str(), &info)) != 0) {
            r = HVK_RAISE_CODE(SETUPSVR_E_INSTALL_SYSINFO);
        }
        if (r == 0) {
            // The query above ran without the lock; it is taken only to write the answers into the
            // task.
            CAutoLock lock(&m_lock);
            const std::u16string osName = FieldText(info.osName);
            task->Progress().OSVersion = static_cast<int32_t>(OSVersionCodeFromName(osName));
            CutToField(task->Progress().OSName, osName);
            task->Progress().OSLanguage = static_cast<int32_t>(info.language);
        }
        char16_t edition[PUSH_TEXT_UNITS] = {};
        double unused = 0;
        if (r == 0 &&
            ResultKind(installer->RunGetText(EditionCommand(FieldText(tool), addresses).c_str(), edition, &unused)) !=
                0) {
            r = HVK_RAISE_CODE(SETUPSVR_E_INSTALL_TEXT);
        }
        if (r == 0) {
            // Written before the edition is judged, so a task refused because of an installed
            // edition still shows which one was found.
            CAutoLock lock(&m_lock);
            CutToField(task->Progress().KVVerName, FieldText(edition));
        }
        if (r == 0) {
            // The options are read for each task at this point, so a change stored while the
            // computer was being connected still counts.
            options = ReadOptions(m_database.Get());
            // Text in edition means the computer already has one. With reinstall off, which is
            // also the default, the task ends here and the package is not copied; with empty text
            // or reinstall on it goes on.
            if (!options.reinstall && !FieldText(edition).empty()) {
                r = HVK_RAISE_CODE(SETUPSVR_E_EDITION_INSTALLED);
            }
        }
        if (r == 0 && ResultKind(installer->CopyToClient(package.c_str(), packageThere, &lastError)) != 0) {
            r = GetCopyErr(lastError);
        }
    }
    if (r == 0 && EnterStep(task, SETUP_STEP_INSTALLING, SETUPSVR_E_CANCELLED_BEFORE_INSTALL, r)) {
        const std::u16string command = InstallCommand(FieldText(tool), addresses, FieldText(packageThere), clientIP,
                                                      options.installPath, options.joinUE);
        uint32_t lastError = 0;
        // Success means only that the installer was started. Its exit code is not known yet and
        // comes through OnInstallResult.
        if (ResultKind(installer->StartInstall(1, command.c_str(), &lastError)) != 0) {
            r = HVK_RAISE_CODE(SETUPSVR_E_INSTALLER_NOT_STARTED);
        }
    }
    if (r == 0) {
        uint32_t lastError = 0;
        // The disconnect's result becomes the result of the task. A nonzero result is logged, but
        // the task is marked failed below only when its kind is not 0.
        r = installer->Disconnect(&lastError);
        if (r != 0) {
            WriteLog(u"[DeployMgr] disconnecting from %s failed: 0x%I64x\n", clientIP.c_str(),
                     static_cast<unsigned long long>(r));
        }
    }
    if (ResultKind(r) == 0) {
        // The task waits at its last step for the installer's end.
        return r;
    }
    CAutoLock lock(&m_lock);
    // Looked at again because the task may have been cancelled during the module calls. The
    // cancelled state is then kept and only the error is noted; FAILED would overwrite the cancel.
    if (task->Progress().State == SETUP_STATE_CANCELLED) {
        // The scheduler queues the last item when it removes the task.
        task->Progress().err = HVK_RAISE_CODE(SETUPSVR_E_FAILED_AFTER_CANCEL);
    } else {
        task->Progress().err = r;
        task->Progress().State = SETUP_STATE_FAILED;
        QueueProgress(task, true);
    }
    return r;
}

// Takes the installer's end for a computer and closes its task. The task must exist, be at the
// installing step and not be cancelled, checked in that order, each with its own code; a refused
// report changes nothing. Exceptions are turned into a result, so none reaches the module that
// calls.
RESULT64 CSetupServer::OnInstallResult(const char16_t* computer, int32_t exitCode, const char16_t* versionName)
{
    try {
        const std::u16string name = computer ? computer : u"";
        CAutoLock lock(&m_lock);
        CSetupTask* task = FindTask(name);
        if (!task) {
            return HVK_RAISE_CODE(SETUPSVR_E_RESULT_NO_TASK);
        }
        SetupProgress& progress = task->Progress();
        // A report can name a computer whose task has not started its installer, for example one
        // that is still copying. It must not end that task.
        if (progress.Process != SETUP_STEP_INSTALLING) {
            return HVK_RAISE_CODE(SETUPSVR_E_RESULT_NOT_INSTALLING);
        }
        if (progress.State == SETUP_STATE_CANCELLED) {
            return HVK_RAISE_CODE(SETUPSVR_E_RESULT_CANCELLED);
        }
        WriteLog(u"[DeployMgr] the installer on %s ended with %d\n", name.c_str(), exitCode);
        if (exitCode == 0) {
            // The name reported by the installer replaces the edition read before the
            // installation; a null name leaves the field empty.
            CutToField(progress.KVVerName, versionName ? versionName : u"");
            progress.State = SETUP_STATE_SUCCEEDED;
        } else {
            progress.State = SETUP_STATE_FAILED;
            progress.err = GetInstallErr(exitCode);
        }
        // Queued after the state and error are set, and still under the lock, so the report shows
        // the final state.
        QueueProgress(task, true);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}
