// The console program's one shared object. It binds the console-side plug-ins by name once
// at start-up (Initialize, on a worker thread while the splash shows), keeps their
// interfaces for the life of the process and hands them to windows and pages with one
// reference for the caller (held in a COvAutoPtr for one operation). Its services for the
// pages: groups and computers, tasks and their deployment, passwords in stored form, texts
// of OS types, task states and error codes, message boxes, menus, resources and settings.
//
// Every service checks that the interface it needs is bound and otherwise returns its own
// default code (or an empty value) without a message. Services that call a plug-in block:
// windows run them on executor workers. The box functions and menus belong to the GUI
// thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "OVObject.h"
#include "ResultCode.h"
#include "interfaces/IHVKLog.h"
#include "interfaces/IHVKTask.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IUINodeMgr.h"
#include "interfaces/IUIRemoteDiskMgr.h"
#include "interfaces/StoredCredential.h"

class CAsyncExeMgr;
class CQFBrowserIconProc;
class CQFMenu;
class IUIDeployMgr;
class QWidget;

// The plug-ins of the binding chain, by system name and factory export.
#define HVK_INIT_MODULE "HVKInit.dll"
#define HVK_DEPLOYMGR_MODULE "DeployMgr.dll"
#define HVK_CONSOLE_CONFIG_FILE u"MgrConfig.ini"

// Result codes of the shared object (fixed values; the place is part of each).
constexpr RESULT64 UIPUBLIC_E_NO_INIT_MODULE = 0x370001;     // HVKInit.dll or its factory missing
constexpr RESULT64 UIPUBLIC_E_NO_MSG_CENTER = 0x31f0001;     // StopMsgCenter without a centre
constexpr RESULT64 UIPUBLIC_E_GROUP_INFO = 0x1160001;        // no record or no host manager
constexpr RESULT64 UIPUBLIC_E_SERVER_NAME = 0x1ec0001;       // no buffer or no host manager
constexpr RESULT64 UIPUBLIC_E_TASK_INFO = 0x1310001;         // no record or no task interface
constexpr RESULT64 UIPUBLIC_E_TASK_STATUS = 0x2010001;       // no record or no task interface
constexpr RESULT64 UIPUBLIC_E_DEPLOY = 0x29d0001;            // an interface is missing
constexpr RESULT64 UIPUBLIC_E_DEPLOY_NO_HOSTS = 0x2a10301;   // no computer given
constexpr RESULT64 UIPUBLIC_E_DEPLOY_NONE_READY = 0x2a9008c; // no computer ready
constexpr RESULT64 UIPUBLIC_E_UNDEPLOY = 0x2d60001;          // no task interface
constexpr RESULT64 UIPUBLIC_E_DEPLOY_LOG = 0x30d0001;        // "error" of the not-ready record
constexpr RESULT64 UIPUBLIC_E_HOST_NOT_READY = 0x3150084;    // per computer in that record
// Source lines the failure lines name.
constexpr uint32_t UIPUBLIC_LINE_INIT = 62;
constexpr uint32_t UIPUBLIC_LINE_DECODE = 240;

// Menu entry data of the task and group menus.
constexpr int MENUID_NEW_GROUP = 0x10000001;
constexpr int MENUID_NEW_TASK = 0x10000002;

class CUIPublic : public IOVObject {
public:
    // The shared object with one reference for the caller; the first call makes it. No
    // lock: the first call happens on the GUI thread before any worker exists.
    static CUIPublic* GetInstance();
    // The object keeps its own count (1 for the creator). At zero the process-wide pointer
    // is cleared first, then the object is deleted.
    int32_t AddRef() override;
    int32_t Release() override;

    // Binds, in order, each step only when the previous one succeeded: HVKInit
    // (Init "MgrConfig.ini"), NodeMgr's console role, the message centre, DeployMgr's
    // console role, HVKTaskCUI, HVKLogCUI, RemoteDiskMgr; then the OS names and the group
    // cache. 0x370001 without HVKInit, the code of a failing Init (logged), else 0: a later
    // missing module leaves its interface and every later one unbound.
    RESULT64 Initialize();

    // The bound interfaces with one reference for the caller, or null.
    IUINodeMgr* GetNodeMgr();
    IHVKTask* GetTaskImp();
    IMsgCenterImp* GetMsgCenter();
    IHVKLog* GetLogImp();
    IUIDeployMgr* GetDeployMgr();
    IUIRemoteDiskMgr* GetRemoteDiskMgr();
    // Not reference counted; lives as long as the process.
    CQFBrowserIconProc* GetIconProc() { return m_iconProc; }
    // IMsgCenterImp::Stop of the held centre (it stays held), 0x31f0001 without one.
    RESULT64 StopMsgCenter();
    // Tests: interfaces made in this process take the place of the host manager and the
    // task interface (each held with a reference of its own; null leaves it unbound), so
    // that the services run over them without the binding chain.
    void BindForTests(IUINodeMgr* nodeMgr, IHVKTask* task);

