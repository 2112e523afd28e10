#include "server/LoginThrottle.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "KstString.h"
#include "ModuleBinding.h"
#include "RefusalLog.h"
#include "WriteLog.h"
#include "interfaces/IMsgCenterTrust.h"

namespace {

// The answer of the handler that is running leaves later, on the centre's timer.
void DelayByCentre(uint32_t milliseconds)
{
    static std::atomic<bool> told{false};
    COvAutoPtr<IMsgCenterTrust> trust(static_cast<IMsgCenterTrust*>(LoadImp("HVKInit.dll", "GetTrustImp")));
    const RESULT64 r = trust ? trust->DelayReply(milliseconds) : HVK_RAISE(KIND_NO_INTERFACE);
    if (r != 0 && !told.exchange(true)) {
        // The logins stay limited all the same: only their answers come sooner.
        WriteLog(u"ServerLogin: the answers of slowed-down logins cannot wait (0x%I64x); they leave at once", r);
    }
}

bool ReadMilliseconds(const char* text, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && value > 0 && value <= 3600000;
}

}  // namespace

CLoginThrottle::Schedule CLoginThrottle::ScheduleFromEnvironment()
{
    return ScheduleFromEnvironment(Schedule());
}

CLoginThrottle::Schedule CLoginThrottle::JoinScheduleFromEnvironment()
{
    Schedule joins;
    joins.first = Milliseconds(JOIN_FIRST_WAIT_MS);
    return ScheduleFromEnvironment(joins);
}

CLoginThrottle::Schedule CLoginThrottle::ScheduleFromEnvironment(Schedule byDefault)
{
    Schedule schedule = byDefault;
    const char* text = std::getenv(LOGIN_WAIT_VARIABLE);
    if (text == nullptr)
        return schedule;
    const char* comma = std::strchr(text, ',');
    long long first = 0;
    long long longest = 0;
    if (comma == nullptr || !ReadMilliseconds(std::string(text, comma).c_str(), first) ||
        !ReadMilliseconds(comma + 1, longest) || first > longest) {
        WriteLog(u"ServerLogin: %S is not \"first,longest\" in milliseconds; the default schedule applies",
                 LOGIN_WAIT_VARIABLE);
        return schedule;
    }
    schedule.first = Milliseconds(first);
    schedule.longest = Milliseconds(longest);
    return schedule;
}

CLoginThrottle::CLoginThrottle(Schedule schedule, const char* what)
    : m_schedule(schedule), m_what(what ? what : ""), m_now([] { return Clock::now(); }), m_delay(DelayByCentre)
{
}

CLoginThrottle::Milliseconds CLoginThrottle::WaitAfter(uint32_t failures) const
{
    if (failures < LOGIN_FREE_FAILURES)
        return Milliseconds(0);
    Milliseconds wait = m_schedule.first;
    for (uint32_t i = LOGIN_FREE_FAILURES; i < failures && wait < m_schedule.longest; ++i)
        wait *= 2;
    return wait < m_schedule.longest ? wait : m_schedule.longest;
}

CLoginThrottle::Source& CLoginThrottle::Find(const std::string& source, Clock::time_point now, Place& place)
{
    auto idle = [now](const Source& s) {
        return s.checking == 0 && now - s.lastSeen > LOGIN_FORGET_AFTER && now >= s.openAt &&
               now >= s.reservedUntil;
    };
    if (m_proven.Own(source) != nullptr) {
        place = Place::Proven;
        Source& proven = m_proven.Find(source, [](const std::string&, const Source&) { return false; },
                                       [] { return Source(); });
        if (idle(proven))
            proven = Source();
        return proven;
    }
    // An entry that holds one failure at most and nothing pending slows no one down yet: a
    // new address takes its place once it has not been seen for a while.
    auto mayGo = [&idle, now](const std::string&, const Source& s) {
        return idle(s) || (s.failures <= 1 && s.checking == 0 && now - s.lastSeen > LOGIN_ONE_FAILURE_KEPT);
    };
    bool own = true;
    Source& s = m_sources.Find(source, mayGo, [] { return Source(); }, &own);
    place = own ? Place::Own : Place::Shared;
    if (s.lastSeen != Clock::time_point() && idle(s))
        s = Source();
    return s;
}

CLoginThrottle::Source* CLoginThrottle::Entry(const Ticket& ticket)
{
    switch (ticket.place) {
    case Place::Shared:
        return &m_sources.Shared();
    case Place::Proven:
        return m_proven.Own(ticket.source);
    case Place::Own:
    default:
        return m_sources.Own(ticket.source);
    }
}

