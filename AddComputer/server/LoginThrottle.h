// Console logins from a source address that keeps failing are slowed down. The first
// LOGIN_FREE_FAILURES failures are answered at once; after them, one login of that address
// per slot is checked, and its answer (right or wrong) leaves only at its slot: the slots
// lie 1 s, 2 s, 4 s ... apart, at most 30 s, counted from the answer before. A login that
// arrives before the slot of the last checked one has passed is refused unchecked, answered
// as throttled (LoginThrottledResult: the console says "too many failed logins; try again
// in N s"), never as a wrong password, and also answered late. So however many logins an
// address sends at once, and even when answers cannot be held back, it has one password
// checked per slot.
//
// What an attacker can drive never refuses a peer that did nothing wrong:
// - an address that logged in keeps an entry of its own among the proven ones
//   (LOGIN_PROVEN_KEPT, which only a right password enters); a success resets it;
// - the table holds at most LOGIN_MAX_SOURCES addresses; when it is full, the entry seen
//   longest ago makes room when it is idle (nothing pending, not seen for
//   LOGIN_FORGET_AFTER), or when its only content is one failure not repeated for
//   LOGIN_ONE_FAILURE_KEPT;
// - the addresses that still find no place share one entry (AddressTable.h), which never
//   refuses: each of their logins is checked, a right password answered at once, a wrong one
//   no sooner than that entry's wait (its failures counted as one address's). Logins spread
//   over more addresses than the table keeps get their wrong answers late all the same; the
//   cost of their checks is bounded where their frames are (the centre's rate, the
//   strangers' share of handler threads, the delayed answers a connection and an address may
//   hold).
// The answers wait on a timer of the message centre, never on a handler thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "AddressTable.h"

#include "ResultCode.h"

constexpr uint32_t LOGIN_FREE_FAILURES = 5;
constexpr size_t LOGIN_MAX_SOURCES = 4096;
constexpr size_t LOGIN_PROVEN_KEPT = 64;
constexpr std::chrono::minutes LOGIN_FORGET_AFTER{15};
constexpr std::chrono::minutes LOGIN_ONE_FAILURE_KEPT{5};
// The answer to a login or join refused unchecked: its own kind, its place the seconds the
// peer is told to wait (at least 1).
constexpr RESULT64 LoginThrottledResult(uint32_t seconds)
{
    return MakeResult(seconds == 0 ? 1 : seconds > 0xffff ? 0xffff : seconds, KIND_LOGIN_THROTTLED);
}
// "first,longest" in milliseconds: another wait schedule (tests); default 1000,30000.
constexpr char LOGIN_WAIT_VARIABLE[] = "HVK_LOGIN_WAIT_MS";
// An agent's joins start waiting 3 s: a check runs as its slot opens and its verdict leaves
// at the next one, so the free tries and the checks 0, 3, 9, 21 and 45 s after them (the next
// at 75 s) are the ten a source gets in its first minute, with room to spare. Logins keep
// the shorter wait: an administrator who mistyped is not kept waiting.
constexpr long long JOIN_FIRST_WAIT_MS = 3000;

class CLoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    using Milliseconds = std::chrono::milliseconds;

    struct Schedule {
        Milliseconds first{1000};
        Milliseconds longest{30000};
    };
    // The schedule of LOGIN_WAIT_VARIABLE, or the default (byDefault) when it is unset or
    // not two positive numbers with first <= longest.
    static Schedule ScheduleFromEnvironment();
    static Schedule ScheduleFromEnvironment(Schedule byDefault);
    // The same for an agent's joins, whose default first wait is JOIN_FIRST_WAIT_MS.
    static Schedule JoinScheduleFromEnvironment();

    // Where a login is counted.
    enum class Place { Own, Proven, Shared };
    struct Ticket {
        std::string source;
        Place place = Place::Own;
        bool check = false;          // false: refused unchecked (answer LoginThrottledResult(waitSeconds))
        Clock::time_point answerAt;  // not before this does the answer leave
        uint32_t waitSeconds = 0;    // a refused one: the wait its peer is told
    };

    // what: the attempts the log lines name ("console logins", "joins").
    explicit CLoginThrottle(Schedule schedule = ScheduleFromEnvironment(), const char* what = "console logins");

    // Before a login from source (an address text; empty when unknown).
    Ticket Admit(const std::string& source);
    // After the check of an admitted login: result is 0 or the check's failure (only the
    // wrong-password kind counts). Nothing for a refused ticket. A wrong password among the
    // addresses without a place has its answer put off here (ticket.answerAt).
    void Finish(Ticket& ticket, RESULT64 result);
    // Makes the current call's answer leave at ticket.answerAt (nothing when that is now).
    void DelayAnswer(const Ticket& ticket);

    // Addresses with a place in the table, and those among the proven ones.
    size_t SourceCount();
    size_t ProvenCount();
    // Tests: the clock, and what delays an answer (default: the centre's DelayReply).
    void SetClock(std::function<Clock::time_point()> now);
    void SetAnswerDelay(std::function<void(uint32_t milliseconds)> delay);

private:
    struct Source {
        uint32_t failures = 0;
        uint32_t checking = 0;        // admitted logins not finished yet
        Clock::time_point openAt;         // the next checked login is answered no sooner
        Clock::time_point reservedUntil;  // the answer time of the last check past the free ones
        Clock::time_point lastSeen;
    };

    Milliseconds WaitAfter(uint32_t failures) const;
    // Under m_lock: the entry of source, made (and room made for it) when missing, or the
    // shared one; place: which.
    Source& Find(const std::string& source, Clock::time_point now, Place& place);
    Source* Entry(const Ticket& ticket);

    const Schedule m_schedule;
    const std::string m_what;
    std::function<Clock::time_point()> m_now;
    std::function<void(uint32_t)> m_delay;
    std::mutex m_lock;
    AddressTable<std::string, Source> m_sources{LOGIN_MAX_SOURCES};
    AddressTable<std::string, Source> m_proven{LOGIN_PROVEN_KEPT};
};
