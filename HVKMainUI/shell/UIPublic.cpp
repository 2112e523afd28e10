// The shared object itself: its life, the binding chain and the interface getters.
#include "UIPublic.h"

#include <QCoreApplication>

#include "ModuleBinding.h"
#include "facelib/QFAnimation.h"
#include "facelib/QFBaseSynExecuter.h"

namespace {

// The process-wide object; null before the first GetInstance and after the last Release.
std::atomic<CUIPublic*> g_instance{nullptr};

// The icon provider is made once and kept for the life of the process.
CQFBrowserIconProc* IconProvider()
{
    static CQFBrowserIconProc* const provider = CQFBrowserIconProc::CreateBrowseIconProc();
    return provider;
}

}  // namespace

CUIPublic* CUIPublic::GetInstance()
{
    CUIPublic* instance = g_instance.load();
    if (instance) {
        instance->AddRef();
        return instance;
    }
    instance = new CUIPublic();
    g_instance.store(instance);
    return instance;
}

CUIPublic::CUIPublic() : m_executors(new CAsyncExeMgr()), m_iconProc(IconProvider())
{
    // The box buttons' texts belong to this catalogue; the translations are not kept here.
    QCoreApplication::translate("CUIPublic", "Yes");
    QCoreApplication::translate("CUIPublic", "No");
    QCoreApplication::translate("CUIPublic", "Quit");
}

CUIPublic::~CUIPublic()
{
    m_executors->WaitThreadExist();
    {
        std::lock_guard<std::mutex> lock(m_fileTypeLock);
        m_fileTypes.clear();
    }
    // No plug-in is told to shut down and no library is freed: they stay for the process.
    m_remoteDisk.Release();
    m_deployMgr.Release();
    m_osNames.clear();
    m_log.Release();
    m_task.Release();
    m_init.Release();
    m_nodeMgr.Release();
    m_msgCenter.Release();
    delete m_executors;
}

int32_t CUIPublic::AddRef() { return ++m_references; }

int32_t CUIPublic::Release()
{
    const int32_t count = --m_references;
    if (count == 0) {
        // The process-wide pointer goes before the object.
        g_instance.store(nullptr);
        delete this;
    }
    return count;
}

RESULT64 CUIPublic::Initialize()
{
    // HVKInit and its configuration: without them the console cannot run at all.
    m_init.Attach(static_cast<IHVKInitImp*>(LoadImp(HVK_INIT_MODULE, "GetImp")));
    if (!m_init) {
        return UIPUBLIC_E_NO_INIT_MODULE;
    }
    const RESULT64 initCode = m_init->Init(HVK_CONSOLE_CONFIG_FILE);
    if (initCode != 0) {
        return RaiseFailure(__FILE__, UIPUBLIC_LINE_INIT, initCode);
    }
    // From here a missing module ends the chain quietly (the loader logs what it missed).
    m_nodeMgr.Attach(static_cast<IUINodeMgr*>(LoadImp(HVK_NODEMGR_MODULE, "GetNodeMgrImp")));
    if (!m_nodeMgr) {
        return 0;
    }
    COvAutoPtr<INetBuilder> builder(m_init->GetNetBuilder());
    if (!builder) {
        return 0;
    }
    m_msgCenter.Attach(builder->GetMsgCenter());
    IMsgCenterImp* centre = m_msgCenter.Get();
    m_nodeMgr->Init(centre);
    // DeployMgr's console interface derives from IFuncNetImp alone, which begins it.
    m_deployMgr.Attach(static_cast<IFuncNetImp*>(LoadImpWithArg(HVK_DEPLOYMGR_MODULE, centre, "GetSetupUIImp")));
    if (!m_deployMgr) {
        return 0;
    }
    m_task.Attach(static_cast<IHVKTask*>(LoadImpWithArg(HVK_TASK_PROXY_MODULE, centre, "GetImp")));
    if (!m_task) {
        return 0;
    }
    m_log.Attach(static_cast<IHVKLog*>(LoadImpWithArg(HVK_LOG_PROXY_MODULE, centre, "GetImp")));
    if (!m_log) {
        return 0;
    }
    m_remoteDisk.Attach(
        static_cast<IUIRemoteDiskMgr*>(LoadImpWithArg(HVK_REMOTE_DISK_MODULE, centre, "GetRemoteDiskUIImp")));
    if (!m_remoteDisk) {
        return 0;
    }
    InitOsNames();
    PreloadGroups();
    return 0;
}

template <class T>
T* CUIPublic::Share(const COvAutoPtr<T>& holder)
{
    T* p = holder.Get();
    if (p) {
        static_cast<IOVObject*>(p)->AddRef();
    }
    return p;
}

IUINodeMgr* CUIPublic::GetNodeMgr() { return Share(m_nodeMgr); }
IHVKTask* CUIPublic::GetTaskImp() { return Share(m_task); }
IMsgCenterImp* CUIPublic::GetMsgCenter() { return Share(m_msgCenter); }
IHVKLog* CUIPublic::GetLogImp() { return Share(m_log); }
IUIRemoteDiskMgr* CUIPublic::GetRemoteDiskMgr() { return Share(m_remoteDisk); }

IUIDeployMgr* CUIPublic::GetDeployMgr()
{
    // See Initialize: the interface begins with its IFuncNetImp base.
    return reinterpret_cast<IUIDeployMgr*>(Share(m_deployMgr));
}

RESULT64 CUIPublic::StopMsgCenter()
{
    if (!m_msgCenter) {
        return UIPUBLIC_E_NO_MSG_CENTER;
    }
    return m_msgCenter->Stop();
}

void CUIPublic::BindForTests(IUINodeMgr* nodeMgr, IHVKTask* task)
{
    if (nodeMgr) {
        static_cast<IOVObject*>(nodeMgr)->AddRef();
    }
    m_nodeMgr.Attach(nodeMgr);
    if (task) {
        static_cast<IOVObject*>(task)->AddRef();
    }
    m_task.Attach(task);
}
