// Many simulated managed computers on few threads: each is one TLS link to the service,
// made with that computer's own key, that says hello under its id, checks in on request,
// answers the service's requests with "no reply" and keeps the link up the way an agent
// does (a keep-alive once it has written nothing for two periods, or every period as
// earlier agents do). One io thread drives all links; nothing is kept per link but the
// socket, the SSL object and a small frame reader.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace agents_bench {

struct LinkSpec {
    std::u16string name;          // the computer's id, as its hello says it
    std::string identityFolder;   // where its key and certificate are
    std::string sourceAddress;    // the address its connection comes from
    int index = 0;
};

struct CheckInResult {
    std::vector<double> firstMs;  // the first check-in of each computer
    std::vector<double> laterMs;
    int failed = 0;
};

class LinkPool {
public:
    // keepAliveMs: the service's keep-alive period; everyPeriod: send one every period
    // (earlier agents) instead of after two quiet periods.
    LinkPool(std::string serviceAddress, uint16_t servicePort, uint32_t keepAliveMs, bool everyPeriod);
    ~LinkPool();
    LinkPool(const LinkPool&) = delete;
    LinkPool& operator=(const LinkPool&) = delete;

    // Loads the keys; false with the reason when one cannot be read.
    bool Add(const std::vector<LinkSpec>& specs, std::string& error);
    // Connects every link that is not connected, at most window at once, and waits until
    // each has its hello answer or failed (timeout in seconds). The number that failed.
    int ConnectAll(int window, int timeoutSeconds);
    // Every computer checks in `rounds` times, `atOnce` check-ins in flight in all.
    CheckInResult CheckIns(int rounds, int atOnce, int timeoutSeconds);
    // Links still connected.
    int Connected() const;
    // Waits until every link saw its connection end (the service stopped).
    bool WaitAllClosed(int timeoutSeconds);
    // How long a link stays quiet before it sends a keep-alive.
    std::chrono::milliseconds KeepAliveQuiet() const;
    // Spreads the links' keep-alives evenly over that quiet time from now, as computers
    // that checked in at different times have them, instead of all at once after the
    // check-ins: each link's last write is moved back by its share of the period, so no
    // link stays quiet longer than it would have.
    void SpreadKeepAlives();
    // Records written and read by all links so far (keep-alives included).
    uint64_t KeepAlivesSent() const;
    uint64_t KeepAlivesReceived() const;
    // Posts (one-way messages) received by all links so far, and when the last one came.
    uint64_t PostsReceived() const;
    std::chrono::steady_clock::time_point LastPostAt() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

}  // namespace agents_bench
