// Gives back to the system the memory that a burst of TLS handshakes used for a moment.
// Each handshake takes tens of kilobytes (OpenSSL's record buffers and handshake messages)
// and frees them once it is through; the allocator keeps those pages, spread between the
// connections' lasting objects, so that after a burst they stay resident for as long as the
// connections last. Once no handshake is in progress after enough of them, the free pages go
// back to the system.
//
// Giving them back walks the whole heap and may take hundreds of milliseconds on a large,
// fragmented one, and a peer decides how often handshakes end. So the release runs on a
// thread of its own, never on the thread that ended the handshake (the centre's io thread,
// which serves every connection), and at most once per interval: releases asked for sooner
// are folded into the next one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace hvkmc {

class HandshakeMemory {
public:
    // Handshakes that must have ended since the last release before the next one.
    static constexpr uint32_t kHandshakesPerRelease = 64;
    // The shortest time between two releases.
    static constexpr std::chrono::milliseconds kReleaseInterval{5000};

    // release: what gives the free pages back (by default the allocator's trim); it runs on
    // the release thread, at most once per interval.
    explicit HandshakeMemory(std::function<void()> release = nullptr,
                             std::chrono::milliseconds interval = kReleaseInterval);
    // Ends the release thread (a release already running finishes first; one still held
    // back by the interval is dropped).
    ~HandshakeMemory();
    HandshakeMemory(const HandshakeMemory&) = delete;
    HandshakeMemory& operator=(const HandshakeMemory&) = delete;

    // A handshake begins (any thread).
    void Started();
    // It ended, whichever way (any thread). Asks for a release when it was the last one in
    // progress and enough have ended since the last request; never waits for the release.
    void Ended();
    // Releases asked for.
    uint64_t Releases() const;
    // Releases run (several requests within an interval make one).
    uint64_t ReleasesRun() const;
    // Waits until at least count releases have run (false when the time ran out).
    bool WaitReleasesRun(uint64_t count, std::chrono::milliseconds limit) const;
    // A release was asked for and waits for the interval to pass.
    bool ReleaseWaiting() const;

private:
    void Run();

    const std::function<void()> m_release;
    const std::chrono::milliseconds m_interval;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    uint32_t m_inProgress = 0;
    uint32_t m_endedSinceRelease = 0;
    uint64_t m_releases = 0;
    uint64_t m_releasesRun = 0;
    bool m_wanted = false;
    bool m_stopping = false;
    std::thread m_thread;  // started with the first request
};

}  // namespace hvkmc
