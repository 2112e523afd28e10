// The factories of PushInstall.so: the account checks and the installer.
#include "LsAuthentication.h"
#include "PushInstaller.h"
#include "RsAuthentication.h"

#define HVK_EXPORT extern "C" __attribute__((visibility("default")))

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

namespace {

void* NewInstaller()
{
    try {
        IPushInstall* installer = new hvkpush::CPushInstall();
        return static_cast<void*>(installer);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

// The two installer factories give the same object here: on Windows they differ in how
// they reach a computer, which the computers of this stand-in do not.
HVK_EXPORT void* GetImp() { return NewInstaller(); }

HVK_EXPORT void* GetImpEx() { return NewInstaller(); }

HVK_EXPORT void* GetConnectionInfo()
{
    try {
        IConnectionInfo* info = new hvkpush::CConnectionInfo();
        return static_cast<void*>(info);
    } catch (...) {
        return nullptr;
    }
}
