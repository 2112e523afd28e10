/*
 * Turns the start and the end of a back-off into log lines, each written only when the refusal log
 * answers with a non-zero count.
 */
#include "BackoffLines.h"

#include "WriteLog.h"

namespace hvkmc {

namespace {

// The result may point into source, so it must not outlive that string.
const char* Named(const std::string& source)
{
    return source.empty() ? "the addresses beyond those counted apart" : source.c_str();
}

}  // namespace

bool LogBackoffStarted(const std::string& source, const AddressRateLimits& limits, uint32_t backoffMs)
{
    // Start and end are counted under separate kinds; zero means this line is held back.
    const uint64_t count = RefusalToWrite(source, kPeerEventBackoffStarted);
    if (count == 0) {
        return false;
    }
    // The note is a temporary string that lives until this call returns, so its pointer must not
    // be kept.
    WriteLog(u"[MsgCenter] %S passed its rate of %u handshakes and frames a second (%u at once) while nothing "
             u"vouches for its peers: its connections not trusted are closed and new ones refused for %u ms, "
             u"longer while it goes on%S\n",
             Named(source), limits.ratePerSecond, limits.burst, backoffMs, RefusalCountNote(count).c_str());
    return true;
}

bool LogBackoffEnded(const AddressRate::Ended& end)
{
    const uint64_t count = RefusalToWrite(end.source, kPeerEventBackoffEnded);
    if (count == 0) {
        return false;
    }
    // Variadic arguments are not converted to fit the format, hence the explicit casts.
    WriteLog(u"[MsgCenter] %S stopped: its back-off ended after %I64u ms; %I64u connections and frames refused "
             u"meanwhile (%I64u handshakes and frames counted from there)%S\n",
             Named(end.source), static_cast<unsigned long long>(end.durationMs),
             static_cast<unsigned long long>(end.refused), static_cast<unsigned long long>(end.counted),
             RefusalCountNote(count).c_str());
    return true;
}

}  // namespace hvkmc
