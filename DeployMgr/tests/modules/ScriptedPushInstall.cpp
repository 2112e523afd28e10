// The installer module as the deployment tests script it: "GetImp" gives an installer that
// proves the module is there (it reaches no computer: no [PushInstall] Root is configured),
// and the account exports of the real module ("GetLsAuth", "GetRsAuth"), which the
// host-management server needs for the computer's name.
#include <new>

#include "LsAuthentication.h"
#include "OVObject.h"
#include "PushInstaller.h"
#include "RsAuthentication.h"

#define HVK_EXPORT extern "C" __attribute__((visibility("default")))

HVK_EXPORT void* GetImp()
{
    try {
        IPushInstall* installer = new hvkpush::CPushInstall();
        return static_cast<void*>(installer);
    } catch (...) {
        return nullptr;
    }
}

HVK_EXPORT void* GetLsAuth()
{
    try {
        ILsAuthentication* auth = new hvkauth::CLsAuthentication();
        return static_cast<void*>(auth);
    } catch (...) {
        return nullptr;
    }
}

HVK_EXPORT void* GetRsAuth()
{
    try {
        IRsAuthentication* auth = new hvkauth::CRsAuthentication();
        return static_cast<void*>(auth);
    } catch (...) {
        return nullptr;
    }
}
