// Registers N simulated managed computers with one console service and makes them check
// in, on loopback. Prints, for each N:
//   - registrations per second: a console adds every computer (the service connects to
//     it, sends the join, the computer registers on that connection, the service stores
//     it), from 8 console threads at once;
//   - check-in latency percentiles: every computer then holds its own connection to the
//     service and checks in (the service reads and updates its record) 5 times, from 16
//     threads at once.
// The service is the real hvk-service in its own folders; each simulated computer is a
// message centre of its own in this process (its own id, listening on a port of its own).
// Usage: bench_agents [N ...]   (default: 100 1000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Json.h"
#include "KstString.h"
#include "MsgCenter.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The service port: 45710 first, 20 higher while one is held (45710 lies in the system's
// ephemeral range, so an outgoing connection may hold it for a while).
constexpr uint16_t kFirstServicePort = 45710;
uint16_t g_servicePort = kFirstServicePort;
constexpr uint16_t kAnnouncePort = 45711;
constexpr int kConsoleThreads = 8;
constexpr int kCheckInThreads = 16;
constexpr int kCheckInsPerComputer = 5;

std::string g_root;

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

// A managed computer as the service sees one: it answers the join by registering on the
// join's connection.
class SimulatedComputer : public IFuncLocalImp {
public:
    explicit SimulatedComputer(int index) : IFuncLocalImp(5), m_index(index) {}