CLoginThrottle::Ticket CLoginThrottle::Admit(const std::string& source)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const Clock::time_point now = m_now();
    Ticket ticket;
    Source& s = Find(source, now, ticket.place);
    s.lastSeen = now;
    ticket.source = source;
    ticket.answerAt = now;
    if (ticket.place == Place::Shared || s.failures + s.checking < LOGIN_FREE_FAILURES) {
        // The entry of the addresses without a place refuses no one: its wrong answers wait
        // (Finish).
        ++s.checking;
        ticket.check = true;
    } else if (s.checking == 0 && now >= s.reservedUntil) {
        ++s.checking;
        ticket.check = true;
        ticket.answerAt = s.openAt > now ? s.openAt : now;
        s.reservedUntil = ticket.answerAt;
    } else {
        // This slot has its check already (even when its answer could not be held back):
        // this login is not checked, and learns so no sooner than the next slot.
        Clock::time_point at = now + m_schedule.first;
        at = s.openAt > at ? s.openAt : at;
        ticket.answerAt = s.reservedUntil > at ? s.reservedUntil : at;
        // It may try again once its wait is over (the next check, seen from its answer).
        const Milliseconds wait = std::max(WaitAfter(s.failures), m_schedule.first);
        ticket.waitSeconds = static_cast<uint32_t>(std::chrono::ceil<std::chrono::seconds>(wait).count());
    }
    return ticket;
}

void CLoginThrottle::Finish(Ticket& ticket, RESULT64 result)
{
    if (!ticket.check)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    Source* found = Entry(ticket);
    if (found == nullptr)
        return;  // gone meanwhile (a success moved it among the proven ones)
    Source& s = *found;
    if (s.checking > 0)
        --s.checking;
    if (result == 0) {
        // A success keeps its address among the proven ones, afresh; the shared entry keeps
        // its other addresses' failures.
        if (ticket.place == Place::Own)
            m_sources.Erase(ticket.source);
        if (ticket.place == Place::Proven) {
            s = Source();
        } else {
            // The proven address seen longest ago gives its place (not one with a check
            // under way); only right passwords come here.
            Source& proven = m_proven.Find(
                ticket.source, [](const std::string&, const Source& p) { return p.checking == 0; },
                [] { return Source(); });
            proven = Source();
        }
        if (Source* kept = m_proven.Own(ticket.source))
            kept->lastSeen = m_now();
        return;
    }
    if (ResultKind(result) != KIND_PASSWORD_MISMATCH)
        return;
    ++s.failures;
    if (s.failures < LOGIN_FREE_FAILURES)
        return;
    if (ticket.place == Place::Shared) {
        // Its wrong answer waits as the next login of one address that failed as often
        // would; no check is held back.
        ticket.answerAt = m_now() + WaitAfter(s.failures - 1);
    } else {
        const Clock::time_point from = s.openAt > ticket.answerAt ? s.openAt : ticket.answerAt;
        s.openAt = from + WaitAfter(s.failures);
    }
    // Counted under the address: one that is forgotten and comes back (or that keeps
    // succeeding now and then) must not write a line each time.
    if (s.failures == LOGIN_FREE_FAILURES) {
        const auto longest = std::chrono::duration_cast<std::chrono::seconds>(m_schedule.longest).count();
        if (const uint64_t count = RefusalToWrite(ticket.source, kPeerEventLoginFailures)) {
            WriteLog(u"ServerLogin: %u failed %S from %S; its further ones wait, up to %u s (%I64u times from there "
                     u"so far)\n",
                     s.failures, m_what.c_str(),
                     ticket.place == Place::Shared ? "addresses without a place of their own"
                     : ticket.source.empty()       ? "an unknown address"
                                                   : ticket.source.c_str(),
                     static_cast<unsigned>(longest), static_cast<unsigned long long>(count));
        }
    }
}

void CLoginThrottle::DelayAnswer(const Ticket& ticket)
{
    Milliseconds wait;
    std::function<void(uint32_t)> delay;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const Clock::time_point now = m_now();
        if (ticket.answerAt <= now)
            return;
        wait = std::chrono::ceil<Milliseconds>(ticket.answerAt - now);
        delay = m_delay;
    }
    delay(static_cast<uint32_t>(wait.count()));
}

size_t CLoginThrottle::SourceCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sources.Size();
}

size_t CLoginThrottle::ProvenCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_proven.Size();
}

void CLoginThrottle::SetClock(std::function<Clock::time_point()> now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_now = std::move(now);
}

void CLoginThrottle::SetAnswerDelay(std::function<void(uint32_t)> delay)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_delay = std::move(delay);
}
