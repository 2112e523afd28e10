// Time per computer of deploying one task to N registered computers, every one of them
// connected: the task service of this process writes the deployment rows, tells the
// logged-in console each computer's state and posts each computer its "UpdateTask" with
// its account decoded, through a real message centre (server role, on loopback), whose
// posts find each computer's connection by its name. The computers and the console are TLS
// links (bench/agents' LinkPool) with pinned keys, in a child process of this program (the
// descriptors of both ends would not fit one process's limit). Prints, for each N, the time
// the Deploy call took and the time until the links had received every post (N notices to
// the console, N tasks to the computers), each per computer beside the goal (<= 0.1 ms), and
// the CPU time of the thread that called Deploy (the posts are written on it).
// The database is a real "HVK.DB" in a temporary folder of TMPDIR (default /tmp). Run from
// the build's bin folder.
// Usage: bench_tasks [--address A] [--port P] [--source-net X.Y.Z.] [N ...]
//   (defaults 127.0.176.1, 61900, 127.0.177., N = 1000 and 10000; the links come from
//   X.Y.Z.1 .. X.Y.Z.20)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "HVKTaskSvr.h"
#include "Identity.h"
#include "KstString.h"
#include "LinkPool.h"
#include "ModuleBinding.h"
#include "MsgCenter.h"
#include "interfaces/StoredCredential.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalMsPerComputer = 0.1;
constexpr int kSources = 20;
constexpr int kConnectWindow = 256;
const std::u16string kConsoleName = u"{manager}BENCHCONSOLE";

struct Options {
    std::string address = "127.0.176.1";
    uint16_t port = 61900;
    std::string sourceNet = "127.0.177.";
    std::vector<int> sizes;
};

// CPU time of the calling thread: what the deployment costs whatever else runs.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

std::u16string ComputerName(int i) { return u"BENCHPC" + Utf8ToUtf16(std::to_string(i)); }

void RaiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The child: the console and n computers connect; then, for each "wait M SECONDS" line on
// standard input, it answers "posts COUNT LAST_NS" once the links hold M posts (or the time
// is up). "ready CONNECTED FAILED" when connected.
int RunLinks(const Options& o, const std::string& identity, int n)
{
    RaiseDescriptorLimit();
    agents_bench::LinkPool pool(o.address, o.port, 20000, false);
    std::vector<agents_bench::LinkSpec> specs;
    specs.push_back({kConsoleName, identity, o.sourceNet + "1", 0});
    for (int i = 0; i < n; ++i) {
        specs.push_back({ComputerName(i), identity, o.sourceNet + std::to_string(1 + i % kSources), i + 1});
    }
    std::string error;
    if (!pool.Add(specs, error)) {
        std::printf("error %s\n", error.c_str());
        std::fflush(stdout);
        return 1;
    }
    const int failed = pool.ConnectAll(kConnectWindow, 120);
    std::printf("ready %d %d\n", pool.Connected(), failed);
    std::fflush(stdout);
    std::string command;
    while (std::cin >> command && command == "wait") {
        uint64_t wanted = 0;
        int seconds = 0;
        std::cin >> wanted >> seconds;
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        while (pool.PostsReceived() < wanted && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::printf("posts %llu %lld\n", static_cast<unsigned long long>(pool.PostsReceived()),
                    static_cast<long long>(pool.LastPostAt().time_since_epoch().count()));
        std::fflush(stdout);
    }
    return 0;
}

// The child process and the two ends of its standard input and output.
struct Child {
    pid_t pid = -1;
    FILE* in = nullptr;   // its standard input
    FILE* out = nullptr;  // its standard output

    bool Start(const Options& o, const std::string& identity, int n)
    {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) {
            return false;
        }
        pid = fork();
        if (pid == 0) {
            dup2(down[0], 0);
            dup2(up[1], 1);
            close(down[1]);
            close(up[0]);
            const std::string port = std::to_string(o.port), count = std::to_string(n);
            execl("/proc/self/exe", "bench_tasks", "--links", o.address.c_str(), port.c_str(), o.sourceNet.c_str(),
                  identity.c_str(), count.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(down[0]);
        close(up[1]);
        in = fdopen(down[1], "w");
        out = fdopen(up[0], "r");
        return pid > 0 && in && out;
    }
    bool ReadLine(std::string& line)
    {
        char buffer[256];
        if (!std::fgets(buffer, sizeof buffer, out)) {
            return false;
        }
        line = buffer;
        return true;
    }
    void Stop()
    {
        if (in) {
            std::fputs("quit\n", in);
            std::fclose(in);
            in = nullptr;
        }
        if (out) {
            std::fclose(out);
            out = nullptr;
        }
        if (pid > 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            pid = -1;
        }
    }
};

std::u16string Stored(const std::u16string& clear)
{
    auto convert = reinterpret_cast<PFN_ConvertToPsw>(LoadProc(HVK_NODEMGR_MODULE, "ConvertToPsw"));
    char16_t out[600] = {};
    uint32_t chars = 600;
    if (!convert || convert(clear.c_str(), static_cast<uint32_t>(clear.size()), out, &chars) != 0) {
        return std::u16string();
    }
    return out;
}

bool Register(IHvkDB* db, int computers, const std::u16string& user, const std::u16string& key)
{
    for (int start = 0; start < computers; start += 100) {
        std::u16string sql = u"insert into Station(HOSTID, ComputerName, UserName, UserKey) values ";
        DbValues values;
        for (int i = start; i < computers && i < start + 100; ++i) {
            sql += i == start ? u"(?, ?, ?, ?)" : u", (?, ?, ?, ?)";
            values.emplace_back(ComputerName(i));
            values.emplace_back(u"bench-" + Utf8ToUtf16(std::to_string(i)));
            values.emplace_back(user);
            values.emplace_back(key);
        }
        if (db->Exec(sql.c_str(), true, values) != 0) {
            return false;
        }
    }
    return true;
}

bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--address" && i + 1 < argc) {
            o.address = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            o.port = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if (a == "--source-net" && i + 1 < argc) {
            o.sourceNet = argv[++i];
        } else if (!a.empty() && a[0] != '-') {
            o.sizes.push_back(std::max(1, std::atoi(a.c_str())));
        } else {
            std::fprintf(stderr, "usage: bench_tasks [--address A] [--port P] [--source-net X.Y.Z.] [N ...]\n");
            return false;
        }
    }
    if (o.sizes.empty()) {
        o.sizes = {1000, 10000};
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 7 && std::string(argv[1]) == "--links") {
        Options o;
        o.address = argv[2];
        o.port = static_cast<uint16_t>(std::atoi(argv[3]));
        o.sourceNet = argv[4];
        return RunLinks(o, argv[5], std::atoi(argv[6]));
    }
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();
    std::string pattern = (std::filesystem::temp_directory_path() / "hvk-bench-tasks-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string folder = made;
    setenv("HVK_COMMON_APPDATA", folder.c_str(), 1);

    // The centre, and the one key every link shows, pinned to each of their names.
    auto* centre = new hvkmc::MsgCenter();
    hvkmc::CenterSettings settings;
    settings.role = hvkmc::CenterRole::Server;
    settings.listen = true;
    settings.listenAddress = o.address;
    settings.listenPort = o.port;
    settings.dataFolder = folder + "/centre";
    settings.identityFolder = folder + "/centre";
    std::filesystem::create_directories(settings.dataFolder);
    if (centre->InitWithSettings(settings) != 0) {
        std::fprintf(stderr, "the message centre did not start on %s:%u\n", o.address.c_str(), o.port);
        return 1;
    }
    const std::string identityFolder = folder + "/links";
    std::filesystem::create_directories(identityFolder);
    hvkmc::LocalIdentity identity;
    std::string error;
    if (!hvkmc::LoadOrCreateIdentity(identityFolder, identity, error)) {
        std::fprintf(stderr, "no key for the links: %s\n", error.c_str());
        return 1;
    }
    centre->SetPin(kConsoleName.c_str(), identity.fingerprint.c_str());

    auto* service = new CHVKTaskSvr();
    service->SetLogModule("NoLogModuleInBench.dll");
    if (!service->Database() || service->Init(static_cast<IMsgCenterImp*>(centre)) != 0) {
        std::fprintf(stderr, "the task service did not start (HVKDB.so beside the program?)\n");
        return 1;
    }
    IHvkDB* db = service->Database();
    const std::u16string user = Stored(u"backup"), key = Stored(u"Bench-Account-Pass");
    if (key.empty()) {
        std::fprintf(stderr, "NodeMgr.so gives no stored form\n");
        return 1;
    }
    const std::string doc =
        R"({"id":"BENCH-TASK","name":"Bench","source":{"backuptype":1,"backupcontent":["System","Boot"]},)"
        R"("storaage":{"path":"\\\\nas\\images","name":"u","password":"Share-Pass"},)"
        R"("scheme":{"backuptype":1,"scheme":[{"scheduletype":2,"dailyperiod":1,"dailytimes":600}]},"preserve":{}})";
    const std::u16string text = Utf8ToUtf16(doc);

    std::printf("cores %u, load %s", std::thread::hardware_concurrency(), [] {
        static char load[128] = "?\n";
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (!std::fgets(load, sizeof load, f)) {
                std::strcpy(load, "?\n");
            }
            std::fclose(f);
        }
        return load;
    }());
    std::printf("%-10s %10s %12s %10s %14s %12s\n", "computers", "connected", "Deploy ms", "ms/pc", "delivered ms",
                "ms/pc");
    std::vector<double> perComputer(o.sizes.size(), 0);
    bool failed = false;
    for (size_t s = 0; s < o.sizes.size(); ++s) {
        const int n = o.sizes[s];
        db->Exec(u"delete from task_deploy; delete from task; delete from Station", false);
        if (!Register(db, n, user, key) ||
            service->CreateTask(reinterpret_cast<const uint8_t*>(text.c_str()),
                                static_cast<uint32_t>(text.size() * 2 + 2), nullptr, 0) != 0) {
            std::fprintf(stderr, "setup failed for %d computers\n", n);
            return 1;
        }
        std::vector<NETHOSTID> list(n);
        for (int i = 0; i < n; ++i) {
            const std::u16string name = ComputerName(i);
            list[i] = MakeHostId(name);
            centre->SetPin(name.c_str(), identity.fingerprint.c_str());
        }
        Child child;
        std::string line;
        int connected = 0, refused = 0;
        if (!child.Start(o, identityFolder, n) || !child.ReadLine(line) ||
            std::sscanf(line.c_str(), "ready %d %d", &connected, &refused) != 2) {
            std::fprintf(stderr, "the links did not start: %s", line.c_str());
            child.Stop();
            return 1;
        }
        uint64_t console = 0;
        NETHOSTID consoleId = MakeHostId(kConsoleName);
        if (centre->GetPeerConnection(consoleId, &console) != 0 || centre->SetConsoleLogin(console, true) != 0) {
            std::fprintf(stderr, "the console link is not there\n");
            child.Stop();
            return 1;
        }
        const auto start = Clock::now();
        const double cpuStart = ThreadCpuMs();
        const RESULT64 r = service->Deploy(MakeHostId(u"BENCH-TASK"), list.data(), static_cast<uint32_t>(n));
        const double cpuMs = ThreadCpuMs() - cpuStart;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (r != 0) {
            std::fprintf(stderr, "deploy failed: 0x%llx\n", static_cast<unsigned long long>(r));
            child.Stop();
            return 1;
        }
        std::fprintf(child.in, "wait %d 120\n", 2 * n);
        std::fflush(child.in);
        unsigned long long posts = 0;
        long long lastNs = 0;
        if (!child.ReadLine(line) || std::sscanf(line.c_str(), "posts %llu %lld", &posts, &lastNs) != 2) {
            std::fprintf(stderr, "the links did not answer\n");
            child.Stop();
            return 1;
        }
        child.Stop();
        const double deliveredMs =
            std::chrono::duration<double, std::milli>(Clock::time_point(std::chrono::nanoseconds(lastNs)) - start)
                .count();
        perComputer[s] = ms / n;
        std::printf("%-10d %10d %12.1f %10.4f %14.1f %12.4f\n", n, connected - 1, ms, ms / n, deliveredMs,
                    deliveredMs / n);
        std::printf("  posts received %llu of %d (%d computers and the console); Deploy %.4f ms per computer, "
                    "goal <= %.1f: %s; the calling thread's CPU %.4f ms per computer (%.0f %% of the time)\n",
                    posts, 2 * n, n, ms / n, kGoalMsPerComputer, ms / n <= kGoalMsPerComputer ? "met" : "MISSED",
                    cpuMs / n, 100.0 * cpuMs / ms);
        if (connected != n + 1 || posts != static_cast<unsigned long long>(2 * n)) {
            std::fprintf(stderr, "%d computers: %d links connected, %llu posts received\n", n, connected - 1, posts);
            failed = true;
        }
    }
    for (size_t s = 1; s < o.sizes.size(); ++s) {
        std::printf("per-computer cost at %d / at %d: %.2f (1.00 = flat)\n", o.sizes[s], o.sizes[0],
                    perComputer[s] / perComputer[0]);
    }
    service->Release();
    centre->Stop();
    centre->Release();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return failed ? 1 : 0;
}
