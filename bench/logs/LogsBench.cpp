// Paging a large operation log: fills the `log` table of a fresh "HVK.DB" (schema made by
// HVKDB.so) with N entries, starts hvk-service on it, logs in as a console and walks the
// whole log through HVKLogCUI in pages of 100. Beside every page it runs the service's own
// page statement ("... from log where id > ? order by id limit 100", prepared once with
// sqlite3 on the same file, rows copied into 532-byte records) at the same cursor, each of
// the two going first on every other page. Prints the median page time of both around the
// depths 0, N/2 and N-100 (the last full page), and their ratio; the goal is at most 2.
// Then the transport alone: a call without a page, and a page that finds no rows (its
// reply still holds the room of 100 records); when that empty page takes more than twice
// the statement, no work on the service's side can meet the goal on that computer.
// Last, what the Logs page itself reads (QueryCases.h): QueryLogs as the page sends it for
// its first page, its far end and searches (a frequent text, a computer name, a text no
// entry holds, a day near the oldest end, the newest day, every prefix of a date and hour;
// sorted pages, with and without a search text), each beside the statement the
// service builds for that query run directly on the file, and the bare walk over the rows
// that statement passes over.
//
// The service listens on 127.0.6.1:52500 (52520, 52540 while one is held), the console
// connects from 127.0.6.2 (--net 127.0.62. puts both, and the announcements' broadcast, in
// another range of the loopback net). The files lie in TMPDIR (default /tmp); TMPDIR=/dev/shm
// takes the disk out. The console runs as a copy of this program in a folder of its own, whose
// "MgrConfig.ini" names the service's port.
//
// Usage: bench_logs [--rounds R] [--window W] [--net PREFIX] [--exports] [ENTRIES]
//        (default 3 rounds, 25 pages, 127.0.6., 1,000,000). --exports: only the walks of every
//        page of "Weekly archive" as an export reads them, R times.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LogTableFill.h"
#include "PageWalk.h"
#include "hvkos/ModuleLoader.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kFirstServicePort = 52500;
constexpr int kAnnouncePort = 52502;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

