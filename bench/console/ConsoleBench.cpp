// The console at the scale of a site, measured on the real service and the console's own
// pages: see README.md beside this file for what it prints and how to build and run it.
//
// Usage: bench_console [--quick] [--computers A,B] [--logs L] [--idle SECONDS] [--rounds R]
//                      [--patience SECONDS] [--exclusions ROWS] [--groups G1,G2,...] [--tasks T]
// The default sizes are the site's (2,000 and 10,000 computers, 1,000,000 log entries, 60 s
// idle); --quick takes small ones (200 and 1,000 computers, 20,000 entries, 5 s idle).
// --groups runs only the Groups list's fill, once for each number of plain groups added to
// each size's database, and prints the fills of each size beside each other. --tasks T runs
// the fill and the Tasks page's figures, with T tasks in each size's database, the first
// deployed to every computer.
//
// This process makes (or takes from the cache) the databases and starts one run per size,
// each a copy of this program in a program folder of its own (the console reads its settings
// beside itself): "--make-data" writes a database, "--run" measures one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchData.h"
#include "ConsoleRun.h"
#include "Report.h"
#include "StartUp.h"
#include "hvkos/ModuleLoader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace consolebench;

struct Options {
    std::vector<uint32_t> computers = {2000, 10000};
    uint64_t logs = 1000000;
    int idleSeconds = 60;
    int rounds = 5;
    int patienceSeconds = 600;
    int exclusions = 1000;
    std::vector<uint32_t> groups;
    uint32_t tasks = 0;
};

int Usage()
{
    std::fprintf(stderr,
                 "usage: bench_console [--quick] [--computers A,B] [--logs L] [--idle SECONDS] [--rounds R]\n"
                 "                     [--patience SECONDS] [--exclusions ROWS] [--groups G1,G2,...] [--tasks T]\n");
    return 2;
}

bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--quick") {
            o.computers = {200, 1000};
            o.logs = 20000;
            o.idleSeconds = 5;
            o.rounds = 3;
            o.patienceSeconds = 120;
        } else if (a == "--computers" && hasValue) {
            o.computers.clear();
            std::stringstream list(argv[++i]);
            for (std::string n; std::getline(list, n, ',');) o.computers.push_back(std::strtoul(n.c_str(), nullptr, 10));
        } else if (a == "--logs" && hasValue) {
            o.logs = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--idle" && hasValue) {
            o.idleSeconds = std::atoi(argv[++i]);
        } else if (a == "--rounds" && hasValue) {
            o.rounds = std::atoi(argv[++i]);
        } else if (a == "--patience" && hasValue) {
            o.patienceSeconds = std::atoi(argv[++i]);
        } else if (a == "--exclusions" && hasValue) {
            o.exclusions = std::atoi(argv[++i]);
        } else if (a == "--tasks" && hasValue) {
            o.tasks = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
            if (o.tasks == 0) return false;
        } else if (a == "--groups" && hasValue) {
            o.groups.clear();
            std::stringstream list(argv[++i]);
            for (std::string n; std::getline(list, n, ',');) o.groups.push_back(std::strtoul(n.c_str(), nullptr, 10));
            if (o.groups.empty()) return false;
        } else {
            return false;
        }
    }
    return !o.computers.empty() && o.logs >= 1000 && o.idleSeconds > 0 && o.rounds > 0 && o.patienceSeconds > 0 &&
           o.exclusions >= 0;
}

int Spawn(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string Cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return std::to_string(CPU_COUNT(&set)) + " of " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
}

