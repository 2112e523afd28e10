// Prints, from one run on loopback, the time to upload a 64 MiB package in chunks of
// 10240 bytes (the console's upload) two ways, measured in alternating rounds:
//   - through DiskIO's remote file service: the console's IFileOP Write on a handle that
//     the service opened, each chunk one request of module 104 to the service's handler;
//   - the same chunks sent through the message centre to a handler that only appends them
//     to a file;
// and the ratio of their medians (the goal is at most 1.5).
// Usage: bench_deploy [MiB per round, default 64] [rounds, default 3]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "LocalFileOP.h"
#include "MsgCenter.h"
#include "RemoteFileOP.h"
#include "RemoteFileServer.h"
#include "interfaces/IFileOP.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kChunk = 10240;
constexpr uint32_t kAppendModule = 199;
constexpr const char* kAddress = "127.0.1.50";
constexpr uint16_t kPort = 52050;

// Appends every request's bytes to one file.
class AppendHandler : public IFuncLocalImp {
public:
    explicit AppendHandler(const std::string& path) : IFuncLocalImp(kAppendModule)
    {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    ~AppendHandler() override { ::close(m_fd); }
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t* data, uint32_t bytes, char16_t* reply,
                    uint32_t* replyBytes) override
    {
        const ssize_t n = ::write(m_fd, data, bytes);
        if (reply && replyBytes && *replyBytes >= 4) {
            const uint32_t written = n < 0 ? 0 : static_cast<uint32_t>(n);
            std::memcpy(reply, &written, 4);
            *replyBytes = 4;
        }
        return n == static_cast<ssize_t>(bytes) ? 0 : 1;
    }

private:
    int m_fd = -1;
};

hvkmc::MsgCenter* Centre(hvkmc::CenterRole role, bool listen, const std::string& address, uint16_t port,
                         const std::string& folder)
{
    auto* c = new hvkmc::MsgCenter();
    hvkmc::CenterSettings s;
    s.role = role;
    s.listen = listen;
    s.listenAddress = address;
    s.listenPort = port;
    s.sourceAddress = address;
    s.dataFolder = folder;
    // The console never logs in, so the service counts its chunks against its address's
    // rate: lifted, as this measures the upload's own costs.
    s.addressRatePerSecond = 1000000;
    s.addressBurst = 1000000;
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    if (c->InitWithSettings(s) != 0) {
        std::fprintf(stderr, "the %s centre did not start\n", listen ? "service" : "console");
        std::exit(1);
    }
    return c;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const uint64_t total = mib * 1024 * 1024;
    char pattern[] = "/tmp/hvk-bench-deploy-XXXXXX";
    const std::string folder = ::mkdtemp(pattern) ? pattern : "";
    if (folder.empty()) {
        return 1;
    }
    setenv("HVK_COMMON_APPDATA", folder.c_str(), 1);

    hvkmc::MsgCenter* service = Centre(hvkmc::CenterRole::Server, true, kAddress, kPort, folder + "/service");
    hvkmc::MsgCenter* console = Centre(hvkmc::CenterRole::Console, false, "127.0.1.51", 0, folder + "/console");
    auto* files = new hvkdiskio::CRemoteFileServer(service, [](uint64_t) { return true; });
    auto* append = new AppendHandler(folder + "/appended.bin");
    service->RegisterFuncLocal(files);
    service->RegisterFuncLocal(append);
    NETHOSTID peer;
    uint64_t connection = 0;
    if (console->Connect(u"127.0.1.50", kPort, &peer, &connection) != 0) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    auto* remote = new hvkdiskio::CRemoteFileOP(console);
    hvkdiskio::CLocalFileOP local;
    std::vector<char> chunk(kChunk, 'p');
    const std::u16string target = std::filesystem::path(folder + "/uploaded.bin").u16string();

    std::vector<double> remoteSeconds;
    std::vector<double> appendSeconds;
    for (int round = 0; round < rounds; ++round) {
        const int64_t handle = local.Open(target.c_str(), FIO_GENERIC_WRITE, FIO_SHARE_READ, FIO_CREATE_ALWAYS);
        auto start = Clock::now();
        for (uint64_t sent = 0; sent < total; sent += kChunk) {
            uint32_t written = 0;
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, total - sent));
            if (remote->Write(handle, chunk.data(), n, &written) != 0 || written != n) {
                std::fprintf(stderr, "a remote write failed\n");
                return 1;
            }
        }
        remoteSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        local.Close(handle);

        start = Clock::now();
        for (uint64_t sent = 0; sent < total; sent += kChunk) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, total - sent));
            uint32_t reply = 0;
            uint32_t replyBytes = sizeof reply;
            if (console->SendSyncMsg(kAppendModule, 1, nullptr, nullptr, chunk.data(), n, &reply, &replyBytes, 30) !=
                0) {
                std::fprintf(stderr, "an append failed\n");
                return 1;
            }
        }
        appendSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double remoteMedian = Median(remoteSeconds);
    const double appendMedian = Median(appendSeconds);
    std::printf("upload of %llu MiB in %u-byte chunks, median of %d rounds\n", static_cast<unsigned long long>(mib),
                kChunk, rounds);
    std::printf("  remote file service : %8.3f s  (%7.1f MiB/s)\n", remoteMedian, mib / remoteMedian);
    std::printf("  centre append       : %8.3f s  (%7.1f MiB/s)\n", appendMedian, mib / appendMedian);
    std::printf("  ratio               : %8.3f  (goal <= 1.5)\n", remoteMedian / appendMedian);

    remote->Release();
    console->Stop();
    service->Stop();
    service->UnregisterFuncLocal(files);
    service->UnregisterFuncLocal(append);
    files->Release();
    append->Release();
    console->Release();
    service->Release();
    std::filesystem::remove_all(folder);
    return 0;
}
