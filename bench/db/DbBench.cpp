// Writes N rows through IHvkDB::ExecAsync + Flush (the agent database module) and the same
// N rows as raw SQLite prepared inserts, in files of one temporary folder, and prints the
// rates and their ratios:
//   - fair: raw SQLite commits as often as the module's write-behind queue does (every
//     SQLBASE_QUEUE_LIMIT + 1 rows), under the pragmas read from the module's own
//     connection; this compares the engines (goal: at least 0.8);
//   - one transaction: raw SQLite commits once; on a disk this mostly counts the module's
//     extra commits (each waits for the disk), so it is printed for comparison only.
// Both run on disk (TMPDIR, default /tmp) and in memory (/dev/shm, when present); each
// figure is the median of the rounds.
//
// Usage: bench_db [rows] [rounds]   (default 100000 and 3; run from the folder that holds
// the modules)
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ModuleBinding.h"
#include "SQlBase.h"
#include "interfaces/IHvkDB.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const char16_t kInsert[] = u"insert into log(detail, checksum, totalsize) values(?, ?, ?)";
constexpr int kQueueBatch = static_cast<int>(SQLBASE_QUEUE_LIMIT) + 1;

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "bench_db: %s\n", what.c_str());
    exit(1);
}

std::u16string Detail(int i)
{
    std::u16string text = u"backup of volume ";
    for (char c : std::to_string(i))
        text += static_cast<char16_t>(c);
    return text + u" finished; it's fine";
}

// The pragmas of a connection that decide what a commit costs.
struct Pragmas {
    std::string journalMode;
    std::string synchronous;
};

int KeepFirstColumn(void* context, int columns, char** texts, char**)
{
    if (columns > 0 && texts[0] != nullptr)
        *static_cast<std::string*>(context) = texts[0];
    return 0;
}

// A fresh data folder below place for the module's database file.
std::string FreshDataRoot(const std::string& place, int round)
{
    const std::string root = place + "/module-" + std::to_string(round);
    fs::create_directories(root);
    setenv("HVK_COMMON_APPDATA", root.c_str(), 1);
    return root;
}

double ThroughModule(int n, Pragmas& pragmas)
{
    IHvkDB* db = static_cast<IHvkDB*>(LoadImp("DeskDB.dll", "GetImp"));
    if (!db)
        Fail("DeskDB.dll could not be bound");
    if (db->Query(u"PRAGMA journal_mode", KeepFirstColumn, &pragmas.journalMode) != 0 ||
        db->Query(u"PRAGMA synchronous", KeepFirstColumn, &pragmas.synchronous) != 0)
        Fail("the module's pragmas could not be read");
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        if (db->ExecAsync(kInsert, {Detail(i), u"00ff", static_cast<int64_t>(i) * 1000}) != 0)
            Fail("ExecAsync failed at row " + std::to_string(i));
    }
    const RESULT64 flushed = db->Flush(0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    db->Release();
    if (flushed != 0)
        Fail("Flush failed");
    return n / seconds;
}

void Exec(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string why = message != nullptr ? message : "?";
        sqlite3_free(message);
        Fail(sql + ": " + why);
    }
}

// Raw prepared inserts committed every batch rows (n: one transaction).
double RawPrepared(const std::string& path, int n, int batch, const Pragmas& pragmas)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        Fail("cannot open " + path);
    Exec(db, "PRAGMA journal_mode = " + pragmas.journalMode);
    Exec(db, "PRAGMA synchronous = " + pragmas.synchronous);
    Exec(db, "create table log(id integer primary key autoincrement, detail text, checksum text, totalsize integer)");
    const auto start = Clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "insert into log(detail, checksum, totalsize) values(?, ?, ?)", -1, &st, nullptr);
    for (int i = 0; i < n; ++i) {
        if (i % batch == 0)
            Exec(db, "begin");
        const std::u16string detail = Detail(i);
        sqlite3_bind_text16(st, 1, detail.data(), static_cast<int>(detail.size() * 2), SQLITE_TRANSIENT);
        sqlite3_bind_text16(st, 2, u"00ff", 8, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 3, static_cast<int64_t>(i) * 1000);
        if (sqlite3_step(st) != SQLITE_DONE)
            Fail(std::string("raw insert failed: ") + sqlite3_errmsg(db));
        sqlite3_reset(st);
        if ((i + 1) % batch == 0 || i + 1 == n)
            Exec(db, "commit");
    }
    sqlite3_finalize(st);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_close(db);
    return n / seconds;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One place (a folder on disk or in memory): every form, rounds times, alternating.
void RunPlace(const char* label, const std::string& parent, int n, int rounds)
{
    std::string folder = parent + "/hvkdbbench.XXXXXX";
    if (!mkdtemp(folder.data()))
        Fail("cannot make a folder in " + parent);
    std::vector<double> module, fair, once;
    Pragmas pragmas;
    for (int round = 0; round < rounds; ++round) {
        FreshDataRoot(folder, round);
        module.push_back(ThroughModule(n, pragmas));
        const std::string tag = std::to_string(round);
        fair.push_back(RawPrepared(folder + "/fair-" + tag + ".db", n, kQueueBatch, pragmas));
        once.push_back(RawPrepared(folder + "/once-" + tag + ".db", n, n, pragmas));
    }
    const double m = Median(module), f = Median(fair), o = Median(once);
    std::printf("%s: %s\n", label, folder.c_str());
    std::printf("  pragmas                               journal_mode=%s synchronous=%s\n",
                pragmas.journalMode.c_str(), pragmas.synchronous.c_str());
    std::printf("  IHvkDB ExecAsync + Flush              %10.0f rows/s\n", m);
    std::printf("  raw, a commit every %3d rows          %10.0f rows/s\n", kQueueBatch, f);
    std::printf("  raw, one transaction                  %10.0f rows/s\n", o);
    std::printf("  ratio, same commits (fair)            %10.2f (goal >= 0.80)\n", m / f);
    std::printf("  ratio, against one transaction        %10.2f (for comparison)\n", m / o);
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (n <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_db [rows] [rounds]\n");
        return 2;
    }
    std::printf("rows %d, rounds %d, medians\n", n, rounds);
    RunPlace("disk", fs::temp_directory_path().string(), n, rounds);
    std::error_code error;
    if (fs::is_directory("/dev/shm", error))
        RunPlace("memory", "/dev/shm", n, rounds);
    return 0;
}
