// The factories of HVKEmail.so.
#include "FtpLogin.h"
#include "MailSender.h"

#define HVK_EXPORT extern "C" __attribute__((visibility("default")))

HVK_EXPORT void* GetImp() {
    try {
        // Converted to the interface type before it becomes void*, because the caller casts the
        // pointer straight back to that interface.
        IHVKEmailImp* mail = new hvkmail::CMailSender();
        return static_cast<void*>(mail);
    } catch (...) {
        // No exception may cross the C boundary.
        return nullptr;
    }
}

HVK_EXPORT void* GetFtpImp() {
    try {
        IHVKFtp* ftp = new hvkmail::CFtpLogin();
        return static_cast<void*>(ftp);
    } catch (...) {
        return nullptr;
    }
}
