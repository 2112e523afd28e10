/*
 * Hands out the deployment manager from a replaceable source or else the console's shared object,
 * and keeps that source and the add windows in statics created on first use.
 */
#include "PushInstallServices.h"

#include "OVObject.h"
#include "UIPublic.h"
#include "interfaces/IUIDeployMgr.h"

namespace {

std::function<IUIDeployMgr*()>& Source()
{
    static std::function<IUIDeployMgr*()> source;
    return source;
}

}  // namespace

IUIDeployMgr* TakePushInstallDeployMgr()
{
    if (Source()) {
        IUIDeployMgr* mgr = Source()();
        if (mgr) {
            // The caller releases one reference, as COvAutoPtr does in HasPushInstallsToResume;
            // without this one the source's own would be used up.
            static_cast<IOVObject*>(mgr)->AddRef();
        }
        return mgr;
    }
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    return shared ? shared->GetDeployMgr() : nullptr;
}

bool HasPushInstallsToResume()
{
    COvAutoPtr<IUIDeployMgr> mgr(TakePushInstallDeployMgr());
    IItems<SetupProgress>* list = nullptr;
    if (!mgr || mgr->GetSetupList(&list) != 0 || !list) {
        return false;
    }
    COvAutoPtr<IItems<SetupProgress>> holder(list);
    return !list->empty();
}

void SetPushInstallDeployMgrSource(std::function<IUIDeployMgr*()> source) { Source() = std::move(source); }

PushInstallAddWindows& GetPushInstallAddWindows()
{
    static PushInstallAddWindows windows;
    return windows;
}
