/*
 * Files untrusted connection ids by kind, and remembers each one's kind and source in m_byId so
 * that Unfile can undo exactly what Place did. Kinds other than Greeting also count towards their
 * source in m_admittedBySource. An id may be placed again as its kind changes, until Take removes
 * it for good or Closed ends it. Nothing here locks, so calls must not overlap.
 */
#include "UntrustedConnections.h"

namespace hvkmc {

namespace {

bool Admitted(UntrustedKind kind) { return kind != UntrustedKind::Greeting; }

}  // namespace

std::set<uint64_t>& UntrustedConnections::SetOf(UntrustedKind kind)
{
    return kind == UntrustedKind::Greeting ? m_greeting : kind == UntrustedKind::Console ? m_consoles : m_others;
}

const std::set<uint64_t>& UntrustedConnections::Of(UntrustedKind kind) const
{
    switch (kind) {
    case UntrustedKind::Greeting:
        return m_greeting;
    case UntrustedKind::Console:
        return m_consoles;
    default:
        return m_others;
    }
}

void UntrustedConnections::Place(uint64_t id, UntrustedKind kind, const std::string& source)
{
    // A taken id stays out until Closed, so a late Place cannot file it as untrusted again.
    if (m_taken.count(id) != 0) {
        return;
    }
    // Unfile, not Forget: a change of kind keeps the frames the id was still allowed.
    Unfile(id);
    SetOf(kind).insert(id);
    m_byId.emplace(id, Entry{kind, source});
    if (Admitted(kind)) {
        ++m_admittedBySource[source];
    }
}

void UntrustedConnections::Forget(uint64_t id)
{
    Unfile(id);
    m_allowed.erase(id);
}

void UntrustedConnections::Allow(uint64_t id, uint32_t frames)
{
    // Only filed ids get an allowance, since Forget would not come again to clear one left for a
    // closed id.
    if (m_byId.count(id) != 0) {
        m_allowed[id] = frames;
    }
}

bool UntrustedConnections::TakeAllowed(uint64_t id)
{
    auto it = m_allowed.find(id);
    if (it == m_allowed.end() || it->second == 0) {
        return false;
    }
    // Allowed 2 frames, the first call leaves 1, the second erases the entry and the third returns
    // false.
    if (--it->second == 0) {
        m_allowed.erase(it);
    }
    return true;
}

bool UntrustedConnections::HasAllowed(uint64_t id) const { return m_allowed.count(id) != 0; }

void UntrustedConnections::Unfile(uint64_t id)
{
    auto it = m_byId.find(id);
    if (it == m_byId.end()) {
        return;
    }
    SetOf(it->second.kind).erase(id);
    if (Admitted(it->second.kind)) {
        auto count = m_admittedBySource.find(it->second.source);
        if (count != m_admittedBySource.end() && --count->second == 0) {
            m_admittedBySource.erase(count);
        }
    }
    // Erased last, because the steps above still read the kind and source through it.
    m_byId.erase(it);
}

void UntrustedConnections::Take(uint64_t id)
{
    Forget(id);
    m_taken.insert(id);
}

void UntrustedConnections::Closed(uint64_t id)
{
    Forget(id);
    m_taken.erase(id);
}

void UntrustedConnections::Clear()
{
    m_greeting.clear();
    m_consoles.clear();
    m_others.clear();
    m_byId.clear();
    m_admittedBySource.clear();
    m_taken.clear();
    m_allowed.clear();
}

uint32_t UntrustedConnections::AdmittedFrom(const std::string& source) const
{
    auto it = m_admittedBySource.find(source);
    return it == m_admittedBySource.end() ? 0 : it->second;
}

bool UntrustedConnections::AdmittedFromSource(uint64_t id, const std::string& source) const
{
    auto it = m_byId.find(id);
    return it != m_byId.end() && Admitted(it->second.kind) && it->second.source == source;
}

std::vector<uint64_t> UntrustedConnections::From(const std::string& source) const
{
    std::vector<uint64_t> ids;
    for (const auto& item : m_byId) {
        // Greeting connections are included here, unlike in AdmittedFrom, and every filed id is
        // visited.
        if (item.second.source == source) {
            ids.push_back(item.first);
        }
    }
    return ids;
}

}  // namespace hvkmc
