/*
 * Runs the backup program as a child process of the agent, which connects back to it as a peer of
 * its own and answers its version query. On the agent's side, AgentKeyFolder finds the key folder,
 * StartBackupProgram passes it with the endpoint through environment variables and executes the
 * agent's binary again, and StopBackupProgram ends and reaps the child. On the child's side,
 * RunBackupProgram turns those variables into the settings of its own message centre, registers
 * the handler, connects and waits for a stop signal. The link and each call are accepted only from
 * a peer holding this computer's key.
 */
#include "BackupStandIn.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "HostRuntime.h"
#include "Json.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "hvkos/DataFolder.h"
#include "hvkos/Descriptors.h"
#include "hvkos/Guid.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IMsgCenterTrust.h"

namespace hvkhost {

namespace {

constexpr const char* kMe = "hvk-backup-program";
constexpr uint32_t kPipeModule = 6;
constexpr uint32_t kVersionQuery = 21;
constexpr const char16_t* kPipePeer = u"ORVANE_HVK_PIPE_MSG";
// A caller that does not hold the agent's key.
constexpr RESULT64 PIPE_E_NOT_LOCAL = 0x300005;
// How long the link to the agent may take to come up.
constexpr int kLinkWaitPolls = 600;
// 600 polls of 100 ms let the link take about 60 seconds.
constexpr int kLinkPollMs = 100;

// A missing trust interface, a failed query and a key in another state all count as not local, so
// when in doubt the peer is refused.
bool IsLocalPeer(IMsgCenterTrust* trust, uint64_t connection)
{
    PEERKEYINFO info{};
    return trust != nullptr && trust->GetConnectionKey(connection, &info) == 0 && info.state == PEERKEY_LOCAL;
}

std::string ConfigPath() { return hvkos::ProductDataFolder() + "/backup-program.ini"; }

// A variable that is set but empty counts as unset and gives the fallback.
std::string EnvText(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? std::string(value) : fallback;
}

// The module-6 handler: the program's identity for the agent on the same computer.
class CBackupProgram : public IFuncLocalImp {
public:
    CBackupProgram(IMsgCenterTrust* trust, int32_t release, std::u16string version, std::u16string hardwareId)
        : IFuncLocalImp(kPipeModule), m_trust(trust), m_release(release), m_version(std::move(version)),
          m_hardwareId(std::move(hardwareId))
    {
    }

