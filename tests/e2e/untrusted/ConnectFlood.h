// A connect flood played by a test: threads that connect to a listener from a range of
// loopback source addresses and close at once, never sending a byte (so never a TLS one), at a
// steady rate for as long as it runs; and a watch over that listener's queue of connections not yet taken
// (/proc/net/tcp), sampled while the flood runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace flood_e2e {

class ConnectFlood {
public:
    // Sources 127.0.<block>.1 to 127.0.<block>.<addresses>, one after another; perSecond
    // connections a second in all (as fast as they go when 0).
    ConnectFlood(std::string address, uint16_t port, int block, int addresses, int threads, int perSecond);
    ~ConnectFlood();
    ConnectFlood(const ConnectFlood&) = delete;
    ConnectFlood& operator=(const ConnectFlood&) = delete;

    void Stop();
    uint64_t Connections() const { return m_connections.load(); }
    uint64_t Failures() const { return m_failures.load(); }
    // After Stop: the CPU its threads used (their system calls included).
    double ThreadCpuSeconds() const { return m_cpuSeconds.load(); }

private:
    void Run(int first);

    std::string m_address;
    uint16_t m_port;
    int m_block;
    int m_addresses;
    double m_gap = 0;  // seconds between two connects of a thread
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_connections{0};
    std::atomic<uint64_t> m_failures{0};
    std::atomic<double> m_cpuSeconds{0};
    std::vector<std::thread> m_threads;
};

// The listening socket's queue at address:port, sampled every stepMs until stopped.
class ListenQueueWatch {
public:
    ListenQueueWatch(std::string address, uint16_t port, int stepMs = 50);
    ~ListenQueueWatch();
    ListenQueueWatch(const ListenQueueWatch&) = delete;
    ListenQueueWatch& operator=(const ListenQueueWatch&) = delete;

    void Stop();
    // After Stop: the largest sample, the median, and the longest time in a row (ms) that the
    // samples stayed above bound.
    size_t Largest() const;
    size_t Median() const;
    int LongestAboveMs(size_t bound) const;
    size_t Samples() const { return m_samples.size(); }

private:
    std::string m_local;  // as /proc/net/tcp writes it: "0100007F:1234"
    int m_stepMs;
    std::atomic<bool> m_stop{false};
    std::vector<size_t> m_samples;
    std::vector<std::chrono::steady_clock::time_point> m_times;
    std::thread m_thread;
};

// A listener of the test's own that takes every connection at once and closes it: what a
// flood costs the machine's cores where nothing is refused, to time the served peers against.
class Sink {
public:
    Sink();
    ~Sink();
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    uint16_t Port() const { return m_port; }

private:
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The accept queue of the listening socket at local ("0100007F:1234"); false when none. The
// listening sockets come first in /proc/net/tcp: the closing connections after them are not read.
bool ListenQueueOf(const std::string& local, size_t& queued);

}  // namespace flood_e2e
