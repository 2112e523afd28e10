// Registers N simulated managed computers with one console service, connects them all,
// makes them check in, leaves them idle, restarts the service and lets them all connect
// again, on loopback. Prints, for each N, each figure beside its goal:
//   - registrations per second: a console adds every computer (the service connects to
//     it, sends the join, the computer registers on that connection, the service stores
//     it), from 8 console threads at once;
//   - connect-all: the time for all N computers to connect and be greeted (at most
//     --connect-window at once), first with the service running, then after a restart
//     of the service (every computer connects again), with the time per 1,000;
//   - check-in latency percentiles: every computer checks in (the service reads and
//     updates its record) 5 times, 16 check-ins in flight at once; apart also for the
//     first check-in of each computer and the later ones, each beside the goal. The first
//     one is an agent's full check-in after a connect: it reports the computer's hardware,
//     which the service replaces (a write and its commit on every such check-in), and it
//     writes the computer's new address too: the links come from other addresses
//     (--source-net) than the ones the computers registered from (a site sees that only
//     when computers are new or renumbered). Whether the service's data lie on a disk or in
//     memory is printed;
//   - the service's memory per connected computer (its RSS, and what the connections
//     added to it) and its CPU while every computer is connected and idle, over a whole
//     number of keep-alive periods, with the computers' keep-alives spread evenly over
//     the period (as computers that checked in at different times have them);
//   - deployment: the console creates a task through its task proxy and deploys it to
//     all N computers, once before they connect and once while all are connected (the
//     service then posts the task to each one's connection), in ms per computer.
// The service is the real hvk-service in its own folders. The computers are registered
// by message centres (each with its own key, listening on a port of its own) in worker
// processes of this program, 1,000 at a time in one worker that then ends. Once
// registered, each computer is one TLS link with its own key in a pool of this process
// driven by one io thread (LinkPool), the way an agent's link looks to the service.
// Any refused registration, failed connection or failed check-in is named on standard
// error and makes the exit status 1, except the computers that the service refuses because
// its descriptor limit is spent (it holds about the limit less 128): those are the limit at
// work and are reported as such.
//
// The service's data lie in TMPDIR (default /tmp): on a disk each registration waits for
// the database's commits; TMPDIR=/dev/shm takes the disk out.
//
// Usage: bench_agents [options] [N ...]   (default N: 1000 10000)
//   --service-address A   the service listens on A (127.0.165.1)
//   --port P              its port (61810); the announce port is P+1, the computers' P+88
//   --computer-net X.Y.Z. the workers' computers listen on X.Y.Z.<worker+1> (127.0.171.)
//   --source-net X.Y.Z.   the links come from X.Y.Z.1 .. X.Y.Z.<K>, in turn (127.0.170.)
//   --sources K           that many source addresses (20): the service lets each address
//                         have only so many connections that have not said hello yet, so
//                         a connect window of W holds about W / K of them per address
//   --idle-seconds S      the idle period measured (40), rounded up to a whole number of
//                         keep-alive periods (40 s; 20 s with --old-agents)
//   --connect-window W    connections being made at once (256)
//   --old-agents          the links send a keep-alive every period, as earlier agents do
//   --modules DIR         the service loads its modules from DIR (default: this program's
//                         folder), to measure another build of a module against this one
//   --no-restart          skip the restart and the second connect-all
//   --strangers K         after the idle period, a second one as long while K strangers
//                         (consoles that never log in, each in a thread of a child process)
//                         flood the service from one address with posts it refuses and
//                         connect again at once whenever they are closed: the service's CPU,
//                         threads and the computers' check-ins with the flood, beside the
//                         figures without it, and what its log says of the address's rate
//   --stranger-address A  the strangers' address (the source net's .251)
#include <fcntl.h>
#include <signal.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Json.h"
#include "LinkPool.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "MsgCenter.h"
#include "interfaces/IHVKTask.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kConsoleThreads = 8;
constexpr int kCheckInsAtOnce = 16;
constexpr int kCheckInsPerComputer = 5;
constexpr int kComputersPerWorker = 1000;
// The service's keep-alive period (its default).
constexpr uint32_t kKeepAliveMs = 20000;

// Goals the figures are printed against.
constexpr double kGoalCheckInP99Ms = 50;
constexpr double kGoalKbPerConnection = 20;
constexpr double kGoalIdleCpuPercentAt10000 = 2;
constexpr double kGoalDeployMsPerComputer = 0.2;

struct Options {
    std::vector<int> sizes;
    std::string serviceAddress = "127.0.165.1";
    uint16_t port = 61810;
    std::string computerNet = "127.0.171.";
    std::string sourceNet = "127.0.170.";
    int sources = 20;
    int idleSeconds = 40;
    int connectWindow = 256;
    bool oldAgents = false;
    bool restart = true;
    std::string modules;
    int strangers = 0;
    std::string strangerAddress;
};

std::u16string Id(const NETHOSTID& id)
{
    size_t n = 0;
    while (n < 40 && id.id[n] != 0) {
        ++n;
    }
    return std::u16string(id.id, n);
}