// The database of these sizes, from the cache or made now in a process of its own.
bool EnsureDatabase(const std::string& self, const std::string& cache, const DataSizes& sizes, std::string& path)
{
    path = CachedDatabase(cache, sizes);
    if (fs::exists(path)) {
        return true;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const int status = Spawn({self, "--make-data", std::to_string(sizes.computers), std::to_string(sizes.logs), path});
    std::printf("made %s in %.1f s\n", path.c_str(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    std::fflush(stdout);
    return status == 0 && fs::exists(path);
}

int MakeData(int argc, char** argv)
{
    if (argc != 5) return Usage();
    char folder[] = "/tmp/hvk-bench-console-data-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    DataSizes sizes{static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)), std::strtoull(argv[3], nullptr, 10)};
    std::string why;
    const bool ok = MakeDatabase(folder, sizes, argv[4], why);
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!ok) {
        std::fprintf(stderr, "bench_console: %s\n", why.c_str());
    }
    return ok ? 0 : 1;
}

// --run COMPUTERS LOGS DATABASE FILL_ONLY IDLE ROUNDS PATIENCE EXCLUSIONS GROUPS TASKS FIGURE_FILE
int RunMain(int argc, char** argv)
{
    if (argc != 13) return Usage();
    RunOptions o;
    o.sizes = {static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)), std::strtoull(argv[3], nullptr, 10)};
    o.cachedDatabase = argv[4];
    o.fillOnly = std::strcmp(argv[5], "1") == 0;
    o.idleSeconds = std::atoi(argv[6]);
    o.rounds = std::atoi(argv[7]);
    o.patienceSeconds = std::atoi(argv[8]);
    o.exclusionRows = std::atoi(argv[9]);
    o.groups = static_cast<uint32_t>(std::strtoul(argv[10], nullptr, 10));
    o.tasks = static_cast<uint32_t>(std::strtoul(argv[11], nullptr, 10));
    o.fillFigureFile = argv[12];
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // As the console program starts.
    TranslateCategoryNames();
    SetWorkingDirToExe();
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    return RunConsole(o);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--make-data") == 0) return MakeData(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--run") == 0) return RunMain(argc, argv);
    Options o;
    if (!ParseOptions(argc, argv, o)) return Usage();
    umask(077);

    const std::string bin = hvkos::ProgramFolder();
    const std::string self = bin + "/bench_console";
    const std::string cache = fs::path(bin).parent_path().string() + "/bench-cache";
    std::printf("bench_console: %s computers, %llu log entries, %d s idle, %d rounds; %s cores; load %s\n", [&] {
        std::string list;
        for (uint32_t n : o.computers) list += (list.empty() ? "" : ",") + std::to_string(n);
        return list;
    }().c_str(), static_cast<unsigned long long>(o.logs), o.idleSeconds, o.rounds, Cores().c_str(),
                LoadAverage().c_str());
    std::fflush(stdout);

    int status = 0;
    const bool groupRuns = !o.groups.empty();
    const std::vector<uint32_t> groupCounts = groupRuns ? o.groups : std::vector<uint32_t>{0};
    const std::string figureFile = cache + "/fill-figure.txt";
    for (size_t i = 0; i < o.computers.size(); ++i) {
        // The largest size runs every figure; the others (and every run with groups) only
        // the Groups list's fill.
        const bool full = i + 1 == o.computers.size() && !groupRuns && o.tasks == 0;
        const DataSizes sizes{o.computers[i], full ? o.logs : 1000};
        std::string database;
        if (!EnsureDatabase(self, cache, sizes, database)) {
            std::fprintf(stderr, "bench_console: the database of %u computers and %llu entries was not made\n",
                         sizes.computers, static_cast<unsigned long long>(sizes.logs));
            return 1;
        }
        if (i == 0) PrintHeader();
        std::vector<double> fills;
        std::vector<double> residents;
        for (uint32_t groups : groupCounts) {
            std::error_code ec;
            fs::remove(figureFile, ec);
            const int run = Spawn({HVK_OWN_FOLDER_RUNNER, bin, self, "--run", std::to_string(sizes.computers),
                                   std::to_string(sizes.logs), database, full ? "0" : "1",
                                   std::to_string(o.idleSeconds), std::to_string(o.rounds),
                                   std::to_string(o.patienceSeconds), std::to_string(o.exclusions),
                                   std::to_string(groups), std::to_string(o.tasks),
                                   groupRuns ? figureFile : std::string()});
            if (run != 0) {
                std::fprintf(stderr, "bench_console: the run at %u computers (%u groups) ended with %d\n",
                             sizes.computers, groups, run);
                status = 1;
            }
            double fill = -1;
            double resident = -1;
            std::ifstream(figureFile) >> fill >> resident;
            fills.push_back(fill);
            residents.push_back(resident);
        }
        if (groupRuns) {
            // The fills of this size beside each other, and what each group added to the first.
            std::string line = "Groups fill, N = " + std::to_string(sizes.computers) + ":";
            char part[160];
            for (size_t g = 0; g < groupCounts.size(); ++g) {
                if (fills[g] < 0) {
                    std::snprintf(part, sizeof part, "%s %u groups not measured", g ? " |" : "", groupCounts[g]);
                } else if (g > 0 && fills[0] >= 0 && groupCounts[g] != groupCounts[0]) {
                    const double more = double(groupCounts[g]) - double(groupCounts[0]);
                    std::snprintf(part, sizeof part, " | %u groups %.1f ms (%.2fx, %.2f ms and %.1f KB a group)",
                                  groupCounts[g], fills[g], fills[0] > 0 ? fills[g] / fills[0] : 0.0,
                                  (fills[g] - fills[0]) / more, (residents[g] - residents[0]) * 1024.0 / more);
                } else {
                    std::snprintf(part, sizeof part, "%s %u groups %.1f ms", g ? " |" : "", groupCounts[g], fills[g]);
                }
                line += part;
            }
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }
    std::printf("load at the end: %s\n", LoadAverage().c_str());
    return status;
}
