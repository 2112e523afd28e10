// Registers N simulated managed computers with one console service and makes them check
// in, on loopback. Prints, for each N:
//   - registrations per second: a console adds every computer (the service connects to
//     it, sends the join, the computer registers on that connection, the service stores
//     it), from 8 console threads at once;
//   - check-in latency percentiles: every computer then holds its own connection to the
//     service and checks in (the service reads and updates its record) 5 times, from 16
//     threads at once in all; apart also for the first check-in of each computer (the
//     service marks it online and tells the consoles) and the later ones.
// The service is the real hvk-service in its own folders. The simulated computers are
// message centres (each with its own id, listening on a port of its own) in worker
// processes of this program, at most 1,000 in each, so that no process runs short of
// descriptors; each worker has a loopback address of its own (127.0.9.<worker + 1>).
// Any refused registration, failed connection or failed check-in is named on standard
// error and makes the exit status 1.
//
// The service's data lie in TMPDIR (default /tmp): on a disk each registration waits for
// the database's commits; TMPDIR=/dev/shm takes the disk out.
//
// Usage: bench_agents [N ...]   (default: 100 1000 10000)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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
constexpr uint16_t kAnnouncePort = 45711;
constexpr int kConsoleThreads = 8;
constexpr int kCheckInThreads = 16;
constexpr int kCheckInsPerComputer = 5;
constexpr int kComputersPerWorker = 1000;
constexpr int kConnectThreadsPerWorker = 4;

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

    RESULT64 ConnectToService(uint16_t port)
    {
        NETHOSTID peer{};
        uint64_t connection = 0;
        RESULT64 r = m_centre->ConnectToServer(u"127.0.0.1", port, &peer, &connection);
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
// output): "port <p>" per computer then "ready <failed>"; "connect" -> "connected
// <failed>"; "checkin <threads> <file>" -> "checked <failed>" (one line per check-in in
// the file: 1 for the first check-in of its computer, else 0, and the latency in ms); "quit".
int WorkerMain(int first, int count, const std::string& address, uint16_t servicePort, const std::string& root)
{
    std::vector<SimulatedComputer*> computers;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        auto* c = new SimulatedComputer(first + i, address);
        computers.push_back(c);
        if (!c->Start(root + "/computers/" + std::to_string(first + i))) {
            ++failed;
            continue;
        }
        std::printf("port %u\n", c->Port());
    }
    std::printf("ready %d\n", failed);
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "connect") {
            std::atomic<int> refused{0};
            Spread(count, kConnectThreadsPerWorker, [&](int i) {
                if (computers[i]->ConnectToService(servicePort) != 0) {
                    ++refused;
                }
            });
            std::printf("connected %d\n", refused.load());
        } else if (command == "checkin") {
            int threads = 1;
            std::string file;
            words >> threads >> file;
            std::vector<std::pair<int, double>> latencies;  // (first check-in of its computer, ms)
            std::mutex lock;
            std::atomic<int> checkFailures{0};
            Spread(count * kCheckInsPerComputer, std::max(1, threads), [&](int i) {
                const auto start = Clock::now();
                const RESULT64 r = computers[i % count]->CheckIn();
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (r != 0) {
                    ++checkFailures;
                }
                std::lock_guard<std::mutex> guard(lock);
                latencies.emplace_back(i < count ? 1 : 0, ms);
            });
            std::ofstream out(file);
            for (auto& l : latencies) {
                out << l.first << " " << l.second << "\n";
            }
            std::printf("checked %d\n", checkFailures.load());
        } else if (command == "quit") {
            break;
        }
        std::fflush(stdout);
    }
    for (auto* c : computers) {
        c->Stop();
    }
    for (auto* c : computers) {
        c->Release();
    }
    return 0;
}

// ---- the parent: the service, the console and the workers ------------------------------

struct Service {
    pid_t pid = -1;
    std::string folder;
    uint16_t port = kFirstServicePort;

    bool Start(const std::string& bin, const std::string& root)
    {
        folder = root + "/service";
        const std::string program = folder + "/bin";
        fs::create_directories(program);
        fs::create_directories(folder + "/data/Orvane/HVK");
        fs::copy_file(bin + "/hvk-service", program + "/hvk-service");
        fs::create_symlink(bin + "/libhvk_process.so", program + "/libhvk_process.so");
        for (int attempt = 0; attempt < 8; ++attempt) {
            port = static_cast<uint16_t>(kFirstServicePort + attempt * 20);
            if (StartOn(bin, program)) {
                return true;
            }
            Stop();
        }
        return false;
    }

