// How much work each source address may cause before anything vouches for its peers: a
// token bucket per address over the work that is counted (see MsgCenterRate.cpp: a
// connection that ends without ever being trusted, and each frame that arrives on a
// connection while nothing vouches for it). Past its rate an address is backed off: its
// connections nothing vouches for are closed and new ones refused for a time that doubles
// while it goes on, up to a cap. Once it stops (its bucket full again after a back-off)
// the back-off has ended. The table of addresses keeps kAddressesKept of them apart; the rest
// share one bucket and one back-off (AddressTable.h): an address keeps its place while its
// bucket is not full or it is backed off, so no flood over many addresses finds a full
// bucket, and no back-off ends because other addresses came. The shared back-off refuses
// the shared bucket's work (Count) only: an address is backed off at the accept and the hello
// (Admit, BackedOff) for its own flood alone, so a new peer is never held behind others'.
// While an address is backed off its new connections are not refused outright: a few of
// them a second (per address and in all) may go through their handshake, so that a peer that
// something vouches for at its hello or login (a pinned computer, the console) is served from
// an address a stranger floods; the rest are refused.
// Locked: any thread may call.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "AddressTable.h"

namespace hvkmc {

// Work counted per second that an address may keep up, and what it may do at once.
constexpr uint32_t kAddressRatePerSecond = 50;
constexpr uint32_t kAddressBurst = 200;
// The first back-off, and the longest one it doubles up to while the address goes on.
constexpr uint32_t kBackoffFirstMs = 1000;
constexpr uint32_t kBackoffMaxMs = 60000;
// Addresses counted apart; the least recently seen one gives its place to a new one only when
// its bucket is full and it is not backed off, else the new one shares the bucket of those
// that have no place.
constexpr size_t kAddressesKept = 4096;
// Handshakes a backed-off address may still start: this many a second (and at once), and all
// backed-off addresses together kBackoffHandshakesInAll a second.
constexpr uint32_t kBackoffHandshakesPerSecond = 2;
constexpr uint32_t kBackoffHandshakesInAll = 16;

struct AddressRateLimits {
    uint32_t ratePerSecond = kAddressRatePerSecond;
    uint32_t burst = kAddressBurst;
    uint32_t backoffFirstMs = kBackoffFirstMs;
    uint32_t backoffMaxMs = kBackoffMaxMs;
    size_t kept = kAddressesKept;
    uint32_t backoffHandshakesPerSecond = kBackoffHandshakesPerSecond;
    uint32_t backoffHandshakesInAll = kBackoffHandshakesInAll;
};

class AddressRate {
public:
    using Clock = std::chrono::steady_clock;

    enum class Verdict {
        Allowed,         // counted, within the rate
        BackoffStarted,  // this one passed the rate: a back-off begins (its first)
        BackoffLonger,   // passed the rate again before the last back-off ended: a longer one
        Refused,         // the address is backed off: not counted, refused
    };

    // What a new connection from an address may do.
    enum class Admission {
        Free,       // not backed off
        Handshake,  // backed off, within the back-off's few handshakes a second
        Refused,    // backed off, its handshakes spent: refused (counted)
    };

    // A back-off that has ended (the address stopped).
    struct Ended {
        std::string source;       // empty for the addresses without a place of their own
        uint64_t refused = 0;     // connections and frames refused while it lasted
        uint64_t counted = 0;     // work counted from there since it was first seen
        uint64_t durationMs = 0;  // from its start
    };

    explicit AddressRate(const AddressRateLimits& limits = AddressRateLimits());

    void Configure(const AddressRateLimits& limits);
    const AddressRateLimits& Limits() const { return m_limits; }

    // Counts one piece of work of source. A back-off of source that has ended is added to
    // ended.
    Verdict Count(const std::string& source, Clock::time_point now, std::vector<Ended>& ended);
    // A new connection from source (a refusal is counted as one when countRefusal): judged
    // by source's own back-off, never by the shared one.
    Admission Admit(const std::string& source, Clock::time_point now, bool countRefusal = true);
    // Whether source itself is backed off now (nothing counted; an address without a place
    // of its own is not).
    bool BackedOff(const std::string& source, Clock::time_point now) const;
    // The back-offs that have ended by now; addresses that are back at a full bucket and
    // not backed off are forgotten (they are as good as new ones).
    std::vector<Ended> Sweep(Clock::time_point now);
    // Back-offs started and not ended yet.
    size_t BackoffsOpen() const;
    // The length of source's current back-off (0 when none).
    uint32_t BackoffMs(const std::string& source) const;
    // Work counted from source since it was first seen (0 when unknown; the shared count for
    // an address without a place of its own).
    uint64_t Counted(const std::string& source) const;
    // Addresses with a place of their own.
    size_t Size() const;
    void Clear();

private:
    struct Entry {
        double tokens = 0;
        Clock::time_point filled;  // when tokens was last brought up to date
        uint64_t counted = 0;
        // A back-off: from start, the address is refused until until; open while it has not
        // ended (also past until, until the bucket is full again).
        bool open = false;
        Clock::time_point start;
        Clock::time_point until;
        uint32_t periodMs = 0;
        uint64_t refused = 0;
        // The handshakes it may still start while backed off.
        double handshakes = 0;
        Clock::time_point handshakesFilled;
    };
    // A bucket of tokens: how many are there now, filled at perSecond up to most.
    struct Bucket {
        double tokens = 0;
        Clock::time_point filled;
        bool started = false;
        bool Take(Clock::time_point now, double perSecond, double most);
    };

    // The entry source counts in: its own, made when there is room, or the shared one.
    Entry& Touch(const std::string& source, Clock::time_point now, bool* own = nullptr);
    const Entry* Current(const std::string& source) const;
    void Refill(Entry& e, Clock::time_point now) const;
    // Ends e's back-off when it is over and its bucket is full again.
    bool Ends(Entry& e, Clock::time_point now) const;
    static Ended EndOf(const std::string& source, const Entry& e, Clock::time_point now);

    AddressRateLimits m_limits;
    mutable std::mutex m_mutex;
    mutable AddressTable<std::string, Entry> m_entries{kAddressesKept};
    size_t m_open = 0;
    Bucket m_handshakes;       // of all backed-off addresses together
};

}  // namespace hvkmc
