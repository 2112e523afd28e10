// The installer module of the installation tests: IConnectionInfo and IPushInstall answer
// what the test's script says (InstallScript.h) and note every call; the account export
// "GetLsAuth" is the real one, for the name of this computer.
#include <cstring>
#include <new>

#include "InstallScript.h"
#include "KstString.h"
#include "LsAuthentication.h"
#include "interfaces/IPushInstall.h"

// Lets a test steer an installation by filling one global script, reached through
// GetInstallScript. The scripted factories hand out objects that share this script. Their methods
// first go through Called, which logs the call and runs the hook, and then take the lock and read
// their answer, so a hook can still change the reply to the call it is told about. GetLsAuth
// stands apart and does not touch the script.
#define HVK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

InstallScript g_script;

std::string U8(const char16_t* text) { return text ? Utf16ToUtf8(std::u16string(text)) : std::string("<null>"); }

// Notes the call and runs the test's hook before the call answers.
void Called(const std::string& name, const std::string& detail = std::string())
{
    std::function<void(const std::string&)> before;
    {
        std::lock_guard<std::mutex> guard(g_script.lock);
        g_script.calls.push_back(detail.empty() ? name : name + " " + detail);
        // Copied under the lock but run after its release: std::mutex is not recursive, so a hook
        // that locks the script would otherwise deadlock.
        before = g_script.before;
    }
    if (before) {
        before(name);
    }
}

void Copy(const std::u16string& text, char16_t* out, size_t units)
{
    // units counts the terminator and must be at least 1, or units - 1 wraps; with 200, a longer
    // text is cut to 199 units.
    const size_t n = std::min(text.size(), units - 1);
    std::memcpy(out, text.data(), n * sizeof(char16_t));
    out[n] = 0;
}

class CScriptedConnectionInfo : public IConnectionInfo {
public:
    int32_t CheckReachable(const char16_t* computer, uint32_t timeoutMs) override
    {
        // Must come before the guard below, because Called takes the same lock itself.
        Called("CheckReachable", U8(computer) + " " + std::to_string(timeoutMs));
        std::lock_guard<std::mutex> guard(g_script.lock);
        return g_script.reachable;
    }
};

class CScriptedInstaller : public IPushInstall {
public:
    explicit CScriptedInstaller(int factory) : m_factory(factory) {}

    RESULT64 Init(IPushInstallSink* sink, uint32_t* lastError) override
    {
        Called("Init", sink ? "sink" : "no-sink");
        *lastError = 0;
        std::lock_guard<std::mutex> guard(g_script.lock);
        return g_script.initResult;
    }
    RESULT64 Connect(const char16_t* computer, int32_t, const char16_t* user, const char16_t*,
                     uint32_t* lastError) override
    {
        Called("Connect", U8(computer) + " " + U8(user));
        std::lock_guard<std::mutex> guard(g_script.lock);
        *lastError = g_script.connectError[m_factory];
        // Result and error are set separately in the script, so a test can pair any two values.
        return g_script.connectResult[m_factory];
    }
    RESULT64 CreateShareDir(int32_t* reserved) override
    {
        Called("CreateShareDir");
        *reserved = 0;
        std::lock_guard<std::mutex> guard(g_script.lock);
        return g_script.shareResult;
    }
    RESULT64 RunGetSysInfo(const char16_t* commandLine, PUSH_SYS_INFO* info) override
    {
        Called("RunGetSysInfo", U8(commandLine));
        std::lock_guard<std::mutex> guard(g_script.lock);
        // Leaves the fields not set below at zero; the data is filled in even when sysInfoResult
        // reports a failure.
        std::memset(info, 0, sizeof *info);
        Copy(g_script.osName, info->osName, 200);
        info->language = g_script.language;
        return g_script.sysInfoResult;
    }
    RESULT64 CopyToClient(const char16_t* localPath, char16_t* clientPath, uint32_t* lastError) override
    {
        const std::string local = U8(localPath);
        Called("CopyToClient", local);
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
        // string.
        const std::string name = local.substr(local.find_last_of('/') + 1);
        std::lock_guard<std::mutex> guard(g_script.lock);
        *lastError = name == "PLXCSetting.exe" ? g_script.toolCopyError : g_script.packageCopyError;
        // Written for a failing copy too: "/tmp/pkg.exe" gives "C:\Share\pkg.exe".
        Copy(u"C:\\Share\\" + Utf8ToUtf16(name), clientPath, PUSH_TEXT_UNITS);
        // The scripted error alone decides the result here; unlike Connect, the copy has no result
        // field of its own.
        return *lastError != 0 ? MakeResult(__LINE__, KIND_FAILED) : 0;
    }
    RESULT64 RunGetText(const char16_t* commandLine, char16_t* text, double* value) override
    {
        Called("RunGetText", U8(commandLine));
        std::lock_guard<std::mutex> guard(g_script.lock);
        Copy(g_script.edition, text, PUSH_TEXT_UNITS);
        *value = 0;
        return g_script.textResult;
    }
    RESULT64 StartInstall(int32_t mode, const char16_t* commandLine, uint32_t* lastError) override
    {
        Called("StartInstall", std::to_string(mode) + " " + U8(commandLine));
        *lastError = 0;
        std::lock_guard<std::mutex> guard(g_script.lock);
        return g_script.startResult;
    }
    RESULT64 Disconnect(uint32_t* lastError) override
    {
        Called("Disconnect");
        *lastError = 0;
        std::lock_guard<std::mutex> guard(g_script.lock);
        return g_script.disconnectResult;
    }

private:
    // Index into connectResult and connectError, so only 0 (GetImp) or 1 (GetImpEx) is valid.
    int m_factory;
};

// The caller reads the flag for missing before Called runs, so a hook that changes noImp or
// noImpEx affects the next request, not this one.
void* NewInstaller(int factory, bool missing)
{
    Called(factory == 0 ? "GetImp" : "GetImpEx");
    if (missing) {
        return nullptr;
    }
    IPushInstall* installer = new (std::nothrow) CScriptedInstaller(factory);
    return static_cast<void*>(installer);
}

}  // namespace

// Gives the address of a global, which the caller must not delete; answers and logged calls stay
// until changed or Reset.
HVK_EXPORT InstallScript* GetInstallScript() { return &g_script; }

HVK_EXPORT void* GetConnectionInfo()
{
    Called("GetConnectionInfo");
    if (g_script.noConnectionInfo) {
        return nullptr;
    }
    IConnectionInfo* info = new (std::nothrow) CScriptedConnectionInfo();
    return static_cast<void*>(info);
}

HVK_EXPORT void* GetImp() { return NewInstaller(0, g_script.noImp); }

HVK_EXPORT void* GetImpEx() { return NewInstaller(1, g_script.noImpEx); }

HVK_EXPORT void* GetLsAuth()
{
    try {
        ILsAuthentication* auth = new hvkauth::CLsAuthentication();
        return static_cast<void*>(auth);
    } catch (...) {
        return nullptr;
    }
}
