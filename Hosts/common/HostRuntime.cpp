#include "HostRuntime.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "KstString.h"
#include "ModuleBinding.h"
#include "WriteLog.h"
#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "interfaces/IHVKLog.h"
#include "interfaces/IHvkDB.h"
#include "interfaces/IMsgCenterStartup.h"
#if __has_include("interfaces/IHVKTask.h")
#include "interfaces/IHVKTask.h"
#define HVK_HOST_HAS_TASK_INTERFACE 1
#endif

namespace hvkhost {

namespace {

struct Bound {
    ModuleEntry entry;
    void* object = nullptr;               // as the factory returned it
    IFuncLocalImp* handler = nullptr;     // registered handler, if any
};

IOVObject* AsObject(const ModuleEntry& entry, void* object)
{
    switch (entry.use) {
    case ModuleUse::LogHandler:
        return static_cast<IOVObject*>(static_cast<IHVKLog*>(object));
#ifdef HVK_HOST_HAS_TASK_INTERFACE
    case ModuleUse::TaskHandler:
        return static_cast<IOVObject*>(static_cast<IHVKTask*>(object));
#else
    case ModuleUse::TaskHandler:
#endif
    case ModuleUse::Handler:
        return static_cast<IOVObject*>(static_cast<IFuncLocalImp*>(object));
    case ModuleUse::Database:
    default:
        // The object root is a virtual base: the pointer must be converted through the
        // interface type that the factory returned.
        return static_cast<IOVObject*>(static_cast<IHvkDB*>(object));
    }
}

IFuncLocalImp* AsHandler(const ModuleEntry& entry, void* object)
{
    switch (entry.use) {
    case ModuleUse::LogHandler:
        return static_cast<IFuncLocalImp*>(static_cast<IHVKLog*>(object));
#ifdef HVK_HOST_HAS_TASK_INTERFACE
    case ModuleUse::TaskHandler:
        return static_cast<IFuncLocalImp*>(static_cast<IHVKTask*>(object));
#else
    case ModuleUse::TaskHandler:
        // The task interface derives from IFuncLocalImp as its first and only base, so
        // the pointer is the same one.
#endif
    case ModuleUse::Handler:
        return static_cast<IFuncLocalImp*>(object);
    default:
        return nullptr;
    }
}

std::string Code(RESULT64 r)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(r));
    return buf;
}

// Threads of this process, the calling one included.
size_t ThreadCount()
{
    size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ++n;
            }
        }
        ::closedir(dir);
    }
    return n;
}

