// What a console's question for the default group's packed member list costs while the
// computers check in. Every check-in saves the computer's hardware, which no list shows:
// the next question should cost what a repeat costs (a copy of the kept list), not a
// build. A check-in that renames a computer changes a listed field: that one builds.
// Prints milliseconds per question and the ratios. Usage: bench_grouplist [computers...]
// (default 2000 10000).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KstString.h"
#include "server/DataBase.h"
#include "server/GroupMgr.h"
#include "server/ServerUtil.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bench_grouplist: %s\n", what);
    std::exit(1);
}

std::u16string Id(int i)
{
    char id[40];
    std::snprintf(id, sizeof id, "%032X", 0x5A000000u + static_cast<unsigned>(i));
    return Utf8ToUtf16(id);
}

void Store(CDatabase& db, int from, int to)
{
    for (int i = from; i < to; ++i) {
        _HOST_INFO_DATA host{};
        nodesrv::CopyField(host.HOSTID, 40, Id(i));
        nodesrv::CopyField(host.IP, 18, CDatabase::NumberToIpText((10u << 24) + static_cast<unsigned>(i) + 1));
        nodesrv::CopyField(host.ComputerName, 127, u"SITE-PC-" + Utf8ToUtf16(std::to_string(i)));
        nodesrv::CopyField(host.UserName, 128, u"backup");
        nodesrv::CopyField(host.UserKey, 128, u"Site-Account-Pw");
        nodesrv::CopyField(host.KVVersion, 18, u"13.0");
        nodesrv::CopyField(host.KVHDID, 40, u"HD-" + Utf8ToUtf16(std::to_string(i)));
        host.KVReleaseVersion = 7;
        host.OSVersion = 11;
        if (db.SaveHost(host, 4698) != 0)
            Fail("a computer could not be stored");
    }
}

// Milliseconds of one question (the kept list, or a build when there is none current).
double Ask(CGroupMgr& groups, size_t& bytes)
{
    std::shared_ptr<const CPackedGroupList> list;
    const auto start = Clock::now();
    if (groups.PackedGroupHosts(0, list) != 0 || !list)
        Fail("the default group could not be listed");
    bytes = list->Size();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {2000, 10000};
    std::sort(sizes.begin(), sizes.end());
    const std::string root = (fs::temp_directory_path() / ("grouplist-" + std::to_string(getpid()))).string();
    fs::create_directories(root);
    setenv("HVK_COMMON_APPDATA", root.c_str(), 1);
    {
        std::shared_ptr<CDatabase> db(new CDatabase(), [](CDatabase* d) { d->Release(); });
        if (!db->HasDatabase())
            Fail("HVKDB.dll could not be bound");
        CGroupMgr groups(db);
        JsonValue cpus = JsonValue::object();
        cpus["Cpu A  3.40 GHz"] = 4;
        int stored = 0;
        constexpr int kRounds = 20;
        for (int n : sizes) {
            Store(*db, stored, n);
            stored = n;
            size_t bytes = 0;
            const double first = Ask(groups, bytes);
            std::vector<double> repeat, afterHardware, afterRename;
            for (int r = 0; r < kRounds; ++r) {
                repeat.push_back(Ask(groups, bytes));
                if (db->SaveHardware(Id(r % n), u"7.75G", cpus) != 0)
                    Fail("the hardware could not be saved");
                afterHardware.push_back(Ask(groups, bytes));
                if (db->SetComputerName(Id(r % n), u"RENAMED-" + Utf8ToUtf16(std::to_string(r))) != 0)
                    Fail("a computer could not be renamed");
                afterRename.push_back(Ask(groups, bytes));
            }
            const double rep = Median(repeat), hw = Median(afterHardware), ren = Median(afterRename);
            std::printf("%d computers (list %zu bytes), medians of %d:\n", n, bytes, kRounds);
            std::printf("  first question (a build)            %9.3f ms\n", first);
            std::printf("  repeat                              %9.3f ms\n", rep);
            std::printf("  after a check-in's hardware save    %9.3f ms  (%.1fx a repeat; goal: about 1x)\n", hw,
                        hw / rep);
            std::printf("  after a rename (a listed field)     %9.3f ms  (%.1fx a repeat; a build)\n", ren,
                        ren / rep);
        }
    }
    fs::remove_all(root);
    return 0;
}
