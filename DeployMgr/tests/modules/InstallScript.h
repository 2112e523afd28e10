// The script of the scripted installer module of the installation tests: what each call of
// IConnectionInfo and IPushInstall answers, and the calls made, in order. The module
// exports "GetInstallScript", which gives the one script of the loaded module.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ResultCode.h"

struct InstallScript {
    std::mutex lock;
    // Factories that give nothing.
    bool noConnectionInfo = false;
    bool noImp = false;
    bool noImpEx = false;
    int32_t reachable = 0;  // what CheckReachable answers
    RESULT64 initResult = 0;
    // Connect of the object of "GetImp" [0] and of "GetImpEx" [1]: result and last error.
    RESULT64 connectResult[2] = {0, 0};
    uint32_t connectError[2] = {0, 0};
    RESULT64 shareResult = 0;
    uint32_t toolCopyError = 0;     // non-zero: the copy of the settings program fails with it
    uint32_t packageCopyError = 0;  // the same for any other file
    RESULT64 sysInfoResult = 0;
    RESULT64 textResult = 0;
    RESULT64 startResult = 0;
    RESULT64 disconnectResult = 0;
    std::u16string osName = u"Windows 10 Pro";
    uint32_t language = 1033;
    std::u16string edition;
    // "GetImpEx", "Connect 127.0.4.71 user", "CopyToClient /path", "RunGetText <line>", ...
    std::vector<std::string> calls;
    // Runs before a call answers, with the call's name (outside the script's lock).
    std::function<void(const std::string& call)> before;

    void Reset()
    {
        std::lock_guard<std::mutex> guard(lock);
        noConnectionInfo = noImp = noImpEx = false;
        reachable = 0;
        initResult = shareResult = sysInfoResult = textResult = startResult = disconnectResult = 0;
        connectResult[0] = connectResult[1] = 0;
        connectError[0] = connectError[1] = 0;
        toolCopyError = packageCopyError = 0;
        osName = u"Windows 10 Pro";
        language = 1033;
        edition.clear();
        calls.clear();
        before = nullptr;
    }
};
