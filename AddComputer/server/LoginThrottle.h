// Console logins from a source address that keeps failing are slowed down. The first
// LOGIN_FREE_FAILURES failures are answered at once; after them, one login of that address
// per slot is checked, and its answer (right or wrong) leaves only at its slot: the slots
// lie 1 s, 2 s, 4 s ... apart, at most 30 s, counted from the answer before. A login that
// arrives before the slot of the last checked one has passed is refused unchecked with the
// wrong-password code and also answered late. A success forgets the address. So however
// many logins an address sends at once, and even when answers cannot be held back, it has
// one password checked per slot.
//
// The answers wait on a timer of the message centre, never on a handler thread. The table
// holds at most LOGIN_MAX_SOURCES addresses; an address idle for LOGIN_FORGET_AFTER is
// forgotten. When the table is full, the address seen longest ago makes room only when it is
// idle; until then the addresses without a place share one entry (AddressTable.h), so that
// logins spread over more addresses than the table keeps are slowed down all the same.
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
constexpr std::chrono::minutes LOGIN_FORGET_AFTER{15};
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

    struct Ticket {
        std::string source;
        bool shared = false;         // counted in the entry of the addresses without a place
        bool check = false;          // false: refused unchecked
        Clock::time_point answerAt;  // not before this does the answer leave
    };

    // what: the attempts the log lines name ("console logins", "joins").
    explicit CLoginThrottle(Schedule schedule = ScheduleFromEnvironment(), const char* what = "console logins");

    // Before a login from source (an address text; empty when unknown).
    Ticket Admit(const std::string& source);
    // After the check of an admitted login: result is 0 or the check's failure (only the
    // wrong-password kind counts). Nothing for a refused ticket.
    void Finish(const Ticket& ticket, RESULT64 result);
    // Makes the current call's answer leave at ticket.answerAt (nothing when that is now).
    void DelayAnswer(const Ticket& ticket);

    size_t SourceCount();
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
    // shared one; shared: which.
    Source& Find(const std::string& source, Clock::time_point now, bool& shared);

    const Schedule m_schedule;
    const std::string m_what;
    std::function<Clock::time_point()> m_now;
    std::function<void(uint32_t)> m_delay;
    std::mutex m_lock;
    AddressTable<std::string, Source> m_sources{LOGIN_MAX_SOURCES};
};