// This process's environment with changes; an empty value removes the variable.
std::vector<std::string> Environment(const std::map<std::string, std::string>& changes)
{
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (changes.count(entry.substr(0, entry.find('='))) == 0) out.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) out.push_back(name + "=" + value);
    }
    return out;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& changes,
            const std::string& outputFile)
{
    std::vector<std::string> env = Environment(changes);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string RandomPassword()
{
    unsigned char bytes[16] = {};
    std::ifstream("/dev/urandom", std::ios::binary).read(reinterpret_cast<char*>(bytes), sizeof bytes);
    std::string out = "Bench-";
    for (unsigned char b : bytes) {
        static const char digits[] = "0123456789abcdef";
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

int Usage()
{
    std::fprintf(stderr, "usage: bench_logs [--rounds R] [--window W] [--net PREFIX] [--exports] [ENTRIES]\n");
    return 2;
}

// The console's side, in the copy of this program:
// --console SERVER DB ROWS ROUNDS WINDOW PASSWORDFILE all|exports
int ConsoleMain(int argc, char** argv)
{
    if (argc != 9) return Usage();
    logsbench::WalkOptions options;
    options.server = argv[2];
    options.database = argv[3];
    options.rows = std::strtoull(argv[4], nullptr, 10);
    options.rounds = std::atoi(argv[5]);
    options.window = std::atoi(argv[6]);
    options.password = ReadFile(argv[7]);
    options.exportsOnly = std::strcmp(argv[8], "exports") == 0;
    return logsbench::WalkAndCompare(options);
}

class WorkFolder {
public:
    WorkFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/hvk-bench-logs-XXXXXX";
        if (mkdtemp(&pattern[0])) path = pattern;
    }
    ~WorkFolder()
    {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    std::string path;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--console") == 0) {
        return ConsoleMain(argc, argv);
    }
    uint64_t rows = 1000000;
    int rounds = 3, window = 25;
    std::string net = "127.0.6.";
    bool exportsOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--window") == 0 && i + 1 < argc) {
            window = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--net") == 0 && i + 1 < argc) {
            net = argv[++i];
        } else if (std::strcmp(argv[i], "--exports") == 0) {
            exportsOnly = true;
        } else if (argv[i][0] != '-') {
            rows = std::strtoull(argv[i], nullptr, 10);
        } else {
            return Usage();
        }
    }
    // Three numbers and their dots: the prefix of an address of the loopback net.
    const bool loopback = net.rfind("127.", 0) == 0 && std::count(net.begin(), net.end(), '.') == 3 &&
                          net.back() == '.' && net.find_first_not_of("0123456789.") == std::string::npos;
    if (rows < 100 || rounds < 1 || window < 1 || !loopback) return Usage();
    const std::string serviceAddress = net + "1", consoleAddress = net + "2";

    umask(077);
    WorkFolder work;
    if (work.path.empty()) {
        std::fprintf(stderr, "bench_logs: no temporary folder\n");
        return 1;
    }
    const std::string bin = hvkos::ProgramFolder();
    const std::string service = work.path + "/service", console = work.path + "/console";
    const std::string product = service + "/Orvane/HVK", database = product + "/HVK.DB";
    const std::string passwordFile = work.path + "/console-password.txt";
    if (!MakeFolder(service) || !MakeFolder(service + "/Orvane") || !MakeFolder(product) || !MakeFolder(console) ||
        !MakeFolder(console + "/config") || !MakeFolder(console + "/bin") || !WriteFile(passwordFile, RandomPassword())) {
        std::fprintf(stderr, "bench_logs: cannot prepare %s\n", work.path.c_str());
        return 1;
    }

    // The database as the service would have made it, then its log filled directly.
    setenv("HVK_COMMON_APPDATA", service.c_str(), 1);
    setenv("HVK_CONSOLE_PASSWORD_FILE", passwordFile.c_str(), 1);
    std::string why;
    const auto fillStart = std::chrono::steady_clock::now();
    if (!logsbench::MakeDatabase(why) || !logsbench::FillLogTable(database, rows, why)) {
        std::fprintf(stderr, "bench_logs: %s\n", why.c_str());
        return 1;
    }
    std::printf("filled %llu entries in %.1f s\n", static_cast<unsigned long long>(rows),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - fillStart).count());
    std::fflush(stdout);

    WriteFile(product + "/netwire.ini", std::string("[Adapter]\nName=lo\nAddress=") + serviceAddress +
                                            "\n[Computer]\nName=HVK-BENCH\nWorkgroup=BENCH\n[Broadcast]\nAddress=" +
                                            net + "255"
                                            "\nPort=" + std::to_string(kAnnouncePort) + "\n");
    pid_t servicePid = -1;
    int port = 0;
    const std::string serviceOutput = work.path + "/service.out";
    for (int attempt = 0; attempt < 3 && servicePid < 0; ++attempt) {
        port = kFirstServicePort + attempt * 20;
        const pid_t pid = Spawn({bin + "/hvk-service"},
                                {{"HVK_COMMON_APPDATA", service},
                                 {"HVK_MC_LISTEN_ADDRESS", serviceAddress},
                                 {"HVK_MC_LISTEN_PORT", std::to_string(port)},
                                 {"HVK_NETWIRE_CONFIG", product + "/netwire.ini"},
                                 {"HVK_ANNOUNCE_INTERVAL_MS", "3600000"},
                                 {"HVK_CONSOLE_PASSWORD_FILE", ""},
                                 {"HVK_NAMES_FILE", ""},
                                 {"HVK_MC_ROLE", ""},
                                 {"HVK_MC_DATA_FOLDER", ""}},
                                serviceOutput);
        bool up = false;
        for (int i = 0; pid > 0 && i < 600 && !up; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            up = ReadFile(serviceOutput).find("running;") != std::string::npos;
            if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (up) {
            servicePid = pid;
        } else if (pid > 0) {
            kill(pid, SIGTERM);
            WaitFor(pid);
        }
    }
    if (servicePid < 0) {
        std::fprintf(stderr, "bench_logs: hvk-service did not start:\n%s\n", ReadFile(serviceOutput).c_str());
        return 1;
    }

    // The console reads the service's port beside its program: a copy in its own folder.
    const std::string consoleProgram = console + "/bin/bench_logs";
    std::error_code ec;
    fs::copy_file("/proc/self/exe", consoleProgram, ec);
    fs::create_symlink(bin + "/libhvk_process.so", console + "/bin/libhvk_process.so", ec);
    chmod(consoleProgram.c_str(), 0700);
    WriteFile(console + "/bin/MgrConfig.ini", "[net]\nserverPort=" + std::to_string(port) + "\n");
    const pid_t consolePid = Spawn({consoleProgram, "--console", serviceAddress, database, std::to_string(rows),
                                    std::to_string(rounds), std::to_string(window), passwordFile,
                                    exportsOnly ? "exports" : "all"},
                                   {{"HVK_MODULE_DIR", bin},
                                    {"HVK_COMMON_APPDATA", console},
                                    {"XDG_CONFIG_HOME", console + "/config"},
                                    {"HVK_MC_ROLE", "console"},
                                    {"HVK_MC_SOURCE_ADDRESS", consoleAddress},
                                    {"HVK_MC_LISTEN_PORT", ""},
                                    {"HVK_MC_DATA_FOLDER", ""},
                                    {"HVK_CONSOLE_PASSWORD_FILE", ""}},
                                   "");
    const int status = consolePid > 0 ? WaitFor(consolePid) : 1;
    kill(servicePid, SIGTERM);
    WaitFor(servicePid);
    if (status != 0) {
        std::fprintf(stderr, "bench_logs: the console ended with %d; the service said:\n%s\n", status,
                     ReadFile(serviceOutput).c_str());
    }
    return status;
}
