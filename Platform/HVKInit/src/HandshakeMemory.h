// Gives back to the system the memory that a burst of TLS handshakes used for a moment.
// Each handshake takes tens of kilobytes (OpenSSL's record buffers and handshake messages)
// and frees them once it is through; the allocator keeps those pages, spread between the
// connections' lasting objects, so that after a burst they stay resident for as long as the
// connections last. Once no handshake is in progress after enough of them, the free pages go
// back to the system.
#pragma once

#include <cstdint>
#include <mutex>

namespace hvkmc {

class HandshakeMemory {
public:
    // Handshakes that must have ended since the last release before the next one.
    static constexpr uint32_t kHandshakesPerRelease = 64;

    // A handshake begins (any thread).
    void Started();
    // It ended, whichever way (any thread). Releases the free pages when it was the last one
    // in progress and enough have ended since the last release.
    void Ended();
    // Times the free pages were released.
    uint64_t Releases() const;

private:
    mutable std::mutex m_mutex;
    uint32_t m_inProgress = 0;
    uint32_t m_endedSinceRelease = 0;
    uint64_t m_releases = 0;
};

}  // namespace hvkmc