RESULT64 Call(IMsgCenterImp* centre, uint64_t connection, bool byConnection, uint32_t type, const JsonValue& request,
              JsonValue& answer)
{
    const std::u16string text = JsonDump(request);
    std::vector<char16_t> reply(4096, 0);
    uint32_t replyBytes = static_cast<uint32_t>(reply.size() * 2);
    RESULT64 r = byConnection ? centre->SendSyncMsgTo(5, type, connection, text.data(),
                                                      static_cast<uint32_t>(text.size() * 2), reply.data(),
                                                      &replyBytes, 300)
                              : centre->SendSyncMsg(5, type, nullptr, nullptr, text.data(),
                                                    static_cast<uint32_t>(text.size() * 2), reply.data(),
                                                    &replyBytes, 300);
    if (r != 0) {
        return r;
    }
    if (!JsonParseBytes(answer, reply.data(), replyBytes)) {
        return MakeResult(__LINE__, KIND_BAD_ARGUMENT);
    }
    uint64_t code = 0;
    JsonMemberUInt64(answer, u"ErrorCode", code);
    return code;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p / 100.0 * (values.size() - 1) + 0.5));
    return values[index];
}

// ---- the worker: simulated computers ---------------------------------------------------

// A managed computer as the service sees one: it answers the join by registering on the
// join's connection, and checks in on a connection of its own.
class SimulatedComputer : public IFuncLocalImp {
public:
    SimulatedComputer(int index, std::string address) : IFuncLocalImp(5), m_index(index), m_address(std::move(address)) {}

    bool Start(const std::string& folder)
    {
        hvkmc::CenterSettings settings;
        settings.role = hvkmc::CenterRole::Agent;
        settings.listen = true;
        settings.listenAddress = m_address;
        settings.listenPort = 0;
        settings.sourceAddress = m_address;
        settings.dataFolder = folder;
        m_centre = new hvkmc::MsgCenter();
        if (m_centre->InitWithSettings(settings) != 0 || m_centre->RegisterFuncLocal(this) != 0) {
            return false;
        }
        NETHOSTID id{};
        m_centre->GetLocalHostId(&id);
        m_id = Id(id);
        return true;
    }

    void Stop()
    {
        if (m_centre != nullptr) {
            m_centre->Stop();
            m_centre->UnregisterFuncLocal(this);
            m_centre->Release();
            m_centre = nullptr;
        }
    }

    RESULT64 OnCall(uint64_t connection, uint32_t, uint32_t type, const char16_t*, uint32_t, char16_t* reply,
                    uint32_t* replyBytes) override
    {
        if (type != 7 || reply == nullptr || replyBytes == nullptr) {
            return 0;
        }
        JsonValue registration = JsonValue::object();
        registration["HOSTID"] = JsonFromWide(m_id);
        registration["OSVersion"] = 11;
        registration["IP"] = m_address;
        registration["ComputerName"] = "SIM" + std::to_string(m_index);
        registration["UserName"] = "backup";
        registration["UserKey"] = "Bench-Pass1";
        registration["mac"] = "02-00-00-00-00-01";
        registration["state"] = 0;
        registration["KVRV"] = 1;
        registration["KVVersion"] = "13.0";
        registration["KVHDID"] = "HD-" + std::to_string(m_index);
        registration["MemorySize"] = "8.00G";
        registration["CPUs"] = JsonValue::object({{"Bench CPU  3.00 GHz", 4}});
        // The service's join arrives as a candidate; a real agent checks its account first.
        RESULT64 r = m_centre->PromoteCandidate(connection);
        JsonValue answer;
        if (r == 0) {
            r = Call(m_centre, connection, true, 8, registration, answer);
        }
        JsonValue doc = JsonValue::object();
        doc["id"] = JsonFromWide(m_id);
        doc["ErrorCode"] = r;
        const std::u16string text = JsonDump(doc);
        const uint32_t bytes = static_cast<uint32_t>(text.size() * 2);
        if (bytes <= *replyBytes) {
            std::memcpy(reply, text.data(), bytes);
            *replyBytes = bytes;
        }
        return 0;
    }

    const std::u16string& HostId() const { return m_id; }

    uint16_t Port() const { return m_centre->ListeningPort(); }

private:
    const int m_index;
    const std::string m_address;
    hvkmc::MsgCenter* m_centre = nullptr;
    std::u16string m_id;
};

// Runs work(i) for i in [0, count) on threads threads.
template <typename Work>
void Spread(int count, int threads, Work work)
{
    std::atomic<int> next{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                work(i);
            }
        });
    }
    for (auto& t : running) {
        t.join();
    }
}

// The worker's side of the conversation, one line each way (its standard input and
// output): "computer <port> <id> <folder>" per computer then "ready <failed>"; "quit"
// stops the computers (registered by then) and ends the worker.
int WorkerMain(int first, int count, const std::string& address, const std::string& root)
{
    std::vector<SimulatedComputer*> computers;
    for (int i = 0; i < count; ++i) {
        computers.push_back(new SimulatedComputer(first + i, address));
    }
    std::vector<char> started(static_cast<size_t>(count), 0);
    Spread(count, 8, [&](int i) {
        started[i] = computers[i]->Start(root + "/computers/" + std::to_string(first + i)) ? 1 : 0;
    });
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        if (!started[i]) {
            ++failed;
            continue;
        }
        std::printf("computer %u %s %s\n", computers[i]->Port(), Utf16ToUtf8(computers[i]->HostId()).c_str(),
                    (root + "/computers/" + std::to_string(first + i)).c_str());
    }
    std::printf("ready %d\n", failed);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
    }
    for (auto* c : computers) {
        c->Stop();
    }
    for (auto* c : computers) {
        c->Release();
    }
    return 0;
}

// What /proc tells of a process at one moment.
struct ProcSample {
    double rssKb = 0;
    double anonKb = 0;
    int threads = 0;
    int fds = 0;
    double cpuSeconds = 0;
    Clock::time_point at = Clock::now();
};

