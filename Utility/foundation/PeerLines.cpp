#include "PeerLines.h"

#include <utility>

#include "RefusalLog.h"

namespace {

thread_local PeerLinesScope::Served t_served;
// The counter let the caller's next line through already.
thread_local bool t_lineCounted = false;

}  // namespace

PeerLinesScope::PeerLinesScope(std::string source) : m_outer(std::move(t_served))
{
    t_served = Served{nullptr, std::move(source)};
    t_lineCounted = false;
}

PeerLinesScope::PeerLinesScope(std::function<std::string()> resolve) : m_outer(std::move(t_served))
{
    t_served = Served{std::move(resolve), std::string()};
    t_lineCounted = false;
}

PeerLinesScope::~PeerLinesScope()
{
    t_served = std::move(m_outer);
    t_lineCounted = false;
}

const std::string& ServedPeerSource()
{
    if (t_served.resolve) {
        auto resolve = std::move(t_served.resolve);
        t_served.resolve = nullptr;
        t_served.source = resolve();
    }
    return t_served.source;
}

void MarkPeerLineCounted()
{
    t_lineCounted = true;
}

bool PeerLineAllowed(uint64_t kind, uint64_t& count)
{
    count = 0;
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
    t_served.source.clear();
    count = RefusalToWrite(source, kind);
    t_served.source = source;
    t_lineCounted = false;
    return count != 0;
}
