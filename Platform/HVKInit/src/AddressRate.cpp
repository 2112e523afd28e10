/*
 * Limits how often an address may do something, with one token bucket per address, and backs off
 * those that run dry for periods that grow. Count spends tokens and starts or lengthens back-offs;
 * Admit decides what a backed-off address may still do; Sweep reports back-offs that are over and
 * drops idle entries. Callers pass the time in. The locking methods share m_mutex, and helpers
 * such as Touch, Refill and Ends rely on that lock being held already.
 */
#include "AddressRate.h"

#include <algorithm>

namespace hvkmc {

namespace {

uint64_t MsBetween(AddressRate::Clock::time_point from, AddressRate::Clock::time_point to)
{
    // A negative difference would become a huge number once unsigned, so time running backwards
    // counts as 0.
    if (to <= from) {
        return 0;
    }
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

AddressRate::AddressRate(const AddressRateLimits& limits) { Configure(limits); }

void AddressRate::Configure(const AddressRateLimits& limits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_limits = limits;
    // Zero would break the arithmetic: with a rate of 0 a bucket never refills, and with a burst
    // of 0 it never holds a whole token. The first back-off is raised before the longest one,
    // which must not be below it.
    m_limits.ratePerSecond = std::max<uint32_t>(1, m_limits.ratePerSecond);
    m_limits.burst = std::max<uint32_t>(1, m_limits.burst);
    m_limits.backoffFirstMs = std::max<uint32_t>(1, m_limits.backoffFirstMs);
    m_limits.backoffMaxMs = std::max(m_limits.backoffMaxMs, m_limits.backoffFirstMs);
    m_limits.kept = std::max<size_t>(1, m_limits.kept);
    m_limits.backoffHandshakesPerSecond = std::max<uint32_t>(1, m_limits.backoffHandshakesPerSecond);
    m_limits.backoffHandshakesInAll = std::max<uint32_t>(1, m_limits.backoffHandshakesInAll);
    m_entries.SetKept(m_limits.kept);
}

// The first call fills the bucket, and later ones add the elapsed time's share up to most. With 5
// a second and most 5, five calls at one instant succeed and the sixth fails; 200 ms later there
// is one token again.
bool AddressRate::Bucket::Take(Clock::time_point now, double perSecond, double most)
{
    if (!started) {
        started = true;
        tokens = most;
        filled = now;
    } else if (now > filled) {
        tokens = std::min(most, tokens + std::chrono::duration<double>(now - filled).count() * perSecond);
        filled = now;
    }
    if (tokens < 1) {
        return false;
    }
    tokens -= 1;
    return true;
}

void AddressRate::Refill(Entry& e, Clock::time_point now) const
{
    if (now <= e.filled) {
        return;  // a back-off's bucket starts to fill at its end
    }
    const double seconds = std::chrono::duration<double>(now - e.filled).count();
    // With a rate of 2, a burst of 10 and 3 tokens left, two seconds bring the bucket to 7.
    e.tokens = std::min<double>(m_limits.burst, e.tokens + seconds * m_limits.ratePerSecond);
    e.filled = now;
}

// A back-off is over only when its period has passed and the bucket is full again. It leaves the
// bucket empty, so at a rate of 1 and a burst of 10 that is at least 10 seconds after until. Until
// then, running dry again counts as a continuation.
bool AddressRate::Ends(Entry& e, Clock::time_point now) const
{
    if (!e.open || now < e.until) {
        return false;
    }
    Refill(e, now);
    return e.tokens >= m_limits.burst;
}

AddressRate::Ended AddressRate::EndOf(const std::string& source, const Entry& e, Clock::time_point now)
{
    Ended end;
    end.source = source;
    end.refused = e.refused;
    end.counted = e.counted;
    // Measured from the first back-off of a series to the moment its end is noticed, as start is
    // not moved when a period is lengthened.
    end.durationMs = MsBetween(e.start, now);
    return end;
}

AddressRate::Entry& AddressRate::Touch(const std::string& source, Clock::time_point now, bool* own)
{
    // Only an address that is as good as a new one gives its place: not backed off, its
    // bucket full. A new entry's bucket is full (filled from the clock's epoch).
    const auto mayGo = [this, now](const std::string&, Entry& e) {
        if (e.open) {
            return false;
        }
        // Stored tokens date from the last visit, so they are brought up to now before judging
        // whether the bucket is full.
        Refill(e, now);
        return e.tokens >= m_limits.burst;
    };
    return m_entries.Find(source, mayGo, [] { return Entry(); }, own);
}

const AddressRate::Entry* AddressRate::Current(const std::string& source) const
{
    return m_entries.Current(source);
}

AddressRate::Verdict AddressRate::Count(const std::string& source, Clock::time_point now, std::vector<Ended>& ended)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool own = true;
    Entry& e = Touch(source, now, &own);
    if (e.open && now < e.until) {
        ++e.refused;
        return Verdict::Refused;
    }
    if (Ends(e, now)) {
        // When the address has no entry of its own, the end is reported under an empty source.
        ended.push_back(EndOf(own ? source : std::string(), e, now));
        e.open = false;
        --m_open;
    }
    Refill(e, now);
    if (e.tokens >= 1) {
        e.tokens -= 1;
        ++e.counted;
        return Verdict::Allowed;
    }
    Verdict verdict;
    // Still open means the bucket ran dry before it was full again, so the period doubles up to
    // the maximum: 1000, 2000, 4000, then 5000 ms with a maximum of 5000. The 64-bit product
    // cannot overflow.
    if (e.open) {
        // It went on right after its last back-off: a longer one.
        e.periodMs = static_cast<uint32_t>(std::min<uint64_t>(2ull * e.periodMs, m_limits.backoffMaxMs));
        verdict = Verdict::BackoffLonger;
    } else {
        e.open = true;
        e.start = now;
        e.periodMs = m_limits.backoffFirstMs;
        e.refused = 0;
        e.handshakes = m_limits.backoffHandshakesPerSecond;
        e.handshakesFilled = now;
        ++m_open;
        verdict = Verdict::BackoffStarted;
    }
    // The call that triggers the back-off is itself refused, so it is counted as such.
    ++e.refused;
    e.until = now + std::chrono::milliseconds(e.periodMs);
    e.tokens = 0;
    // Lies in the future on purpose: Refill adds nothing before that time, so the back-off itself
    // earns no tokens.
    e.filled = e.until;
    return verdict;
}

// Spends none of the tokens that Count uses. An address without an entry of its own is Free, even
// if Count tracks it in the shared one.
AddressRate::Admission AddressRate::Admit(const std::string& source, Clock::time_point now, bool countRefusal)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry* e = m_entries.Own(source);
    if (!e || !e->open || now >= e->until) {
        return Admission::Free;
    }
    // Its own few handshakes a second, and those of all backed-off addresses together.
    const double perSecond = m_limits.backoffHandshakesPerSecond;
    if (now > e->handshakesFilled) {
        const double seconds = std::chrono::duration<double>(now - e->handshakesFilled).count();
        e->handshakes = std::min(perSecond, e->handshakes + seconds * perSecond);
        e->handshakesFilled = now;
    }
    // The address's own allowance is tested first, so one that has used it up takes nothing from
    // the common bucket. Its own token goes only when both agree.
    if (e->handshakes >= 1 &&
        m_handshakes.Take(now, m_limits.backoffHandshakesInAll, m_limits.backoffHandshakesInAll)) {
        e->handshakes -= 1;
        return Admission::Handshake;
    }
    e->refused += countRefusal ? 1 : 0;
    return Admission::Refused;
}

// Turns false as soon as the period has passed, though the entry may stay open until its bucket is
// full.
bool AddressRate::BackedOff(const std::string& source, Clock::time_point now) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Entry* e = m_entries.Own(source);
    return e && e->open && now < e->until;
}