    RESULT64 OnCall(uint64_t connection, uint32_t, uint32_t type, const char16_t*, uint32_t, char16_t* reply,
                    uint32_t* replyBytes) override
    {
        // An exception from building the text becomes a result code here instead of passing into
        // the code that called the handler.
        try {
            // Only the agent of this computer (its own key) learns the program's identity.
            if (!IsLocalPeer(m_trust, connection)) {
                // Checked before the type, so a foreign caller gets the same refusal whatever it
                // asks.
                return HVK_RAISE_CODE(PIPE_E_NOT_LOCAL);
            }
            // Other types, and calls without room for a reply, succeed with nothing written; the
            // caller's *replyBytes keeps its value.
            if (type != kVersionQuery || reply == nullptr || replyBytes == nullptr) {
                return 0;
            }
            JsonValue doc = JsonValue::object();
            doc["KVReleaseVersion"] = m_release;
            doc["KVVersion"] = JsonFromWide(m_version);
            doc["KVHDID"] = JsonFromWide(m_hardwareId);
            const std::u16string text = JsonDump(doc);
            const uint64_t bytes = static_cast<uint64_t>(text.size()) * 2;
            // The size is in bytes without a terminator: 50 characters need 100. If they do not
            // fit, neither the buffer nor *replyBytes changes.
            if (bytes > *replyBytes) {
                return MakeResult(__LINE__, KIND_BUFFER_TOO_SMALL);
            }
            std::memcpy(reply, text.data(), static_cast<size_t>(bytes));
            *replyBytes = static_cast<uint32_t>(bytes);
            return 0;
        } catch (...) {
            return MakeResult(__LINE__, KIND_FAILED);
        }
    }

private:
    IMsgCenterTrust* const m_trust;  // the process's; outlives the handler
    const int32_t m_release;
    const std::u16string m_version;
    const std::u16string m_hardwareId;
};

// The address and port the agent's centre listens on.
bool AgentEndpoint(std::string& address, uint16_t& port)
{
    address = EnvText("HVK_BACKUP_AGENT_ADDRESS", "127.0.0.1");
    // The wildcard is an address to listen on, not one to connect to; an agent listening on all
    // interfaces also answers on loopback.
    if (address == "0.0.0.0") {
        address = "127.0.0.1";
    }
    const long value = std::strtol(EnvText("HVK_BACKUP_AGENT_PORT", "0").c_str(), nullptr, 10);
    // A port of 0, text that is no number or a value above 65535 leads to the listen file below.
    if (value > 0 && value <= 65535) {
        port = static_cast<uint16_t>(value);
        return true;
    }
    // The agent listens on a port of the system's choice: it writes it down once it runs.
    const std::string file = EnvText("HVK_BACKUP_AGENT_LISTEN_FILE", "");
    // Reads the file up to 600 times, 100 ms apart, so for about 60 seconds. Without a file name
    // the loop does not run and the function fails at once.
    for (int i = 0; i < 600 && !file.empty(); ++i) {
        std::ifstream in(file);
        std::string text;
        if (in && std::getline(in, text)) {
            // The port follows the last colon, so colons inside the address do no harm: a line
            // ending in ":5000" gives 5000. A line without a port gives 0 and is read again in the
            // next round.
            const size_t colon = text.rfind(':');
            const long p = colon == std::string::npos ? 0 : std::strtol(text.c_str() + colon + 1, nullptr, 10);
            if (p > 0 && p <= 65535) {
                port = static_cast<uint16_t>(p);
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Must be worked out in the agent's process: the child later points HVK_MC_DATA_FOLDER at a folder
// of its own, so it gets this path through a variable.
std::string AgentListenFile()
{
    const std::string folder = EnvText("HVK_MC_DATA_FOLDER", hvkos::ProductDataFolder());
    return folder + "/listen-agent.txt";
}

}  // namespace

std::string AgentKeyFolder(const char16_t* configFile)
{
    COvAutoPtr<IHVKInitImp> init(static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp")));
    if (!init || init->Init(configFile) != 0) {
        return std::string();  // the host says why when it starts the centre itself
    }
    COvAutoPtr<IMsgCenterTrust> trust(static_cast<IMsgCenterTrust*>(LoadImp("HVKInit.dll", "GetTrustImp")));
    char folder[4096] = {};
    if (!trust || trust->GetIdentityFolder(folder, sizeof folder) != 0) {
        return std::string();
    }
    // The length is bounded by the buffer, so a path that fills it without a terminator is not
    // read past its end.
    return std::string(folder, strnlen(folder, sizeof folder));
}

// Returns the child's pid, or 0 if none was started, which StopBackupProgram accepts as nothing to
// do.
pid_t StartBackupProgram(const std::string& identityFolder)
{
    const std::string config = ConfigPath();
    // A missing setting counts as installed; only an explicit 0 turns the program off.
    if (hvkos::IniReadInt(config, u"Program", u"Installed", 1) == 0) {
        HostLog("hvk-agent", "no backup program on this computer (backup-program.ini: Installed=0)");
        return 0;
    }
    if (identityFolder.empty()) {
        HostLog("hvk-agent", "the backup program stand-in is not started: the agent's key folder is not known");
        return 0;
    }
    // Made once and written back, so later starts report the same id. This happens before the fork
    // because the child reads the id from the same file.
    if (hvkos::IniReadString(config, u"Program", u"HardwareId", u"").empty()) {
        std::u16string id = hvkos::NewGuidText();
        hvkos::IniWriteString(config, u"Program", u"HardwareId", id.c_str());
    }
    // The agent's centre is up already: the port file it wrote is this run's.
    const std::string port = EnvText("HVK_MC_LISTEN_PORT", "0");
    const std::string listenFile = AgentListenFile();
    const std::string self = hvkos::ProgramFolder() + "/hvk-agent";
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        HostLog("hvk-agent", "the backup program stand-in cannot be started");
        return 0;
    }
    if (child == 0) {
        // Ties the child to the agent: the kernel sends it SIGTERM when its parent ends, and the
        // setting survives the execl below.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The agent may have ended between fork and prctl, in which case no signal would come. The
        // parent's pid has then changed, and the child leaves at once.
        if (getppid() != parent) {
            _exit(0);
        }
        setenv("HVK_BACKUP_AGENT_ADDRESS", EnvText("HVK_MC_LISTEN_ADDRESS", "127.0.0.1").c_str(), 1);
        // With the default of 0 the child cannot use this value and takes the port from the listen
        // file instead.
        setenv("HVK_BACKUP_AGENT_PORT", port.c_str(), 1);
        setenv("HVK_BACKUP_AGENT_LISTEN_FILE", listenFile.c_str(), 1);
        setenv("HVK_BACKUP_AGENT_IDENTITY", identityFolder.c_str(), 1);
        // The program talks to the agent through a connection of its own: it keeps none of
        // the agent's sockets (the listening one would outlive a stopped agent).
        hvkos::CloseNonStandardDescriptors();
        execl(self.c_str(), self.c_str(), "--backup-program", static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers and buffered output that the
        // child copied from the agent.
        _exit(127);
    }
    HostLog("hvk-agent", "backup program stand-in started (pid " + std::to_string(child) + ")");
    return child;
}

void StopBackupProgram(pid_t child)
{
    if (child <= 0) {
        return;
    }
    // The child gets 100 polls of 50 ms, about 5 seconds, to end by itself. SIGKILL cannot be
    // blocked, so the last waitpid may wait without a limit. It has to run in the process that
    // forked, since waitpid reaps only its own children.
    kill(child, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    HostLog("hvk-agent", "the backup program stand-in did not stop on SIGTERM; killed");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// Returns 0 after a stop signal, 2 if the port or the key folder is unknown, and 3 if the message
// centre, the handler or the link fails.
int RunBackupProgram()
{
    // Done before the message centre starts, because new threads inherit the signal mask. A stop
    // signal then stays pending until one of the waits below takes it.
    BlockStopSignals();
    const std::string config = ConfigPath();
    const int32_t release = static_cast<int32_t>(hvkos::IniReadInt(config, u"Program", u"Release", 1));
    const std::u16string version = hvkos::IniReadString(config, u"Program", u"Version", u"13.0");
    const std::u16string hardwareId = hvkos::IniReadString(config, u"Program", u"HardwareId", u"");

    std::string address;
    uint16_t port = 0;
    if (!AgentEndpoint(address, port)) {
        HostLog(kMe, "the agent's port is not known; ending");
        return 2;
    }
    // A peer of its own: its name is its id, kept in a folder of its own; its key is the
    // agent's, read from the agent's own folder.
    const std::string identity = EnvText("HVK_BACKUP_AGENT_IDENTITY", "");
    if (identity.empty()) {
        HostLog(kMe, "the agent's key folder is not known; ending");
        return 2;
    }
    const std::string folder = hvkos::ProductDataFolder() + "/backup-program";
    hvkos::CreatePrivateFolder(folder);
    hvkos::IniWriteString(folder + "/HostId.ini", u"Host", u"Id", kPipePeer);
    // The environment was inherited from the agent, so what describes the agent's own centre is
    // replaced or removed here, before Init.
    setenv("HVK_MC_ROLE", "agent", 1);
    setenv("HVK_MC_LISTEN", "0", 1);
    setenv("HVK_MC_DATA_FOLDER", folder.c_str(), 1);
    setenv("HVK_MC_IDENTITY_FOLDER", identity.c_str(), 1);
    unsetenv("HVK_MC_SOURCE_ADDRESS");

    auto* init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
    if (init == nullptr || init->Init(u"agentcfg.txt") != 0) {
        HostLog(kMe, "the message centre did not start; ending");
        if (init != nullptr) {
            init->Release();
        }
        return 3;
    }
    INetBuilder* builder = init->GetNetBuilder();
    IMsgCenterImp* centre = builder != nullptr ? builder->GetMsgCenter() : nullptr;
    COvAutoPtr<IMsgCenterTrust> trust(static_cast<IMsgCenterTrust*>(LoadImp("HVKInit.dll", "GetTrustImp")));
    // The handler keeps the bare pointer. trust is declared outside the branches, so it still
    // holds the interface when program is released.
    auto* program = new CBackupProgram(trust.Get(), release, version, hardwareId);
    int code = 0;
    if (!trust) {
        HostLog(kMe, "the message centre cannot tell who is on a connection; ending");
        code = 3;
    } else if (builder == nullptr || centre == nullptr || builder->RegisterFuncLocal(program) != 0) {
        HostLog(kMe, "the handler cannot be registered; ending");
        code = 3;
    } else {
        NETHOSTID peer{};
        uint64_t connection = 0;
        const std::u16string target = Utf8ToUtf16(address);
        // Success here only means the connection was begun; CheckConnection tells when it is up.
        bool linked = builder->ConnectToServer(target.c_str(), port, &peer, &connection) == 0;
        // The agent takes connections only once its modules are registered, and may be
        // stopped before: a stop signal ends the wait (the signals are blocked, so the
        // wait is where they are taken).
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGINT);
        bool stopped = false;
        for (int i = 0; linked && i < kLinkWaitPolls && centre->CheckConnection(connection, &peer) != 0; ++i) {
            // 100 * 1000000 is 0.1 second in nanoseconds. This field must stay below one second,
            // so kLinkPollMs must stay below 1000.
            const timespec pause{0, kLinkPollMs * 1000000L};
            // Gives the signal's number if one arrived and -1 when the time ran out, so the wait
            // is also the pause between polls.
            if (sigtimedwait(&stops, nullptr, &pause) > 0) {
                stopped = true;
                break;
            }
        }
        if (stopped) {
            HostLog(kMe, "stopped before the agent took its connection");
        } else if (!linked || centre->CheckConnection(connection, &peer) != 0) {
            HostLog(kMe, "cannot connect to the agent; ending");
            // A link alone does not show who answers at that port, so the key is checked here too;
            // OnCall repeats the check for each call.
            code = 3;
        } else if (!IsLocalPeer(trust.Get(), connection)) {
            HostLog(kMe, "the peer at " + address + ":" + std::to_string(port) +
                             " does not hold this computer's agent key; ending");
            code = 3;
        } else {
            HostLog(kMe, "version " + Utf16ToUtf8(version) + " answering the agent at " + address + ":" +
                             std::to_string(port));
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGTERM);
            sigaddset(&set, SIGINT);
            int signalNumber = 0;
            // Nothing is left for this thread to do; the handler answers calls until a stop signal
            // ends the wait.
            sigwait(&set, &signalNumber);
        }
        // Stopped before the handler is unregistered, so that no new call is on its way to it.
        centre->Stop();
        builder->UnregisterFuncLocal(program);
    }
    program->Release();
    if (centre != nullptr) {
        // Also reached when the handler was not registered. After a normal run this is the second
        // Stop, so the centre has to accept being stopped twice.
        centre->Stop();
        centre->Release();
    }
    if (builder != nullptr) {
        builder->Release();
    }
    init->Release();
    return code;
}

}  // namespace hvkhost
