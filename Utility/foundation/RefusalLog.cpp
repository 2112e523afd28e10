/*
 * Decides which refusals get a log line and writes summary lines about those held back.
 * RefusalToWrite asks one process-wide RefusalCounts, logs what was left out or counted together,
 * and returns the count for the caller's own line, or 0 for no line. A nonzero return also marks
 * the thread, so the next PeerLineAllowed call passes without counting again; the caller's line
 * should therefore follow at once, as it does in RaiseRefusal.
 */
#include "RefusalLog.h"

#include <cerrno>

#include "KstString.h"
#include "PeerLines.h"
#include "RefusalCounts.h"
#include "WriteLog.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IMsgCenterTrust.h"

namespace {

// Who the lines of a standing are about, as the counter's own lines name them.
const char* PeersOf(PeerStanding standing)
{
    switch (standing) {
    case PeerStanding::Pinned:
        return "pinned peers";
    case PeerStanding::Console:
        return "logged-in consoles";
    default:
        return "strangers";
    }
}

}  // namespace

PeerStanding StandingOf(uint32_t peerConnFlags)
{
    // The trusted bit decides first: PEERCONN_LOGGED_IN without it still gives Stranger.
    if ((peerConnFlags & PEERCONN_TRUSTED) == 0) {
        return PeerStanding::Stranger;
    }
    return (peerConnFlags & PEERCONN_LOGGED_IN) != 0 ? PeerStanding::Console : PeerStanding::Pinned;
}

uint64_t RefusalToWrite(const std::string& source, uint64_t kind, PeerStanding standing, uint64_t* unwritten)
{
    // Built on the first call and shared by all threads; Count takes its own lock.
    static RefusalCounts counts(RefusalRules{kRefusalCountsKept, kRefusalLogEvery, kRefusalPairGap,
                                             kRefusalLinesPerSecond, kRefusalLinesBurst, kRefusalPairAge,
                                             kRefusalPairQuiet});
    const RefusalCounts::Counted counted = counts.Count(source, kind, RefusalCounts::Clock::now(), standing);
    // Set before the early return, so the caller's variable is filled even when no line is due.
    if (unwritten) {
        *unwritten = counted.unwritten;
    }
    if (counted.toWrite == 0) {
        return 0;
    }
    {
        // The counter's own lines are written as they are, whoever is served.
        PeerLinesScope ownLines{std::string()};
        if (counted.leftOut != 0) {
            WriteLog(u"[Refusals] %I64u refusals due a line were not written: %u such lines a second from all "
                     u"%S together after a burst of %u (each source's count goes on)\n",
                     static_cast<unsigned long long>(counted.leftOut), static_cast<unsigned>(kRefusalLinesPerSecond),
                     PeersOf(standing), static_cast<unsigned>(kRefusalLinesBurst));
        }
        if (counted.shared) {
            // Not the latest source's own count: it is told as the count of all of them.
            WriteLog(u"[Refusals] %I64u refusals from %S and kinds beyond the %I64u counted apart, all of them "
                     u"together so far (the latest: kind 0x%I64x from %S)\n",
                     static_cast<unsigned long long>(counted.toWrite), PeersOf(standing),
                     static_cast<unsigned long long>(kRefusalCountsKept), static_cast<unsigned long long>(kind),
                     source.empty() ? "an unknown address" : source.c_str());
        }
    }
    // The shared count belongs to no single source, so the summary above replaces the caller's
    // line.
    if (counted.shared) {
        return 0;
    }
    // Must stay after the block above, because the end of a PeerLinesScope clears this mark.
    MarkPeerLineCounted();  // the caller's line that follows is this count's
    return counted.toWrite;
}

std::string RefusalCountNote(uint64_t count)
{
    return count == 0 ? std::string() : " (" + std::to_string(count) + " from there so far)";
}

std::string ConnectionSource(IMsgCenterImp* centre, uint64_t connection)
{
    char16_t address[18] = {};
    if (!centre || ResultKind(centre->QueryIPByConn(connection, address)) != 0) {
        return std::string();
    }
    // Forces an end at the last unit, so the conversion stops inside the buffer even if the query
    // filled it.
    address[17] = 0;
    return Utf16ToUtf8(address);
}

RESULT64 RaiseRefusal(const char* file, uint32_t place, RESULT64 code, const std::string& source)
{
    // Logging may change errno; the caller gets it back as it was at the refusal.
    const int lastError = errno;
    if (const uint64_t count = RefusalToWrite(source, code)) {
        WriteLog(u"file: %S, line: %d, error = 0x%I64x, refused to %S (%I64u from there so far)\n", file ? file : "",
                 static_cast<int>(place), static_cast<unsigned long long>(code),
                 source.empty() ? "an unknown address" : source.c_str(), static_cast<unsigned long long>(count));
    }
    errno = lastError;
    return code;
}