bool ModuleFileExists(const char* library)
{
    struct stat st {};
    std::string path = hvkos::ModuleFolder() + "/" + hvkos::SystemNameToFileName(library);
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

void HostLog(const char* programName, const std::string& line)
{
    std::fprintf(stdout, "%s: %s\n", programName, line.c_str());
    std::fflush(stdout);
    std::string text = std::string(programName) + ": " + line + "\n";
    std::u16string wide = Utf8ToUtf16(text);
    WriteLog(u"%s", wide.c_str());
}

void BlockStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int RunHost(const HostOptions& options)
{
    const char* me = options.programName;
    auto* init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
    if (!init) {
        HostLog(me, "the message centre HVKInit.so cannot be loaded; ending");
        return 2;
    }
    RESULT64 r = init->Init(options.configFile);
    if (r != 0) {
        HostLog(me, "the message centre did not start (" + Code(r) + "); ending");
        init->Release();
        return 3;
    }
    INetBuilder* builder = init->GetNetBuilder();
    IMsgCenterImp* centre = builder ? builder->GetMsgCenter() : nullptr;
    if (!builder || !centre) {
        HostLog(me, "the message centre gives no builder; ending");
        return 3;
    }
    NETHOSTID self{};
    centre->GetLocalHostId(&self);
    size_t n = 0;
    while (n < 40 && self.id[n]) ++n;
    HostLog(me, "message centre up as " + Utf16ToUtf8(std::u16string(self.id, n)));

    std::vector<Bound> bound;
    std::set<std::string> missing;
    for (const ModuleEntry& entry : options.modules) {
        if (!ModuleFileExists(entry.library)) {
            // One line per missing module, however many of its exports the role uses.
            if (missing.insert(entry.library).second) {
                HostLog(me, std::string(entry.library) + " is not there; skipped");
            }
            continue;
        }
        void* object = entry.arg == FactoryArg::MsgCenter
                           ? LoadImpWithArg(entry.library, static_cast<void*>(centre), entry.exportName)
                           : LoadImp(entry.library, entry.exportName);
        if (!object) {
            HostLog(me, std::string(entry.library) + " \"" + entry.exportName + "\" gave nothing; skipped");
            continue;
        }
        Bound b;
        b.entry = entry;
        b.object = object;
        if (entry.use != ModuleUse::Database) {
            IFuncLocalImp* handler = AsHandler(entry, object);
            r = builder->RegisterFuncLocal(handler);
            if (r == 0) {
                b.handler = handler;
                HostLog(me, std::string(entry.library) + " \"" + entry.exportName + "\" serves module " +
                                std::to_string(handler->GetModuleId()));
                if (handler->GetModuleId() != entry.moduleId) {
                    HostLog(me, "  (expected module " + std::to_string(entry.moduleId) + ")");
                }
            } else {
                HostLog(me, std::string(entry.library) + " could not be registered (" + Code(r) + ")");
            }
        } else {
            HostLog(me, std::string(entry.library) + " \"" + entry.exportName + "\" bound");
        }
        bound.push_back(b);
    }
    // Only now may peers come in: before, a call for a module not yet registered was refused
    // as unserved and a connection was announced to none of the modules' call-backs.
    if (auto* startup = static_cast<IMsgCenterStartup*>(LoadImp("HVKInit.dll", "GetStartupImp"))) {
        r = startup->AcceptIncoming();
        startup->Release();
        if (r != 0) {
            HostLog(me, "the message centre does not take connections (" + Code(r) + ")");
        }
    }
    HostLog(me, "running; SIGTERM or SIGINT stops");

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    int signalNumber = 0;
    sigwait(&set, &signalNumber);
    HostLog(me, std::string("stopping on ") + (signalNumber == SIGINT ? "SIGINT" : "SIGTERM"));
    // A query or immediate statement that runs long (and every handler waiting for the
    // database behind it) would hold the stop for as long as it runs: the one running at
    // this instant ends here and its transaction is rolled back. What this does not bound:
    // a flush of the write-behind queue is left to finish (callers were told those writes
    // were accepted; the release writes whatever is still queued), and a statement that
    // begins after this call (a handler that was waiting for the database) runs to its end
    // before the centre's stop and the module's release return.
    for (const Bound& b : bound) {
        if (b.entry.use == ModuleUse::Database) {
            static_cast<IHvkDB*>(b.object)->InterruptRunning();
        }
    }

    // No new messages while the modules go away; the disconnect call-backs have run.
    centre->Stop();
    for (auto it = bound.rbegin(); it != bound.rend(); ++it) {
        if (it->handler) {
            builder->UnregisterFuncLocal(it->handler);
        }
    }
    for (auto it = bound.rbegin(); it != bound.rend(); ++it) {
        AsObject(it->entry, it->object)->Release();
    }
    // A module that reconnected while it was being released is cut off here.
    centre->Stop();
    centre->Release();
    builder->Release();
    init->Release();
    // Every thread has ended by now (the centre's with its Stop, the modules' with their
    // release): a thread still running while the program exits races the exit-time
    // checks and handlers. Said aloud, so that a module that leaves one behind is found.
    const size_t threads = ThreadCount();
    if (threads > 1) {
        HostLog(me, std::to_string(threads - 1) + " thread(s) still running at exit");
    }
    HostLog(me, "stopped");
    return 0;
}

bool PrepareCentreEnvironment(const char* programName, const char* configFile,
                              const char16_t* portKey, int64_t defaultPort, const char* role)
{
    // Whatever a module creates is this user's alone, and nothing is started on a data
    // folder that someone else could change.
    umask(077);
    const std::string problem = hvkos::DataFolderProblem();
    if (!problem.empty()) {
        std::fprintf(stderr, "%s: %s; not starting\n", programName, problem.c_str());
        return false;
    }
    const std::string config = hvkos::ProgramFolder() + "/" + configFile;
    const int64_t port = hvkos::IniReadInt(config, u"net", portKey, defaultPort);
    if (port <= 0 || port > 65535) {
        HostLog(programName, std::string(configFile) + ": [net] " + WideToAnsi(portKey, WideLength(portKey)) + " " +
                                 std::to_string(port) + " is no port");
        return false;
    }
    setenv("HVK_MC_ROLE", role, 1);
    setenv("HVK_MC_LISTEN_PORT", std::to_string(port).c_str(), 0);
    // Whoever starts the centre first (the agent asks it for its key folder before RunHost),
    // it takes no peer until RunHost has registered the modules.
    auto* startup = static_cast<IMsgCenterStartup*>(LoadImp("HVKInit.dll", "GetStartupImp"));
    if (startup) {
        const RESULT64 r = startup->HoldIncoming();
        startup->Release();
        if (r != 0) {
            HostLog(programName, "the message centre runs already and cannot wait for the modules (" + Code(r) + ")");
            return false;
        }
    }
    return true;
}

}  // namespace hvkhost
