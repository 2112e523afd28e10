/*
 * Opens and drops TCP connections from many loopback sources while a second thread samples how
 * many connections the target listener has not yet accepted. Each flood thread keeps its own
 * schedule and adds to shared atomic counters. The sampler's vectors have no lock, so the
 * statistics over them may be read only after Stop has joined its thread. The sink is a listener
 * that accepts and closes, giving a flood somewhere else to go. Each destructor ends and joins its
 * own threads.
 */
#include "ConnectFlood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace flood_e2e {

// The rate is shared among the threads: 2 threads at 5,000 a second leave 0.0004 s between the
// connects of each. A perSecond of 0 gives a gap of 0, which turns pacing off.
ConnectFlood::ConnectFlood(std::string address, uint16_t port, int block, int addresses, int threads, int perSecond)
    : m_address(std::move(address)), m_port(port), m_block(block), m_addresses(addresses),
      m_gap(perSecond > 0 ? static_cast<double>(threads) / perSecond : 0)
{
    for (int t = 0; t < threads; ++t) {
        m_threads.emplace_back([this, t] { Run(t); });
    }
}

ConnectFlood::~ConnectFlood() { Stop(); }

void ConnectFlood::Stop()
{
    m_stop = true;
    for (auto& t : m_threads) {
        t.join();
    }
    // Clearing the joined threads lets the destructor call this again after an explicit Stop;
    // joining a thread twice would throw.
    m_threads.clear();
}

void ConnectFlood::Run(int first)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    inet_pton(AF_INET, m_address.c_str(), &to.sin_addr);
    using Clock = std::chrono::steady_clock;
    const auto gap = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_gap));
    Clock::time_point next = Clock::now();
    for (int i = first; !m_stop.load(); ++i) {
        if (m_gap > 0) {
            // Steady: a connect the listener held up is not made up for by a burst.
            const Clock::time_point now = Clock::now();
            if (next > now) {
                std::this_thread::sleep_until(next);
            } else if (now - next > std::chrono::milliseconds(100)) {
                // A lag of up to 100 ms is still caught up, as the loop skips its sleep until next
                // passes now; a longer one is dropped.
                next = now;
            }
            next += gap;
        }
        sockaddr_in from{};
        from.sin_family = AF_INET;
        // With 10 addresses, i = 9 gives host 10 and i = 10 wraps to host 1. The count must be
        // above zero for the remainder to be defined.
        const std::string source = "127.0." + std::to_string(m_block) + "." + std::to_string(i % m_addresses + 1);
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            ++m_failures;
            continue;
        }
        // The port is chosen at the connect, so that ports whose last connection is still
        // closing can be used again towards the listener.
        const int one = 1;
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        // A connect that the listener's full queue holds up gives up after a second.
        timeval limit{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
            connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            ++m_connections;
        } else {
            ++m_failures;
        }
        close(fd);
    }
    timespec used{};
    // This clock covers the calling thread only, so each thread must read it itself, just before
    // it ends.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    const double seconds = static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
    // A failed exchange reloads was, so the sum is formed again and no other thread's share is
    // lost.
    for (double was = m_cpuSeconds.load(); !m_cpuSeconds.compare_exchange_weak(was, was + seconds);) {
    }
}

Sink::Sink()
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
    socklen_t length = sizeof at;
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. On failure
    // Port() stays 0 and no thread starts.
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        listen(m_listener, 4096) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        return;
    }
    m_port = ntohs(at.sin_port);
    m_thread = std::thread([this] {
        while (!m_stop.load()) {
            pollfd p{m_listener, POLLIN, 0};
            // The 100 ms limit lets the loop see m_stop even when nobody connects.
            if (poll(&p, 1, 100) != 1) {
                continue;
            }
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                close(fd);
            }
        }
    });
}

Sink::~Sink()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_listener >= 0) {
        close(m_listener);
    }
}

bool ListenQueueOf(const std::string& local, size_t& queued)
{
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);  // the heading
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remote, state, queues;
        if (!(fields >> slot >> localAddress >> remote >> state >> queues)) {
            continue;
        }
        if (localAddress == local && state == "0A") {  // listening
            const size_t colon = queues.find(':');
            // For a listening socket the part after the colon is the accept queue, in hex:
            // "00000000:0000001F" gives 31.
            queued = colon == std::string::npos ? 0 : std::stoul(queues.substr(colon + 1), nullptr, 16);
            return true;
        }
    }
    return false;
}

ListenQueueWatch::ListenQueueWatch(std::string address, uint16_t port, int stepMs) : m_stepMs(stepMs)
{
    in_addr a{};
    inet_pton(AF_INET, address.c_str(), &a);
    char text[32];
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(a.s_addr), static_cast<unsigned>(port));
    m_local = text;
    m_thread = std::thread([this] {
        while (!m_stop.load()) {
            size_t queued = 0;
            if (ListenQueueOf(m_local, queued)) {
                m_samples.push_back(queued);
                m_times.push_back(std::chrono::steady_clock::now());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(m_stepMs));
        }
    });
}

ListenQueueWatch::~ListenQueueWatch() { Stop(); }

void ListenQueueWatch::Stop()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

size_t ListenQueueWatch::Largest() const
{
    return m_samples.empty() ? 0 : *std::max_element(m_samples.begin(), m_samples.end());
}

size_t ListenQueueWatch::Median() const
{
    if (m_samples.empty()) {
        return 0;
    }
    std::vector<size_t> sorted = m_samples;
    // Works on a copy, since it reorders. An even count yields the upper middle value: 1, 3, 5, 9
    // gives 5.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    return sorted[sorted.size() / 2];
}

int ListenQueueWatch::LongestAboveMs(size_t bound) const
{
    std::chrono::steady_clock::duration longest{};
    // The value size() means no run is open.
    size_t from = m_samples.size();  // the first sample of the run above bound
    for (size_t i = 0; i < m_samples.size(); ++i) {
        if (m_samples[i] <= bound) {
            from = m_samples.size();
            continue;
        }
        from = from == m_samples.size() ? i : from;
        // A run lasts from its first sample to the next sample below (or this one's end).
        const auto end = i + 1 < m_times.size() ? m_times[i + 1] : m_times[i];
        // With bound 256, samples 300, 400, 10 taken at 0, 50 and 100 ms give 100 ms.
        longest = std::max(longest, end - m_times[from]);
    }
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count());
}

}  // namespace flood_e2e