    // Groups and computers.
    QStringList GetGroupIds(bool withDefault, bool withDynamic);
    RESULT64 GetGroupInfo(uint32_t groupId, _Group_Data* record);
    QString GetGroupName(uint32_t groupId, bool skipDynamic);
    QString GetHostName(const QString& hostId);
    void SplitHostsByReady(const QStringList& hostIds, QStringList& ready, QStringList& notReady);
    // buffer: 128 UTF-16 units; the server's name, or its address when the name is empty.
    RESULT64 GetServerName(char16_t* buffer);
    void PreloadGroups();

    // Tasks.
    // Every listed task, read kTasksPerPage a call.
    static constexpr uint32_t kTasksPerPage = 500;
    QList<_tagHVK_TASK_BASE> GetAllTasks();
    RESULT64 QueryTaskInfo(const QString& taskId, _tagHVK_TASK_BASE* record);
    // The last state record of the task (and computer; empty ids add no condition). 0 when
    // a record was delivered, a code of kind KIND_NO_MORE when none was, else the failure.
    RESULT64 GetTaskStatusOnPc(const QString& taskId, const QString& hostId, _tagHVK_TASK_STATUS* record);
    // The names of every task deployed to the computer, its one-computer tasks included
    // (GetAllTasks lists only the shared ones).
    QStringList GetTaskNamesOnPc(const QString& hostId);
    // Deploys to the computers that are ready, with a usage record; on success the others
    // go to the operation log.
    RESULT64 DeployTask(const QStringList& hostIds, const QString& taskId);
    RESULT64 UndeployTask(const NETHOSTID* taskId, const NETHOSTID* hosts, uint32_t hostCount, bool removeImages);
    void WriteDeployLog(const QStringList& notReadyHostIds, const QString& taskId);

    // Passwords in their stored form and back; empty on any failure.
    QString EncodePassword(const QString& text);
    QString DecodePassword(const QString& storedText);

    // Texts, boxes and menus.
    void InitOsNames();
    QString GetOsName(int32_t osType);
    QString GetTaskStateText(uint32_t state);
    // The message box (types 0 message, 1 question, 2 warning, 3 error; the pressed button)
    // and the error box of a code ("0x(%1): %2", one OK button).
    int ShowMsgBox(int type, const QString& text, QWidget* parent, const QString& detail, int buttons,
                   const QString& caption);
    void ShowError(RESULT64 code, QWidget* parent);
    int GetTextWidth(const QString& text, int pixelSize);
    QString GetProductName();
    QString GetProductUrl();
    QStringList GetLoadingFrames();
    // The MIME database's name of a file type (UTF-8 name or extension in and out; the
    // translated "File" when it names none), cached for the life of the object.
    std::string GetFileTypeName(const std::string& nameOrExtension);
    // Where GetFileTypeName asks (a file name in, the type's name or empty out); tests put
    // their own in place, an empty function restores the MIME database.
    using FileTypeSource = std::function<QString(const QString& fileName)>;
    static void SetFileTypeSource(FileTypeSource source);
    CQFMenu* CreateTaskMenu(const QString& title);
    CQFMenu* CreateGroupMenu(const QString& excludedGroupId, const QString& title);
    // 0 Monday to 6 Sunday, from the locale; -1 when it cannot be told.
    int32_t GetFirstDayOfWeek();

private:
    CUIPublic();
    ~CUIPublic() override;

    // The interface with one more reference, or null.
    template <class T>
    static T* Share(const COvAutoPtr<T>& holder);

    std::atomic<int32_t> m_references{1};
    CAsyncExeMgr* m_executors;  // the object's own executor threads
    COvAutoPtr<IMsgCenterImp> m_msgCenter;
    COvAutoPtr<IUINodeMgr> m_nodeMgr;
    COvAutoPtr<IHVKInitImp> m_init;
    COvAutoPtr<IHVKTask> m_task;
    COvAutoPtr<IHVKLog> m_log;
    std::map<int32_t, QString> m_osNames;
    // DeployMgr's console interface, held by the plug-in base it begins with.
    COvAutoPtr<IFuncNetImp> m_deployMgr;
    COvAutoPtr<IUIRemoteDiskMgr> m_remoteDisk;
    CQFBrowserIconProc* m_iconProc;
    std::mutex m_fileTypeLock;
    std::map<std::string, std::string> m_fileTypes;
};

// Free helpers of the console's texts.
// The type counts as a server OS unless it lies in 11 to 16.
bool IsServerOsType(int32_t osType);
// "0x(%1): %2": the code in lower-case hexadecimal without leading zeros and its message.
QString FormatErrorText(RESULT64 code);
// The code's message, trimmed; the translated "Unknown error." when there is none.
QString GetErrorMessage(RESULT64 code);
// 2 when the edition value is "cn", else 0; IsCnEdition: it is 2.
int GetOemEdition();
bool IsCnEdition();