    bool StartOn(const std::string& bin, const std::string& program)
    {
        std::ofstream(program + "/servercfg.txt") << "[net]\nPORT=" << port << "\nClientPort=4698\n";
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

// A worker process and the two pipes to it.
class Worker {
public:
    bool Start(int index, int first, int count, uint16_t servicePort, const std::string& root)
    {
        m_address = "127.0.9." + std::to_string(index + 1);
        const std::vector<std::string> args = {hvkos::ProgramFolder() + "/bench_agents", "--computers",
                                               std::to_string(first), std::to_string(count), m_address,
                                               std::to_string(servicePort), root};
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

bool RunOnce(int n, const std::string& bin)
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
    if (!service.Start(bin, root)) {
        std::fprintf(stderr, "bench_agents: the service did not start; see %s/service/service.log\n", root.c_str());
        return false;
    }

    // The workers start their computers; the console collects where each one listens.
    const int workerCount = (n + kComputersPerWorker - 1) / kComputersPerWorker;
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<Target> targets;
    for (int w = 0; w < workerCount; ++w) {
        const int first = w * kComputersPerWorker;
        const int count = std::min(kComputersPerWorker, n - first);
        auto worker = std::make_unique<Worker>();
        if (!worker->Start(w, first, count, service.port, root)) {
            problems.Add(1, label + "worker " + std::to_string(w) + " did not start");
            break;
        }
        workers.push_back(std::move(worker));
    }
    for (auto& worker : workers) {
        for (;;) {
            const std::string line = worker->Read();
            if (line.rfind("port ", 0) == 0) {
                targets.push_back(Target{worker->Address(), static_cast<uint16_t>(std::atoi(line.c_str() + 5))});
                continue;
            }
            const int failed = line.rfind("ready ", 0) == 0 ? std::atoi(line.c_str() + 6) : -1;
            problems.Add(failed, label + "computers of " + worker->Address() + " did not start (" +
                                     (failed < 0 ? "the worker ended" : std::to_string(failed)) + ")");
            break;
        }
    }

    hvkmc::MsgCenter* console = nullptr;
    bool ok = problems.count == 0;
    if (ok) {
        hvkmc::CenterSettings settings;
        settings.role = hvkmc::CenterRole::Console;
        settings.dataFolder = root + "/console";
        console = new hvkmc::MsgCenter();
        NETHOSTID peer{};
        uint64_t connection = 0;
        ok = console->InitWithSettings(settings) == 0 &&
             console->Connect(u"127.0.0.1", service.port, &peer, &connection) == 0;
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

    double registrationSeconds = 0;
    std::atomic<int> refused{0};
    if (ok) {
        const auto start = Clock::now();
        Spread(static_cast<int>(targets.size()), kConsoleThreads, [&](int i) {
            JsonValue add = JsonValue::object();
            add["ip"] = targets[i].address;
            add["port"] = targets[i].port;
            add["user"] = "backup";
            add["password"] = "Bench-Pass1";
            JsonValue answer;
            if (Call(console, 0, false, 5, add, answer) != 0) {
                ++refused;
            }
        });
        registrationSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        problems.Add(refused, label + std::to_string(refused.load()) + " registrations were refused");
    }

    std::vector<double> latencies;
    std::vector<double> firstCheckIns, laterCheckIns;
    int checkFailures = 0;
    if (ok) {
        int connectFailures = 0;
        for (auto& worker : workers) {
            worker->Send("connect");
        }
        for (auto& worker : workers) {
            const int failed = worker->Expect("connected");
            connectFailures += failed < 0 ? kComputersPerWorker : failed;
        }
        problems.Add(connectFailures, label + std::to_string(connectFailures) +
                                          " computers could not connect to the service");
        // The check-in threads, shared out among the workers; all start together.
        for (size_t w = 0; w < workers.size(); ++w) {
            const size_t threads = kCheckInThreads / workers.size() + (w < kCheckInThreads % workers.size() ? 1 : 0);
            workers[w]->Send("checkin " + std::to_string(std::max<size_t>(1, threads)) + " " + root +
                             "/latencies-" + std::to_string(w));
        }
        for (size_t w = 0; w < workers.size(); ++w) {
            const int failed = workers[w]->Expect("checked");
            checkFailures += failed < 0 ? kComputersPerWorker * kCheckInsPerComputer : failed;
            std::ifstream in(root + "/latencies-" + std::to_string(w));
            int first = 0;
            for (double ms; in >> first >> ms;) {
                latencies.push_back(ms);
                (first != 0 ? firstCheckIns : laterCheckIns).push_back(ms);
            }
        }
        problems.Add(checkFailures, label + std::to_string(checkFailures) + " check-ins failed");
        problems.Add(latencies.size() != static_cast<size_t>(n) * kCheckInsPerComputer,
                     label + "only " + std::to_string(latencies.size()) + " check-ins were timed");

        std::printf("N = %d (%zu worker processes)\n", n, workers.size());
        std::printf("  registrations: %d in %.2f s = %.1f per second (%d refused)\n", n - refused.load(),
                    registrationSeconds, (n - refused.load()) / registrationSeconds, refused.load());
        std::printf("  check-ins: %zu, latency ms p50 %.2f  p90 %.2f  p99 %.2f  max %.2f (%d failed)\n",
                    latencies.size(), Percentile(latencies, 50), Percentile(latencies, 90), Percentile(latencies, 99),
                    Percentile(latencies, 100), checkFailures);
        for (const auto& [what, values] : {std::make_pair("first of each computer", &firstCheckIns),
                                           std::make_pair("later", &laterCheckIns)}) {
            std::printf("    %-22s p50 %.2f  p90 %.2f  p99 %.2f\n", what, Percentile(*values, 50),
                        Percentile(*values, 90), Percentile(*values, 99));
        }
        std::fflush(stdout);
    }
    if (console != nullptr) {
        console->Stop();
        console->Release();
    }
    for (auto& worker : workers) {
        worker->Stop();
    }
    service.Stop();
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok && problems.count == 0;
}

void RaiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();
    if (argc == 7 && std::strcmp(argv[1], "--computers") == 0) {
        return WorkerMain(std::atoi(argv[2]), std::atoi(argv[3]), argv[4],
                          static_cast<uint16_t>(std::atoi(argv[5])), argv[6]);
    }
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (sizes.empty()) {
        sizes = {100, 1000, 10000};
    }
    const std::string bin = hvkos::ProgramFolder();
    bool ok = true;
    for (int n : sizes) {
        ok = RunOnce(n, bin) && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "bench_agents: failed\n");
    }
    return ok ? 0 : 1;
}