    bool Start()
    {
        hvkmc::CenterSettings settings;
        settings.role = hvkmc::CenterRole::Agent;
        settings.listen = true;
        settings.listenAddress = "127.0.0.1";
        settings.listenPort = 0;
        settings.sourceAddress = "127.0.0.1";
        settings.dataFolder = g_root + "/computers/" + std::to_string(m_index);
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
        registration["IP"] = "127.0.0.1";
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
        JsonValue answer;
        const RESULT64 r = Call(m_centre, connection, true, 8, registration, answer);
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

    RESULT64 ConnectToService()
    {
        NETHOSTID peer{};
        uint64_t connection = 0;
        RESULT64 r = m_centre->ConnectToServer(u"127.0.0.1", g_servicePort, &peer, &connection);
        if (r != 0) {
            return r;
        }
        for (int i = 0; i < 3000; ++i) {
            if (m_centre->CheckConnection(connection, nullptr) == 0) {
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return MakeResult(__LINE__, KIND_MC_TIMEOUT);
    }

    RESULT64 CheckIn()
    {
        JsonValue request = JsonValue::object();
        request["hostId"] = JsonFromWide(m_id);
        request["KVRv"] = 1;
        request["KVVersion"] = "13.0";
        request["KVHDID"] = "HD-" + std::to_string(m_index);
        JsonValue answer;
        return Call(m_centre, 0, false, 18, request, answer);
    }

    uint16_t Port() const { return m_centre->ListeningPort(); }

private:
    const int m_index;
    hvkmc::MsgCenter* m_centre = nullptr;
    std::u16string m_id;
};

struct Service {
    pid_t pid = -1;
    std::string folder;

    bool Start(const std::string& bin)
    {
        folder = g_root + "/service";
        const std::string program = folder + "/bin";
        fs::create_directories(program);
        fs::create_directories(folder + "/data/Orvane/HVK");
        fs::copy_file(bin + "/hvk-service", program + "/hvk-service");
        fs::create_symlink(bin + "/libhvk_process.so", program + "/libhvk_process.so");
        for (int attempt = 0; attempt < 8; ++attempt) {
            g_servicePort = static_cast<uint16_t>(kFirstServicePort + attempt * 20);
            if (StartOn(bin, program)) {
                return true;
            }
            Stop();
        }
        return false;
    }

    bool StartOn(const std::string& bin, const std::string& program)
    {
        std::ofstream(program + "/servercfg.txt") << "[net]\nPORT=" << g_servicePort << "\nClientPort=4698\n";
        std::ofstream(folder + "/data/Orvane/HVK/netwire.ini")
            << "[Adapter]\nName=lo\nAddress=127.0.0.1\n[Computer]\nName=BENCHSERVER\n[Broadcast]\n"
               "Address=127.255.255.255\nPort="
            << kAnnouncePort << "\n";
        const std::string log = folder + "/service.log";
        pid = fork();
        if (pid == 0) {
            setenv("HVK_COMMON_APPDATA", (folder + "/data").c_str(), 1);
            setenv("HVK_MODULE_DIR", bin.c_str(), 1);
            setenv("HVK_MC_LISTEN_ADDRESS", "127.0.0.1", 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            unsetenv("HVK_MC_LISTEN_PORT");
            unsetenv("HVK_MC_ROLE");
            unsetenv("HVK_MC_DATA_FOLDER");
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            execl((program + "/hvk-service").c_str(), "hvk-service", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 600; ++i) {
            std::ifstream in(log);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.find("running;") != std::string::npos) {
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
    }
};

double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p / 100.0 * (values.size() - 1) + 0.5));
    return values[index];
}

bool RunOnce(int n, const std::string& bin)
{
    char pattern[] = "/tmp/h9-bench-agents-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return false;
    }
    g_root = pattern;
    Service service;
    bool ok = service.Start(bin);
    std::vector<SimulatedComputer*> computers;
    hvkmc::MsgCenter* console = nullptr;
    if (!ok) {
        std::fprintf(stderr, "the service did not start; see %s/service/service.log\n", g_root.c_str());
    }
    for (int i = 0; ok && i < n; ++i) {
        auto* c = new SimulatedComputer(i);
        computers.push_back(c);
        ok = c->Start();
    }
    if (ok) {
        hvkmc::CenterSettings settings;
        settings.role = hvkmc::CenterRole::Console;
        settings.dataFolder = g_root + "/console";
        console = new hvkmc::MsgCenter();
        NETHOSTID peer{};
        uint64_t connection = 0;
        ok = console->InitWithSettings(settings) == 0 &&
             console->Connect(u"127.0.0.1", g_servicePort, &peer, &connection) == 0;
        NETHOSTID self{};
        console->GetLocalHostId(&self);
        JsonValue login = JsonValue::object();
        login["user"] = "admin";
        login["password"] = Utf16ToUtf8(
            hvkos::IniReadString(bin + "/HVKDB.ini", u"ConsoleAccount", u"DefaultPassword", u""));
        login["consoleId"] = JsonFromWide(Id(self));
        JsonValue answer;
        if (ok && Call(console, 0, false, 19, login, answer) != 0) {
            std::fprintf(stderr, "login refused\n");
            ok = false;
        }
    }
    std::atomic<int> failures{0};
    double registrationSeconds = 0;
    if (ok) {
        std::atomic<int> next{0};
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int t = 0; t < kConsoleThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = next++; i < n; i = next++) {
                    JsonValue add = JsonValue::object();
                    add["ip"] = "127.0.0.1";
                    add["port"] = computers[i]->Port();
                    add["user"] = "backup";
                    add["password"] = "Bench-Pass1";
                    JsonValue answer;
                    if (Call(console, 0, false, 5, add, answer) != 0) {
                        ++failures;
                    }
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        registrationSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::vector<double> latencies;
    std::mutex latencyLock;
    std::atomic<int> checkFailures{0};
    if (ok) {
        for (auto* c : computers) {
            if (c->ConnectToService() != 0) {
                ++checkFailures;
            }
        }
        std::atomic<int> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kCheckInThreads; ++t) {
            threads.emplace_back([&] {
                std::vector<double> mine;
                for (int i = next++; i < n * kCheckInsPerComputer; i = next++) {
                    const auto start = Clock::now();
                    const RESULT64 r = computers[i % n]->CheckIn();
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                    if (r != 0) {
                        ++checkFailures;
                    }
                }
                std::lock_guard<std::mutex> lock(latencyLock);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        std::printf("N = %d\n", n);
        std::printf("  registrations: %d in %.2f s = %.1f per second (%d refused)\n", n - failures.load(),
                    registrationSeconds, (n - failures.load()) / registrationSeconds, failures.load());
        std::printf("  check-ins: %zu, latency ms p50 %.2f  p90 %.2f  p99 %.2f  max %.2f (%d failed)\n",
                    latencies.size(), Percentile(latencies, 50), Percentile(latencies, 90), Percentile(latencies, 99),
                    Percentile(latencies, 100), checkFailures.load());
        std::fflush(stdout);
    }
    if (console != nullptr) {
        console->Stop();
        console->Release();
    }
    for (auto* c : computers) {
        c->Stop();
    }
    for (auto* c : computers) {
        c->Release();
    }
    service.Stop();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (sizes.empty()) {
        sizes = {100, 1000};
    }
    const std::string bin = hvkos::ProgramFolder();
    bool ok = true;
    for (int n : sizes) {
        ok = RunOnce(n, bin) && ok;
    }
    return ok ? 0 : 1;
}
