#include "PeerLines.h"

#include <utility>

#include "RefusalLog.h"

namespace {

// The counter of this module let its caller's next line through already: this module's
// own (the line follows at once, in the module that counted it).
thread_local bool t_lineCounted = false;

}  // namespace

PeerLinesScope::PeerLinesScope(std::string source) : PeerLinesScope(std::move(source), 0u)
{
}

PeerLinesScope::PeerLinesScope(std::string source, uint32_t flags) : m_outer(std::move(hvkos::ThisThreadServedPeer()))
{
    std::function<uint32_t()> vouched;
    if (flags != 0) {
        vouched = [flags] { return flags; };
    }
    hvkos::ThisThreadServedPeer() = hvkos::ServedPeer{nullptr, std::move(source), std::move(vouched)};
    t_lineCounted = false;
}

PeerLinesScope::PeerLinesScope(std::function<std::string()> resolve) : PeerLinesScope(std::move(resolve), nullptr)
{
}

PeerLinesScope::PeerLinesScope(std::function<std::string()> resolve, std::function<uint32_t()> flags)
    : m_outer(std::move(hvkos::ThisThreadServedPeer()))
{
    hvkos::ThisThreadServedPeer() = hvkos::ServedPeer{std::move(resolve), std::string(), std::move(flags)};
    t_lineCounted = false;
}

PeerLinesScope::~PeerLinesScope()
{
    hvkos::ThisThreadServedPeer() = std::move(m_outer);
    t_lineCounted = false;
}

const std::string& ServedPeerSource()
{
    hvkos::ServedPeer& served = hvkos::ThisThreadServedPeer();
    if (served.resolve) {
        auto resolve = std::move(served.resolve);
        served.resolve = nullptr;
        served.source = resolve();
    }
    return served.source;
}

PeerStanding ServedPeerStanding()
{
    const hvkos::ServedPeer& served = hvkos::ThisThreadServedPeer();
    return served.flags ? StandingOf(served.flags()) : PeerStanding::Stranger;
}

void MarkPeerLineCounted()
{
    t_lineCounted = true;
}

bool PeerLineAllowed(uint64_t kind, uint64_t& count, uint64_t* unwritten)
{
    count = 0;
    if (unwritten) {
        *unwritten = 0;
    }
    if (t_lineCounted) {
        t_lineCounted = false;
        return true;
    }
    const std::string source = ServedPeerSource();
    if (source.empty()) {
        return true;
    }
    // The counter may write a line of its own (the table is full): that one is written as
    // it is.
    const PeerStanding standing = ServedPeerStanding();
    hvkos::ServedPeer& served = hvkos::ThisThreadServedPeer();
    served.source.clear();
    count = RefusalToWrite(source, kind, standing, unwritten);
    served.source = source;
    t_lineCounted = false;
    return count != 0;
}
