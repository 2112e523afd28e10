// A stand-in of NodeMgr.so for the destination window's share check: the account "backup"
// with the password "s3cret" may use the share "\\127.0.18.5\images", nothing else. Built
// once with the export and once without it (HVK_STANDIN_NO_EXPORT).
#include <string>

#include "ResultCode.h"

namespace {

RESULT64 Check(const char16_t* path, const char16_t* user, const char16_t* password)
{
    if (!path || !user || !password)
        return MakeResult(0x51, KIND_BAD_ARGUMENT);
    const bool ok = std::u16string(path) == u"\\\\127.0.18.5\\images" && std::u16string(user) == u"backup" &&
                    std::u16string(password) == u"s3cret";
    return ok ? 0 : MakeResult(0x52, KIND_FAILED);
}

}  // namespace

#ifdef HVK_STANDIN_NO_EXPORT
extern "C" __attribute__((visibility("default"))) RESULT64 VerifyShareAccountElsewhere(const char16_t* path,
                                                                                         const char16_t* user,
                                                                                         const char16_t* password)
{
    return Check(path, user, password);
}
#else
extern "C" __attribute__((visibility("default"))) RESULT64 VerfyShareAccount(const char16_t* path,
                                                                              const char16_t* user,
                                                                              const char16_t* password)
{
    return Check(path, user, password);
}
#endif
