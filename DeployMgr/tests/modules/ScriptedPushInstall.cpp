// The installer module as the deployment tests script it: "GetImp" gives an object that
// proves the installer is there, and the account exports of the real module ("GetLsAuth",
// "GetRsAuth"), which the host-management server needs for the computer's name.
#include <new>

#include "LsAuthentication.h"
#include "OVObject.h"
#include "RsAuthentication.h"

#define HVK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class CScriptedInstaller : public virtual IOVObject {
};

}  // namespace

HVK_EXPORT void* GetImp()
{
    try {
        IOVObject* installer = new CScriptedInstaller();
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
