// Time per computer of deploying one task to N registered computers (by default N = 100
// and 1,000; other sizes as arguments): each computer gets its deployment row, the
// consoles' status notice and an "UpdateTask" with its account decoded. The agent peers
// are simulated by a centre that accepts every post at no cost, so this is the task
// service's own share: the deployment through the real service and its message centre
// to connected computers (each post finding its computer's connection) is measured by
// bench_agents. The database is a real "HVK.DB" in a temporary folder of TMPDIR (default
// /tmp). Run from the build's bin folder.
// Usage: bench_tasks [N ...]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "HVKTaskSvr.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "interfaces/StoredCredential.h"

namespace {

class AcceptingPeers : public IMsgCenterImp {
public:
    std::atomic<uint64_t> posts{0}, bytes{0};

    RESULT64 GetDefaultConnection(uint64_t*) override { return 1; }
    RESULT64 GetDefaultPeer(NETHOSTID*) override { return 1; }
    RESULT64 GetLocalHostId(NETHOSTID* id) override
    {
        *id = NETHOSTID{};
        return 0;
    }
    RESULT64 CheckConnection(uint64_t, const NETHOSTID*) override { return 0; }
    RESULT64 GetPeerConnection(NETHOSTID, uint64_t*) override { return 1; }
    RESULT64 QueryIPByConn(uint64_t, char16_t*) override { return 1; }
    RESULT64 RegisterHostStateCallBack(INetHostStateCallBack* cb) override
    {
        cb->AddRef();
        m_callbacks.push_back(cb);
        return 0;
    }
    RESULT64 UnregisterHostStateCallBack(INetHostStateCallBack* cb) override
    {
        for (auto it = m_callbacks.begin(); it != m_callbacks.end(); ++it) {
            if (*it == cb) {
                m_callbacks.erase(it);
                cb->Release();
                break;
            }
        }
        return 0;
    }
    RESULT64 SendSyncMsgTo(uint32_t, uint32_t, uint64_t, const void*, uint32_t, void*, uint32_t*, uint32_t) override
    {
        return 1;
    }
    RESULT64 SendSyncMsg(uint32_t, uint32_t, const NETHOSTID*, const NETHOSTID*, const void*, uint32_t, void*,
                         uint32_t*, uint32_t) override
    {
        return 1;
    }
    RESULT64 PostMsg(uint32_t, uint32_t, const NETHOSTID*, const NETHOSTID*, const void*, uint32_t size) override
    {
        ++posts;
        bytes += size;
        return 0;
    }
    RESULT64 Stop() override { return 0; }

private:
    std::vector<INetHostStateCallBack*> m_callbacks;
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
            const std::u16string n = Utf8ToUtf16(std::to_string(i));
            values.emplace_back(u"BENCHPC" + n);
            values.emplace_back(u"bench-" + n);
            values.emplace_back(user);
            values.emplace_back(key);
        }
        if (db->Exec(sql.c_str(), true, values) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (sizes.empty()) {
        sizes = {100, 1000};
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "hvk-bench-tasks-XXXXXX").string();
    const char* folder = mkdtemp(pattern.data());
    if (!folder) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    setenv("HVK_COMMON_APPDATA", folder, 1);
    auto* peers = new AcceptingPeers();
    auto* service = new CHVKTaskSvr();
    service->SetLogModule("NoLogModuleInBench.dll");
    if (!service->Database() || service->Init(peers) != 0) {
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

    std::printf("%-10s %12s %16s %8s\n", "computers", "total ms", "per computer us", "posts");
    std::vector<double> perComputer(sizes.size(), 0);
    for (size_t s = 0; s < sizes.size(); ++s) {
        const int n = sizes[s];
        db->Exec(u"delete from task_deploy; delete from task; delete from Station", false);
        if (!Register(db, n, user, key) ||
            service->CreateTask(reinterpret_cast<const uint8_t*>(text.c_str()),
                                static_cast<uint32_t>(text.size() * 2 + 2), nullptr, 0) != 0) {
            std::fprintf(stderr, "setup failed for %d computers\n", n);
            return 1;
        }
        std::vector<NETHOSTID> list(n);
        for (int i = 0; i < n; ++i) {
            list[i] = MakeHostId(u"BENCHPC" + Utf8ToUtf16(std::to_string(i)));
        }
        peers->posts = 0;
        const auto start = std::chrono::steady_clock::now();
        const RESULT64 r = service->Deploy(MakeHostId(u"BENCH-TASK"), list.data(), static_cast<uint32_t>(n));
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (r != 0) {
            std::fprintf(stderr, "deploy failed: 0x%llx\n", static_cast<unsigned long long>(r));
            return 1;
        }
        perComputer[s] = ms * 1000.0 / n;
        std::printf("%-10d %12.1f %16.1f %8llu\n", n, ms, perComputer[s],
                    static_cast<unsigned long long>(peers->posts.load()));
    }
    for (size_t s = 1; s < sizes.size(); ++s) {
        std::printf("per-computer cost at %d / at %d: %.2f (1.00 = linear scaling)\n", sizes[s], sizes[0],
                    perComputer[s] / perComputer[0]);
    }
    service->Release();
    peers->Release();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