std::vector<AddressRate::Ended> AddressRate::Sweep(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Ended> ended;
    // An entry whose back-off ends here has a full bucket, so it is reported and erased in the
    // same pass.
    m_entries.EraseIf([&](const std::string& source, Entry& e) {
        if (Ends(e, now)) {
            ended.push_back(EndOf(source, e, now));
            e.open = false;
            --m_open;
        }
        if (e.open) {
            return false;
        }
        Refill(e, now);
        return e.tokens >= m_limits.burst;
    });
    // The shared entry is only closed, not erased, and has no address to report.
    Entry& shared = m_entries.Shared();
    if (Ends(shared, now)) {
        ended.push_back(EndOf(std::string(), shared, now));
        shared.open = false;
        --m_open;
    }
    return ended;
}

size_t AddressRate::BackoffsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

// Gives the length of the latest period, not the time left, and keeps giving it after the period
// until the back-off is closed.
uint32_t AddressRate::BackoffMs(const std::string& source) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Entry* e = Current(source);
    return !e || !e->open ? 0 : e->periodMs;
}

uint64_t AddressRate::Counted(const std::string& source) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Entry* e = Current(source);
    return e ? e->counted : 0;
}

size_t AddressRate::Size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.Size();
}

void AddressRate::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.Clear();
    // The open count must go to zero together with the entries it counts. These back-offs are not
    // reported as ended, and the limits stay.
    m_open = 0;
    m_handshakes = Bucket();
}

}  // namespace hvkmc