ProcSample Sample(pid_t pid)
{
    ProcSample s;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream words(line);
        std::string key;
        double value = 0;
        words >> key >> value;
        if (key == "VmRSS:") {
            s.rssKb = value;
        } else if (key == "RssAnon:") {
            s.anonKb = value;
        } else if (key == "Threads:") {
            s.threads = static_cast<int>(value);
        }
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) {
                utime = std::stoull(field);
            } else if (i == 15) {
                stime = std::stoull(field);
            }
        }
        s.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        ++s.fds;
    }
    return s;
}

// ---- the strangers: a child process that floods the service from one address -----------

// threads strangers, each a console's centre of its own that connects from address, posts
// requests the service refuses (it never logs in) as fast as it can, and connects again at
// once when the service closes it; until the process is ended. Prints "flooding" once the
// threads run and, at its end, the connections it made.
int StrangerMain(int threads, const std::string& address, const std::string& service, uint16_t port,
                 const std::string& root)
{
    std::atomic<uint64_t> connections{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> flood;
    for (int t = 0; t < threads; ++t) {
        flood.emplace_back([&, t] {
            hvkmc::CenterSettings settings;
            settings.role = hvkmc::CenterRole::Console;
            settings.dataFolder = root + "/stranger-" + std::to_string(t);
            settings.sourceAddress = address;
            auto* centre = new hvkmc::MsgCenter();
            if (centre->InitWithSettings(settings) != 0) {
                centre->Release();
                return;
            }
            const std::u16string to = Utf8ToUtf16(service);
            const std::u16string request = u"{}";
            while (!stop.load()) {
                NETHOSTID peer{};
                uint64_t connection = 0;
                if (centre->Connect(to.c_str(), port, &peer, &connection) != 0) {
                    continue;
                }
                ++connections;
                // Group lists without a login: each one refused.
                while (!stop.load() && centre->PostMsg(5, 10, nullptr, nullptr, request.data(),
                                                       static_cast<uint32_t>(request.size() * 2)) == 0) {
                }
                centre->Disconnect(connection);
            }
            centre->Stop();
            centre->Release();
        });
    }
    std::printf("flooding\n");
    std::fflush(stdout);
    // Ended by the parent's SIGTERM: the threads stop, and the count goes out.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int signal = 0;
    sigwait(&set, &signal);
    stop = true;
    for (auto& t : flood) {
        t.join();
    }
    std::printf("connections %llu\n", static_cast<unsigned long long>(connections.load()));
    return 0;
}

// ---- the parent: the service, the console and the workers ------------------------------

struct Service {
    pid_t pid = -1;
    std::string folder;
    std::string program;
    std::string modules;
    std::string address;
    uint16_t port = 0;

    bool Start(const std::string& bin, const std::string& root, const Options& o)
    {
        folder = root + "/service";
        program = folder + "/bin";
        modules = o.modules.empty() ? bin : o.modules;
        address = o.serviceAddress;
        port = o.port;
        fs::create_directories(program);
        fs::create_directories(folder + "/data/Orvane/HVK");
        fs::copy_file(bin + "/hvk-service", program + "/hvk-service");
        fs::create_symlink(bin + "/libhvk_process.so", program + "/libhvk_process.so");
        std::ofstream(program + "/servercfg.txt") << "[net]\nPORT=" << port << "\nClientPort=" << port + 88 << "\n";
        std::ofstream(folder + "/data/Orvane/HVK/netwire.ini")
            << "[Adapter]\nName=lo\nAddress=" << address << "\n[Computer]\nName=BENCHSERVER\n[Broadcast]\n"
               "Address=127.255.255.255\nPort="
            << port + 1 << "\n";
        return Run();
    }

    // Starts the service (again) on its folder.
    bool Run()
    {
        const std::string log = folder + "/service.log";
        pid = fork();
        if (pid == 0) {
            setenv("HVK_COMMON_APPDATA", (folder + "/data").c_str(), 1);
            setenv("HVK_MODULE_DIR", modules.c_str(), 1);
            setenv("HVK_MC_LISTEN_ADDRESS", address.c_str(), 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            unsetenv("HVK_MC_LISTEN_PORT");
            unsetenv("HVK_MC_ROLE");
            unsetenv("HVK_MC_DATA_FOLDER");
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            execl((program + "/hvk-service").c_str(), "hvk-service", static_cast<char*>(nullptr));
            _exit(127);
        }
        size_t seen = 0;
        {
            std::ifstream in(log);
            seen = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()).size();
        }
        (void)seen;
        for (int i = 0; i < 600; ++i) {
            std::ifstream in(log);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.find("running;", m_logSeen) != std::string::npos) {
                m_logSeen = text.size();
                return true;
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void Stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) != pid; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
        }
        std::ifstream in(folder + "/service.log");
        m_logSeen = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()).size();
    }

private:
    size_t m_logSeen = 0;
};

