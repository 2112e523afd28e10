// The factories of PushInstall.so that the account checks need.
#include "LsAuthentication.h"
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
