// Writes N rows through IHvkDB::ExecAsync + Flush (the agent database module) and the same
// N rows as raw SQLite prepared inserts in one transaction, in files of one temporary
// folder, and prints both rates and their ratio (the goal is at least 0.8).
//
// Usage: bench_db [N]   (default 100000; run from the folder that holds the modules)
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ModuleBinding.h"
#include "interfaces/IHvkDB.h"

namespace {

using Clock = std::chrono::steady_clock;

const char16_t kInsert[] = u"insert into log(detail, checksum, totalsize) values(?, ?, ?)";

std::u16string Detail(int i)
{
    std::u16string text = u"backup of volume ";
    for (char c : std::to_string(i))
        text += static_cast<char16_t>(c);
    return text + u" finished; it's fine";
}

double ThroughModule(int n)
{
    IHvkDB* db = static_cast<IHvkDB*>(LoadImp("DeskDB.dll", "GetImp"));
    if (!db) {
        std::fprintf(stderr, "DeskDB.dll could not be bound\n");
        exit(1);
    }
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        if (db->ExecAsync(kInsert, {Detail(i), u"00ff", static_cast<int64_t>(i) * 1000}) != 0) {
            std::fprintf(stderr, "ExecAsync failed at %d\n", i);
            exit(1);
        }
    }
    const RESULT64 flushed = db->Flush(0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    db->Release();
    if (flushed != 0) {
        std::fprintf(stderr, "Flush failed: 0x%llx\n", static_cast<unsigned long long>(flushed));
        exit(1);
    }
    return n / seconds;
}

double RawPrepared(const std::string& path, int n)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        exit(1);
    }
    sqlite3_exec(db, "create table log(id integer primary key autoincrement, detail text, checksum text, totalsize integer)",
                 nullptr, nullptr, nullptr);
    const auto start = Clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "insert into log(detail, checksum, totalsize) values(?, ?, ?)", -1, &st, nullptr);
    for (int i = 0; i < n; ++i) {
        const std::u16string detail = Detail(i);
        sqlite3_bind_text16(st, 1, detail.data(), static_cast<int>(detail.size() * 2), SQLITE_TRANSIENT);
        sqlite3_bind_text16(st, 2, u"00ff", 8, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 3, static_cast<int64_t>(i) * 1000);
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "raw insert failed: %s\n", sqlite3_errmsg(db));
            exit(1);
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_close(db);
    return n / seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (n <= 0) {
        std::fprintf(stderr, "usage: bench_db [rows]\n");
        return 2;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "hvkdbbench.XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("HVK_COMMON_APPDATA", folder.c_str(), 1);

    const double module = ThroughModule(n);
    const double raw = RawPrepared(folder + "/raw.db", n);
    std::printf("rows                         %d\n", n);
    std::printf("IHvkDB ExecAsync + Flush     %.0f rows/s\n", module);
    std::printf("raw prepared, one transaction %.0f rows/s\n", raw);
    std::printf("ratio                        %.2f (goal >= 0.80)\n", module / raw);
    std::printf("folder                       %s\n", folder.c_str());
    std::printf("note: the module commits every %d queued rows (its queue limit), the raw side once;\n"
                "      on a disk each commit waits for fsync, so run with TMPDIR=/dev/shm to compare\n"
                "      the engines rather than the disk\n", 128);

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