// A worker process and the two pipes to it.
class Worker {
public:
    bool Start(const std::string& address, int first, int count, const std::string& root)
    {
        m_address = address;
        const std::vector<std::string> args = {hvkos::ProgramFolder() + "/bench_agents", "--computers",
                                               std::to_string(first), std::to_string(count), m_address, root};
        std::vector<char*> argv;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        int toWorker[2], fromWorker[2];
        if (pipe2(toWorker, O_CLOEXEC) != 0 || pipe2(fromWorker, O_CLOEXEC) != 0) {
            return false;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(toWorker[0], 0);
            dup2(fromWorker[1], 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(toWorker[0]);
        close(fromWorker[1]);
        m_in = toWorker[1];
        m_out = fdopen(fromWorker[0], "r");
        return m_pid > 0 && m_out != nullptr;
    }

    // The next line from the worker; empty when it ended.
    std::string Read()
    {
        char buffer[256];
        if (m_out == nullptr || std::fgets(buffer, sizeof buffer, m_out) == nullptr) {
            return std::string();
        }
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        return line;
    }

    // The number after word in the next line; -1 when the line is something else.
    int Expect(const std::string& word)
    {
        const std::string line = Read();
        if (line.rfind(word + " ", 0) != 0) {
            return -1;
        }
        return std::atoi(line.c_str() + word.size() + 1);
    }

    bool Send(const std::string& line)
    {
        const std::string text = line + "\n";
        return m_in >= 0 && write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    void Stop()
    {
        if (m_in >= 0) {
            Send("quit");
            close(m_in);
            m_in = -1;
        }
        if (m_out != nullptr) {
            std::fclose(m_out);
            m_out = nullptr;
        }
        if (m_pid > 0) {
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

    const std::string& Address() const { return m_address; }

private:
    std::string m_address;
    pid_t m_pid = -1;
    int m_in = -1;
    FILE* m_out = nullptr;
};

struct Target {
    std::string address;
    uint16_t port;
    std::string id;
    std::string folder;
};

// Collects what went wrong in one run; each line goes to standard error.
struct Problems {
    int count = 0;
    void Add(int n, const std::string& what)
    {
        if (n != 0) {
            std::fprintf(stderr, "bench_agents: %s\n", what.c_str());
            ++count;
        }
    }
};

const char* Holds(bool yes) { return yes ? "met" : "MISSED"; }

// Where the service's data lie: its database's commits wait for a disk, or not.
const char* DataMedium(const std::string& folder)
{
    struct statfs fs {};
    if (statfs(folder.c_str(), &fs) != 0) {
        return "unknown";
    }
    return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC ? "in memory (tmpfs)" : "on disk";
}

// The service's own soft descriptor limit (it raises it to the hard one at its start); 0
// when it cannot be read.
uint64_t DescriptorLimitOf(pid_t pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max open files", 0) == 0) {
            std::istringstream words(line.substr(std::strlen("Max open files")));
            uint64_t soft = 0;
            return words >> soft ? soft : 0;
        }
    }
    return 0;
}

// Computers the service refused because its descriptors are spent: it holds about its limit
// less the descriptors it keeps for consoles and its own files, and refuses the rest by
// design. When the computers that could not connect are just those beyond that number,
// they are the limit at work (returned), not a failure; otherwise 0.
int RefusedByTheLimit(pid_t service, int computers, int failed)
{
    // HVK_MC_DESCRIPTOR_RESERVE's default: the descriptors kept from computers.
    constexpr uint64_t kReserve = 128;
    // The service's own files and the bench's console take a few descriptors more.
    constexpr uint64_t kSlack = 32;
    const uint64_t limit = DescriptorLimitOf(service);
    if (failed <= 0 || limit <= kReserve) {
        return 0;
    }
    const uint64_t held = static_cast<uint64_t>(computers - failed);
    return held + kReserve + kSlack >= limit ? failed : 0;
}

void ReportLimitRefusals(int refused, pid_t service, const char* when)
{
    std::printf("  %d computers refused %s at the service's descriptor limit (%llu): the limit at work, as "
                "designed; raise the hard limit to hold them\n",
                refused, when, static_cast<unsigned long long>(DescriptorLimitOf(service)));
}

NETHOSTID HostId(const std::u16string& text)
{
    NETHOSTID id{};
    for (size_t i = 0; i < text.size() && i < 39; ++i) {
        id.id[i] = text[i];
    }
    return id;
}

// Creates a task through the console's task proxy and deploys it to every computer; the
// milliseconds the deployment took, or a negative number when a call failed.
double TimedDeploy(IHVKTask* tasks, int serial, const std::vector<Target>& targets, RESULT64& result,
                   Clock::time_point* started = nullptr)
{
    char id[40];
    std::snprintf(id, sizeof id, "4F1C2D3E-0000-4000-8000-0000B00000%02d", serial);
    JsonValue doc = JsonValue::object();
    doc["id"] = id;
    doc["name"] = "Bench nightly " + std::to_string(serial);
    doc["description"] = "";
    doc["source"] = {{"backuptype", 1}, {"backupsinglemachine", 0}, {"backupcontent", {"System", "Boot"}}};
    doc["storaage"] = {{"path", "\\\\nas\\images"}, {"type", true}, {"name", "shareuser"},
                       {"password", "Share-Pass1"}};
    doc["scheme"] = {{"backuptype", 1}, {"scheme", JsonValue::array({{{"scheduletype", 6}}})}};
    doc["preserve"] = JsonValue::object();
    const std::u16string text = JsonDump(doc);
    result = tasks->CreateTask(reinterpret_cast<const uint8_t*>(text.c_str()), static_cast<uint32_t>(text.size() * 2 + 2),
                               nullptr, 0);
    if (result != 0) {
        return -1;
    }
    std::vector<NETHOSTID> computers;
    for (const auto& t : targets) {
        computers.push_back(HostId(Utf8ToUtf16(t.id)));
    }
    const auto start = Clock::now();
    if (started) {
        *started = start;
    }
    result = tasks->Deploy(HostId(Utf8ToUtf16(id)), computers.data(), static_cast<uint32_t>(computers.size()));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return result == 0 ? ms : -1;
}

// The lines of the service's log files (below its data folder) that hold text.
std::vector<std::string> ServiceLogLines(const std::string& dataFolder, const std::string& text)
{
    std::vector<std::string> lines;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dataFolder + "/Orvane/HVK/Logs", ec)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (line.find(text) != std::string::npos) {
                lines.push_back(line);
            }
        }
    }
    return lines;
}

