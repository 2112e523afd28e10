#include "PeerLines.h"

#include <utility>

#include "RefusalLog.h"

namespace {

thread_local std::string t_servedSource;
// The counter let the caller's next line through already.
thread_local bool t_lineCounted = false;

}  // namespace

PeerLinesScope::PeerLinesScope(std::string source) : m_outer(std::move(t_servedSource))
{
    t_servedSource = std::move(source);
    t_lineCounted = false;
}

PeerLinesScope::~PeerLinesScope()
{
    t_servedSource = std::move(m_outer);
    t_lineCounted = false;
}

const std::string& ServedPeerSource()
{
    return t_servedSource;
}

void MarkPeerLineCounted()
{
    t_lineCounted = true;
}

bool PeerLineAllowed(uint64_t kind, uint64_t& count)
{
    count = 0;
    if (t_servedSource.empty()) {
        return true;
    }
    if (t_lineCounted) {
        t_lineCounted = false;
        return true;
    }
    // The counter may write a line of its own (the table is full): that one is written as
    // it is.
    const std::string source = t_servedSource;
    t_servedSource.clear();
    count = RefusalToWrite(source, kind);
    t_servedSource = source;
    t_lineCounted = false;
    return count != 0;
}
