// A list of rows written at once, as a check-in's hardware or a group's members are: N
// inserts as one statement text through IHvkDB::Exec, and as N rows of one prepared
// statement through IHvkDB::ExecBatch, for two sizes, with the ratio of their times. Both
// should grow with N (a ratio near the ratio of the sizes), never with its square.
//
// Usage: bench_rowlist [rows] (default 10000; the second size is five times it; run from
// the folder that holds the modules)
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ModuleBinding.h"
#include "interfaces/IHvkDB.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const char16_t kInsert[] = u"insert into log(detail, checksum, totalsize) values(?, ?, ?)";

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "bench_rowlist: %s\n", what.c_str());
    exit(1);
}

struct Times {
    double oneText;
    double batch;
};

Times Measure(int n, int round)
{
    const std::string root = (fs::temp_directory_path() / ("rowlist-" + std::to_string(getpid()) + "-" +
                                                           std::to_string(round)))
                                 .string();
    fs::create_directories(root);
    setenv("HVK_COMMON_APPDATA", root.c_str(), 1);
    IHvkDB* db = static_cast<IHvkDB*>(LoadImp("DeskDB.dll", "GetImp"));
    if (!db)
        Fail("DeskDB.dll could not be bound");
    std::u16string text;
    DbValues values;
    DbStatements rows;
    for (int i = 0; i < n; ++i) {
        text += i ? u";" : u"";
        text += kInsert;
        values.push_back(u"row");
        values.push_back(u"00ff");
        values.push_back(static_cast<int64_t>(i));
        rows.push_back({kInsert, {u"row", u"00ff", static_cast<int64_t>(i)}});
    }
    auto start = Clock::now();
    if (db->Exec(text.c_str(), true, values) != 0)
        Fail("Exec failed");
    Times t{};
    t.oneText = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    if (db->ExecBatch(rows) != 0)
        Fail("ExecBatch failed");
    t.batch = std::chrono::duration<double>(Clock::now() - start).count();
    db->Release();
    fs::remove_all(root);
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (n <= 0) {
        std::fprintf(stderr, "usage: bench_rowlist [rows]\n");
        return 2;
    }
    const Times small = Measure(n, 1);
    const Times large = Measure(5 * n, 2);
    std::printf("rows       one text (s)  batch (s)\n");
    std::printf("%-10d %12.3f %10.3f\n", n, small.oneText, small.batch);
    std::printf("%-10d %12.3f %10.3f\n", 5 * n, large.oneText, large.batch);
    std::printf("ratio      %12.2f %10.2f   (5 is linear, 25 quadratic)\n", large.oneText / small.oneText,
                large.batch / small.batch);
    return 0;
}