// The strangers' child process (StrangerMain); its output is read from out.
pid_t StartStrangers(const Options& o, const std::string& root, FILE*& out)
{
    const std::vector<std::string> args = {hvkos::ProgramFolder() + "/bench_agents", "--stranger-flood",
                                           std::to_string(o.strangers), o.strangerAddress, o.serviceAddress,
                                           std::to_string(o.port), root};
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int fromChild[2];
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fromChild[1], 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fromChild[1]);
    out = fdopen(fromChild[0], "r");
    return pid;
}

std::string ReadLine(FILE* in)
{
    char buffer[256];
    if (in == nullptr || std::fgets(buffer, sizeof buffer, in) == nullptr) {
        return std::string();
    }
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

bool RunOnce(int n, const std::string& bin, const Options& o)
{
    std::string pattern = (fs::temp_directory_path() / "h9-bench-agents-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("bench_agents: mkdtemp");
        return false;
    }
    const std::string root = pattern;
    const std::string label = "N = " + std::to_string(n) + ": ";
    Problems problems;
    Service service;
    if (!service.Start(bin, root, o)) {
        std::fprintf(stderr, "bench_agents: the service did not start; see %s/service/service.log\n", root.c_str());
        return false;
    }

    hvkmc::MsgCenter* console = nullptr;
    // The task proxy is one per process while it is held: released at the end of each size, so
    // that the next size's proxy is made on that size's console.
    IHVKTask* tasks = nullptr;
    bool ok = true;
    {
        hvkmc::CenterSettings settings;
        settings.role = hvkmc::CenterRole::Console;
        settings.dataFolder = root + "/console";
        settings.sourceAddress = o.sourceNet + "250";
        console = new hvkmc::MsgCenter();
        NETHOSTID peer{};
        uint64_t connection = 0;
        const std::u16string address = Utf8ToUtf16(o.serviceAddress);
        ok = console->InitWithSettings(settings) == 0 &&
             console->Connect(address.c_str(), service.port, &peer, &connection) == 0;
        NETHOSTID self{};
        console->GetLocalHostId(&self);
        JsonValue login = JsonValue::object();
        login["user"] = "admin";
        login["password"] = Utf16ToUtf8(
            hvkos::IniReadString(bin + "/HVKDB.ini", u"ConsoleAccount", u"DefaultPassword", u""));
        login["consoleId"] = JsonFromWide(Id(self));
        JsonValue answer;
        if (!ok || Call(console, 0, false, 19, login, answer) != 0) {
            problems.Add(1, label + "the console could not log in");
            ok = false;
        }
    }

    // Registration, a worker of 1,000 computers at a time: it starts them, the console adds
    // them, and the worker ends (the computers' keys stay in their folders).
    std::vector<Target> targets;
    double registrationSeconds = 0;
    std::atomic<int> refused{0};
    const int workerCount = (n + kComputersPerWorker - 1) / kComputersPerWorker;
    const auto registrationStart = Clock::now();
    // The next worker starts its computers while the console registers those of this one.
    std::vector<std::unique_ptr<Worker>> workers(static_cast<size_t>(workerCount));
    auto startWorker = [&](int w) {
        const int first = w * kComputersPerWorker;
        const int count = std::min(kComputersPerWorker, n - first);
        workers[w] = std::make_unique<Worker>();
        if (!workers[w]->Start(o.computerNet + std::to_string(w % 250 + 1), first, count, root)) {
            problems.Add(1, label + "worker " + std::to_string(w) + " did not start");
            return false;
        }
        return true;
    };
    ok = ok && startWorker(0);
    for (int w = 0; ok && w < workerCount; ++w) {
        if (w + 1 < workerCount && !startWorker(w + 1)) {
            ok = false;
        }
        Worker& worker = *workers[w];
        std::vector<Target> batch;
        for (;;) {
            const std::string line = worker.Read();
            if (line.rfind("computer ", 0) == 0) {
                std::istringstream words(line.substr(9));
                Target t;
                words >> t.port >> t.id >> t.folder;
                t.address = worker.Address();
                batch.push_back(t);
                continue;
            }
            const int failed = line.rfind("ready ", 0) == 0 ? std::atoi(line.c_str() + 6) : -1;
            problems.Add(failed, label + "computers of " + worker.Address() + " did not start (" +
                                     (failed < 0 ? "the worker ended" : std::to_string(failed)) + ")");
            break;
        }
        const auto start = Clock::now();
        Spread(static_cast<int>(batch.size()), kConsoleThreads, [&](int i) {
            JsonValue add = JsonValue::object();
            add["ip"] = batch[i].address;
            add["port"] = batch[i].port;
            add["user"] = "backup";
            add["password"] = "Bench-Pass1";
            JsonValue answer;
            if (Call(console, 0, false, 5, add, answer) != 0) {
                ++refused;
            }
        });
        registrationSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        worker.Stop();
        workers[w].reset();
        targets.insert(targets.end(), batch.begin(), batch.end());
    }
    for (auto& worker : workers) {
        if (worker) {
            worker->Stop();
        }
    }
    const double setupSeconds = std::chrono::duration<double>(Clock::now() - registrationStart).count();
    problems.Add(refused, label + std::to_string(refused.load()) + " registrations were refused");
    ok = ok && static_cast<int>(targets.size()) == n;

    if (ok) {
        std::printf("N = %d\n", n);
        std::printf("  registrations: %d in %.2f s = %.1f per second (%d refused); with the computers' start %.1f s\n",
                    n - refused.load(), registrationSeconds, (n - refused.load()) / registrationSeconds, refused.load(),
                    setupSeconds);
        std::fflush(stdout);
        agents_bench::LinkPool pool(o.serviceAddress, service.port, kKeepAliveMs, o.oldAgents);
        std::vector<agents_bench::LinkSpec> specs;
        for (size_t i = 0; i < targets.size(); ++i) {
            agents_bench::LinkSpec spec;
            spec.name = Utf8ToUtf16(targets[i].id);
            spec.identityFolder = targets[i].folder;
            spec.sourceAddress = o.sourceNet + std::to_string(i % static_cast<size_t>(o.sources) + 1);
            spec.index = static_cast<int>(i);
            specs.push_back(spec);
        }
        std::string error;
        if (!pool.Add(specs, error)) {
            problems.Add(1, label + "a computer's key: " + error);
            ok = false;
        }
        tasks = static_cast<IHVKTask*>(
            LoadImpWithArg(HVK_TASK_PROXY_MODULE, static_cast<IMsgCenterImp*>(console), "GetImp"));
        if (tasks == nullptr || console->RegisterFuncLocal(tasks) != 0) {
            problems.Add(1, label + "the console's task proxy did not load");
            ok = false;
        }
        double deployNoneMs = -1;
        if (ok) {
            RESULT64 r = 0;
            deployNoneMs = TimedDeploy(tasks, 1, targets, r);
            problems.Add(deployNoneMs < 0, label + "the deployment with no computer connected failed: " + std::to_string(r));
        }
        const ProcSample before = Sample(service.pid);
        const int timeout = 60 + n / 50;
        double connectSeconds = 0;
        // Computers beyond the service's descriptor limit: each of their check-ins fails.
        int limitRefused = 0;
        if (ok) {
            const auto start = Clock::now();
            const int failed = pool.ConnectAll(o.connectWindow, timeout);
            connectSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            limitRefused = RefusedByTheLimit(service.pid, n, failed);
            problems.Add(failed - limitRefused, label + std::to_string(failed) + " computers could not connect to the service");
            if (limitRefused > 0) {
                ReportLimitRefusals(limitRefused, service.pid, "at the first connect");
            }
            std::printf("  connect-all, service running: %d computers in %.2f s = %.3f s per 1,000 (%d failed)\n", n,
                        connectSeconds, connectSeconds * 1000.0 / n, failed);
            std::fflush(stdout);
        }
        if (ok) {
            // The service is done with the connections' call-backs before the check-ins.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const auto result = pool.CheckIns(kCheckInsPerComputer, kCheckInsAtOnce, timeout);
            std::vector<double> all = result.firstMs;
            all.insert(all.end(), result.laterMs.begin(), result.laterMs.end());
            problems.Add(result.failed - limitRefused * kCheckInsPerComputer,
                         label + std::to_string(result.failed) + " check-ins failed");
            const double p99 = Percentile(all, 99);
            std::printf("  check-ins: %zu, latency ms p50 %.2f  p90 %.2f  p99 %.2f  max %.2f (%d failed); goal p99 < %.0f "
                        "ms: %s\n",
                        all.size(), Percentile(all, 50), Percentile(all, 90), p99, Percentile(all, 100), result.failed,
                        kGoalCheckInP99Ms, Holds(p99 < kGoalCheckInP99Ms));
            // The first check-in stores the computer's hardware and the link's new address and
            // waits for their commits.
            const char* medium = DataMedium(root);
            for (const auto& [what, values] :
                 {std::make_pair("first of each computer (writes its hardware and new address)", &result.firstMs),
                  std::make_pair("later (read only)", &result.laterMs)}) {
                const double partP99 = Percentile(*values, 99);
                std::printf("    %s, data %s: p50 %.2f  p90 %.2f  p99 %.2f; goal p99 < %.0f ms: %s\n", what, medium,
                            Percentile(*values, 50), Percentile(*values, 90), partP99, kGoalCheckInP99Ms,
                            Holds(partP99 < kGoalCheckInP99Ms));
            }
            std::fflush(stdout);
        }
        if (ok) {
            // Idle: the check-in burst's threads may linger; the period starts once the
            // service's pools are back to their idle size or after half a minute.
            pool.SpreadKeepAlives();
            std::this_thread::sleep_for(std::chrono::seconds(2));
            // Every link sends the same number of keep-alives in a whole number of periods,
            // whatever its phase.
            const auto period = pool.KeepAliveQuiet();
            const int64_t periods = std::max<int64_t>(
                1, (std::chrono::milliseconds(std::chrono::seconds(o.idleSeconds)) + period - std::chrono::milliseconds(1)) /
                       period);
            const ProcSample start = Sample(service.pid);
            const uint64_t sent = pool.KeepAlivesSent(), received = pool.KeepAlivesReceived();
            std::this_thread::sleep_for(period * periods);
            const ProcSample end = Sample(service.pid);
            const double seconds = std::chrono::duration<double>(end.at - start.at).count();
            const double cpu = 100.0 * (end.cpuSeconds - start.cpuSeconds) / seconds;
            const double perConn = end.rssKb / n;
            const double added = (end.rssKb - before.rssKb) / n;
            std::printf("  service before the computers connected: RSS %.0f kB (anon %.0f), threads %d, fds %d\n",
                        before.rssKb, before.anonKb, before.threads, before.fds);
            std::printf("  service idle with %d computers connected (%d by the pool's count): RSS %.0f kB (anon %.0f), "
                        "threads %d, fds %d\n",
                        n, pool.Connected(), end.rssKb, end.anonKb, end.threads, end.fds);
            std::printf("  memory per connected computer: %.1f kB (RSS / N), %.1f kB added per connection; goal <= "
                        "%.0f kB added: %s\n",
                        perConn, added, kGoalKbPerConnection, Holds(added <= kGoalKbPerConnection));
            std::printf("  idle CPU over %.0f s (%lld keep-alive periods of %.0f s, spread): %.2f %% of one core "
                        "(%.3f %% per 1,000 computers; keep-alives sent %llu of %lld expected, received %llu); goal < "
                        "%.0f %% at 10,000: %s\n",
                        seconds, static_cast<long long>(periods), period.count() / 1000.0, cpu, cpu * 1000.0 / n,
                        static_cast<unsigned long long>(pool.KeepAlivesSent() - sent),
                        static_cast<long long>(periods) * pool.Connected(),
                        static_cast<unsigned long long>(pool.KeepAlivesReceived() - received),
                        kGoalIdleCpuPercentAt10000,
                        n < 10000 ? "applies from 10,000 computers"
                                  : Holds(cpu * 10000.0 / n < kGoalIdleCpuPercentAt10000));
            std::fflush(stdout);
            if (o.strangers > 0) {
                // The same window again while strangers flood the service from one address.
                FILE* out = nullptr;
                const pid_t strangers = StartStrangers(o, root, out);
                if (strangers <= 0 || ReadLine(out) != "flooding") {
                    problems.Add(1, label + "the strangers did not start");
                } else {
                    const ProcSample floodStart = Sample(service.pid);
                    std::this_thread::sleep_for(period * periods);
                    const ProcSample floodEnd = Sample(service.pid);
                    const double floodSeconds = std::chrono::duration<double>(floodEnd.at - floodStart.at).count();
                    const double floodCpu = 100.0 * (floodEnd.cpuSeconds - floodStart.cpuSeconds) / floodSeconds;
                    // The computers check in once more, the flood still going on.
                    const auto during = pool.CheckIns(1, kCheckInsAtOnce, timeout);
                    problems.Add(during.failed - limitRefused, label + std::to_string(during.failed) +
                                                    " check-ins failed during the strangers' flood");
                    std::vector<double> all = during.firstMs;
                    all.insert(all.end(), during.laterMs.begin(), during.laterMs.end());
                    kill(strangers, SIGTERM);
                    const std::string made = ReadLine(out);
                    int status = 0;
                    waitpid(strangers, &status, 0);
                    std::fclose(out);
                    out = nullptr;
                    const std::string data = service.folder + "/data";
                    std::printf("  idle CPU with %d strangers flooding from %s over %.0f s: %.2f %% of one core (%.2f "
                                "%% without; %.1f times); threads %d (%d without); %s\n",
                                o.strangers, o.strangerAddress.c_str(), floodSeconds, floodCpu, cpu,
                                cpu > 0 ? floodCpu / cpu : 0.0, floodEnd.threads, end.threads,
                                made.empty() ? "connections unknown" : ("stranger " + made).c_str());
                    std::printf("    check-ins during the flood: %zu, latency ms p50 %.2f  p99 %.2f  max %.2f (%d "
                                "failed)\n",
                                all.size(), Percentile(all, 50), Percentile(all, 99), Percentile(all, 100),
                                during.failed);
                    std::printf("    the service's log: %zu back-off start lines and %zu end lines for %s so far\n",
                                ServiceLogLines(data, o.strangerAddress + " passed its rate").size(),
                                ServiceLogLines(data, o.strangerAddress + " stopped").size(),
                                o.strangerAddress.c_str());
                    for (const std::string& line : ServiceLogLines(data, o.strangerAddress + " passed its rate")) {
                        std::printf("      %s\n", line.c_str());
                    }
                    std::fflush(stdout);
                }
                if (out != nullptr) {
                    if (strangers > 0) {
                        kill(strangers, SIGTERM);
                        int status = 0;
                        waitpid(strangers, &status, 0);
                    }
                    std::fclose(out);
                }
            }
        }
        if (ok) {
            RESULT64 r = 0;
            const uint64_t postsBefore = pool.PostsReceived();
            // Computers refused at the descriptor bound get nothing: the connected ones are awaited.
            const uint64_t awaited = static_cast<uint64_t>(pool.Connected());
            Clock::time_point started;
            const double connectedMs = TimedDeploy(tasks, 2, targets, r, &started);
            problems.Add(connectedMs < 0, label + "the deployment to the connected computers failed: " + std::to_string(r));
            if (connectedMs >= 0) {
                // Every computer has its task once its link has read the post.
                const auto until = Clock::now() + std::chrono::seconds(timeout);
                while (pool.PostsReceived() - postsBefore < awaited && Clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                const uint64_t posts = pool.PostsReceived() - postsBefore;
                const double lastMs = std::chrono::duration<double, std::milli>(pool.LastPostAt() - started).count();
                problems.Add(posts != awaited,
                             label + "the links received " + std::to_string(posts) + " posts of the deployment");
                std::printf("  deploy delivery: posts received by the links %llu of %llu connected (%d computers), "
                            "the last %.1f ms after the Deploy call started (%.3f ms per computer)\n",
                            static_cast<unsigned long long>(posts), static_cast<unsigned long long>(awaited), n,
                            lastMs, lastMs / n);
            }
            if (connectedMs >= 0 && deployNoneMs >= 0) {
                std::printf("  deploy through the service: none connected %.3f ms per computer; all %d connected %.3f "
                            "ms per computer (%.1f s in all, %.2f times the first); goal <= %.1f ms per computer and "
                            "flat in N: %s\n",
                            deployNoneMs / n, n, connectedMs / n, connectedMs / 1000.0, connectedMs / deployNoneMs,
                            kGoalDeployMsPerComputer, Holds(connectedMs / n <= kGoalDeployMsPerComputer));
                std::fflush(stdout);
            }
        }
        if (ok && o.restart) {
            service.Stop();
            pool.WaitAllClosed(30);
            if (!service.Run()) {
                problems.Add(1, label + "the service did not start again");
            } else {
                const auto start = Clock::now();
                const int failed = pool.ConnectAll(o.connectWindow, timeout);
                const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                const int refusedAgain = RefusedByTheLimit(service.pid, n, failed);
                problems.Add(failed - refusedAgain,
                             label + std::to_string(failed) + " computers could not connect after the restart");
                std::printf("  connect-all after a restart of the service: %d computers in %.2f s = %.3f s per 1,000 "
                            "(%d failed); goal: linear in N (the same per 1,000 at every N)\n",
                            n, seconds, seconds * 1000.0 / n, failed);
                if (refusedAgain > 0) {
                    ReportLimitRefusals(refusedAgain, service.pid, "after the restart");
                }
                std::fflush(stdout);
                // Every connect begins with an agent's full check-in: after a restart each
                // computer writes its hardware again and the service tells the consoles.
                // Then one read-only round, as before the restart.
                std::this_thread::sleep_for(std::chrono::seconds(2));
                const auto again = pool.CheckIns(2, kCheckInsAtOnce, timeout);
                problems.Add(again.failed - refusedAgain * 2,
                             label + std::to_string(again.failed) + " check-ins after the restart failed");
                const char* medium = DataMedium(root);
                for (const auto& [what, values] :
                     {std::make_pair("first of each computer (a full check-in: writes its hardware)", &again.firstMs),
                      std::make_pair("later (read only)", &again.laterMs)}) {
                    const double partP99 = Percentile(*values, 99);
                    std::printf("  check-ins after the restart, %s, data %s: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f "
                                "(%d failed in all); goal p99 < %.0f ms: %s\n",
                                what, medium, Percentile(*values, 50), Percentile(*values, 90), partP99,
                                Percentile(*values, 100), again.failed, kGoalCheckInP99Ms,
                                Holds(partP99 < kGoalCheckInP99Ms));
                }
                std::fflush(stdout);
            }
        }
    }
    if (tasks != nullptr) {
        console->UnregisterFuncLocal(tasks);
        tasks->Release();
    }
    if (console != nullptr) {
        console->Stop();
        console->Release();
    }
    service.Stop();
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok && problems.count == 0;
}

// Raises the soft descriptor limit to the hard one; prints both.
void RaiseDescriptorLimit(bool report)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        const bool raised = setrlimit(RLIMIT_NOFILE, &limit) == 0;
        if (report) {
            std::printf("descriptor limit of this process and the service: %llu (%s)\n",
                        static_cast<unsigned long long>(limit.rlim_cur), raised ? "raised to the hard limit" : "not raised");
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (argc == 7 && std::strcmp(argv[1], "--stranger-flood") == 0) {
        // SIGTERM is waited for by sigwait: blocked before any thread starts.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        return StrangerMain(std::atoi(argv[2]), argv[3], argv[4], static_cast<uint16_t>(std::atoi(argv[5])), argv[6]);
    }
    if (argc == 6 && std::strcmp(argv[1], "--computers") == 0) {
        RaiseDescriptorLimit(false);
        return WorkerMain(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5]);
    }
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "bench_agents: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--service-address") {
            o.serviceAddress = value();
        } else if (a == "--port") {
            o.port = static_cast<uint16_t>(std::atoi(value().c_str()));
        } else if (a == "--computer-net") {
            o.computerNet = value();
        } else if (a == "--source-net") {
            o.sourceNet = value();
        } else if (a == "--sources") {
            o.sources = std::min(249, std::max(1, std::atoi(value().c_str())));
        } else if (a == "--idle-seconds") {
            o.idleSeconds = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--connect-window") {
            o.connectWindow = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--old-agents") {
            o.oldAgents = true;
        } else if (a == "--modules") {
            o.modules = value();
        } else if (a == "--no-restart") {
            o.restart = false;
        } else if (a == "--strangers") {
            o.strangers = std::max(0, std::atoi(value().c_str()));
        } else if (a == "--stranger-address") {
            o.strangerAddress = value();
        } else if (!a.empty() && a[0] != '-') {
            o.sizes.push_back(std::max(1, std::atoi(a.c_str())));
        } else {
            std::fprintf(stderr, "bench_agents: unknown option %s (see the head of AgentsBench.cpp)\n", a.c_str());
            return 2;
        }
    }
    if (o.sizes.empty()) {
        o.sizes = {1000, 10000};
    }
    if (o.strangerAddress.empty()) {
        o.strangerAddress = o.sourceNet + "251";
    }
    RaiseDescriptorLimit(true);
    std::printf("service %s:%u, links from %s1..%d, connect window %d, keep-alives %s, idle period %d s (rounded up "
                "to whole keep-alive periods), load %s\n",
                o.serviceAddress.c_str(), o.port, o.sourceNet.c_str(), o.sources, o.connectWindow,
                o.oldAgents ? "every period (earlier agents)" : "after two quiet periods", o.idleSeconds, [] {
                    static std::string load;
                    std::ifstream in("/proc/loadavg");
                    std::getline(in, load);
                    return load.c_str();
                }());
    const std::string bin = hvkos::ProgramFolder();
    bool ok = true;
    for (int n : o.sizes) {
        ok = RunOnce(n, bin, o) && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "bench_agents: failed\n");
    }
    return ok ? 0 : 1;
}
