// The TLS handshakes that strangers may start, all their addresses together. A handshake runs
// on the centre's io thread, and until it ends nothing tells a pinned computer or a console
// from a stranger; strangers spread over many addresses, each within its own rate
// (AddressRate), could otherwise keep that thread busy. So a connection from an address that
// no trusted peer came from takes one of these handshakes at the accept, before its handshake
// starts (a bucket of kStrangerHandshakesPerSecond a second, kStrangerHandshakesBurst at once),
// and one that finds none waits for its turn (MsgCenterRate.cpp).
//
// Trusted keys never wait behind them: an address is known once a trusted peer came from it
// (a pinned key's hello, a console's login, a computer that joined) and stays known while it
// holds one and kKnownAddressMs after; a connection from a known address takes nothing. A
// connection that becomes trusted gives its handshake back, so a pinned computer at an address
// not known yet (the first reconnect after a restart) spends one only while its handshake runs.
// Nothing a stranger can do makes an address known, or forgets one.
// Locked: any thread may call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace hvkmc {

constexpr uint32_t kStrangerHandshakesPerSecond = 200;
constexpr uint32_t kStrangerHandshakesBurst = 400;
// How long an address stays known after its last trusted peer, and how many are kept (past
// that, a new one stays unknown until the oldest expire).
constexpr uint32_t kKnownAddressMs = 60 * 60 * 1000;
constexpr size_t kKnownAddressesKept = 65536;

class StrangerHandshakes {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        uint32_t perSecond = kStrangerHandshakesPerSecond;
        uint32_t burst = kStrangerHandshakesBurst;
        uint32_t knownMs = kKnownAddressMs;
        size_t knownKept = kKnownAddressesKept;
    };

    void Configure(const Limits& limits);
    const Limits& Configured() const { return m_limits; }

    // Whether a trusted peer came from source within the known time (or is there now).
    bool Known(const std::string& source, Clock::time_point now) const;
    // Connection id from source may start its handshake: true when its address is known (nothing
    // taken) or a handshake was left (taken, until id is trusted or closed).
    bool Take(uint64_t id, const std::string& source, Clock::time_point now);
    // id (from source) is trusted: its handshake is given back, and source is known from now.
    void Trusted(uint64_t id, const std::string& source, Clock::time_point now);
    // id has closed; when it was trusted, source stays known from now.
    void Closed(uint64_t id, const std::string& source, bool trusted, Clock::time_point now);
    // Handshakes left now (for tests and figures).
    double Left(Clock::time_point now);
    size_t KnownAddresses() const;
    void Clear();

private:
    void Fill(Clock::time_point now);
    void MakeKnown(const std::string& source, Clock::time_point now);

    Limits m_limits;
    mutable std::mutex m_mutex;
    double m_tokens = 0;
    Clock::time_point m_filled;
    bool m_started = false;
    std::unordered_set<uint64_t> m_taken;                        // connections holding one
    std::unordered_map<std::string, Clock::time_point> m_known;  // address -> last seen trusted
};

}  // namespace hvkmc
