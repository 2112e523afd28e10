// How much work each source address may cause before anything vouches for its peers: a
// token bucket per address over the work that is counted (see MsgCenterRate.cpp: a
// connection that ends without ever being trusted, and each frame that arrives on a
// connection while nothing vouches for it). Past its rate an address is backed off: its
// connections nothing vouches for are closed and new ones refused for a time that doubles
// while it goes on, up to a cap. Once it stops (its bucket full again after a back-off)
// the back-off has ended. The table of addresses keeps the most recently seen ones only.
// Locked: any thread may call.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace hvkmc {

// Work counted per second that an address may keep up, and what it may do at once.
constexpr uint32_t kAddressRatePerSecond = 50;
constexpr uint32_t kAddressBurst = 200;
// The first back-off, and the longest one it doubles up to while the address goes on.
constexpr uint32_t kBackoffFirstMs = 1000;
constexpr uint32_t kBackoffMaxMs = 60000;
// Addresses counted apart; the least recently seen one gives its place to a new one.
constexpr size_t kAddressesKept = 4096;

struct AddressRateLimits {
    uint32_t ratePerSecond = kAddressRatePerSecond;
    uint32_t burst = kAddressBurst;
    uint32_t backoffFirstMs = kBackoffFirstMs;
    uint32_t backoffMaxMs = kBackoffMaxMs;
    size_t kept = kAddressesKept;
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

    // A back-off that has ended (the address stopped, or its place was given to another).
    struct Ended {
        std::string source;
        uint64_t refused = 0;    // connections and frames refused while it lasted
        uint64_t counted = 0;    // work counted from there since it was first seen
        uint64_t durationMs = 0; // from its start
        bool forgotten = false;  // its place went to another address before it stopped
    };

    explicit AddressRate(const AddressRateLimits& limits = AddressRateLimits());

    void Configure(const AddressRateLimits& limits);
    const AddressRateLimits& Limits() const { return m_limits; }

    // Counts one piece of work of source. Ended back-offs of other addresses that lost their
    // place to it are added to ended.
    Verdict Count(const std::string& source, Clock::time_point now, std::vector<Ended>& ended);
    // A new connection from source: false (and counted as refused) while it is backed off.
    bool Admit(const std::string& source, Clock::time_point now);
    // Whether source is backed off now (nothing counted).
    bool BackedOff(const std::string& source, Clock::time_point now) const;
    // The back-offs that have ended by now; addresses that are back at a full bucket and
    // not backed off are forgotten (they are as good as new ones).
    std::vector<Ended> Sweep(Clock::time_point now);
    // Back-offs started and not ended yet.
    size_t BackoffsOpen() const;
    // The length of source's current back-off (0 when none).
    uint32_t BackoffMs(const std::string& source) const;
    // Work counted from source since it was first seen (0 when unknown).
    uint64_t Counted(const std::string& source) const;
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
        std::list<std::string>::iterator age;  // in m_ages, most recently seen first
    };

    Entry& Touch(const std::string& source, Clock::time_point now, std::vector<Ended>& ended);
    void Refill(Entry& e, Clock::time_point now) const;
    // Ends e's back-off when it is over and its bucket is full again.
    bool Ends(Entry& e, Clock::time_point now) const;
    static Ended EndOf(const std::string& source, const Entry& e, Clock::time_point now, bool forgotten);

    AddressRateLimits m_limits;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_ages;
    size_t m_open = 0;
};

}  // namespace hvkmc
