/*
 * Counts handshakes as they start and end, and has a background thread release memory once enough
 * have ended and none is in progress. Ended only sets m_wanted and wakes Run, which does the slow
 * work. All the counters are guarded by m_mutex, and m_cv serves both Run and the callers of
 * WaitReleasesRun.
 */
#include "HandshakeMemory.h"

#include <malloc.h>

namespace hvkmc {

namespace {
void TrimHeap()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
}  // namespace

// Before C++17 the constant needs this definition, since copying it into the default argument
// binds a reference to it.
constexpr std::chrono::milliseconds HandshakeMemory::kReleaseInterval;

HandshakeMemory::HandshakeMemory(std::function<void()> release, std::chrono::milliseconds interval)
    : m_release(release ? std::move(release) : std::function<void()>(TrimHeap)), m_interval(interval)
{
}

HandshakeMemory::~HandshakeMemory()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    // Joined without the mutex, which Run needs to see m_stopping and return.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void HandshakeMemory::Started()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_inProgress;
}

void HandshakeMemory::Ended()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An unmatched end must not wrap the unsigned count, or it would not come back to zero.
        if (m_inProgress > 0) {
            --m_inProgress;
        }
        ++m_endedSinceRelease;
        // If the 64th handshake ends while one other is in progress, the count is kept and that
        // one's end, the 65th, asks.
        if (m_inProgress != 0 || m_endedSinceRelease < kHandshakesPerRelease) {
            return;
        }
        m_endedSinceRelease = 0;
        ++m_releases;
        m_wanted = true;
        if (!m_thread.joinable() && !m_stopping) {
            m_thread = std::thread([this] { Run(); });
        }
    }
    m_cv.notify_all();
}

void HandshakeMemory::Run()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(m_mutex);
    bool ranOnce = false;
    Clock::time_point last;
    for (;;) {
        m_cv.wait(lock, [this] { return m_stopping || m_wanted; });
        if (m_stopping) {
            return;
        }
        if (ranOnce) {
            const Clock::time_point due = last + m_interval;
            // Only stopping cuts this wait short; the interval runs from the end of the previous
            // release.
            if (m_cv.wait_until(lock, due, [this] { return m_stopping; })) {
                return;
            }
        }
        // Cleared before the release, so a request made while it runs leads to another one.
        m_wanted = false;
        lock.unlock();
        m_release();
        lock.lock();
        last = Clock::now();
        ranOnce = true;
        ++m_releasesRun;
        m_cv.notify_all();
    }
}

uint64_t HandshakeMemory::Releases() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_releases;
}

uint64_t HandshakeMemory::ReleasesRun() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_releasesRun;
}

bool HandshakeMemory::WaitReleasesRun(uint64_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, limit, [this, count] { return m_releasesRun >= count; });
}

bool HandshakeMemory::ReleaseWaiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wanted;
}

}  // namespace hvkmc
