// The connections peers opened that nothing vouches for yet, ordered by id (the order they
// came in), in three kinds, and how many of the admitted ones each source address holds.
// The centre picks what to close at its descriptor bound from here and counts a source's
// untrusted connections at each hello, without a walk of every connection. Ids only, as
// ConnectionIndex; not locked: the centre's lock is held around every use.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace hvkmc {

enum class UntrustedKind {
    Greeting,  // accepted, its hello not through yet
    Console,   // said a console's hello, not logged in yet
    Other,     // said any other hello, not vouched for yet
};

class UntrustedConnections {
public:
    // Files the connection under kind (a second call moves it); an id handed out by Take
    // is not filed again.
    void Place(uint64_t id, UntrustedKind kind, const std::string& source);
    // No longer untrusted (vouched for) or gone.
    void Forget(uint64_t id);
    // Chosen to close: forgotten, and not filed again until Closed.
    void Take(uint64_t id);
    // Closed: its id may be filed again (ids are not reused; this frees the record).
    void Closed(uint64_t id);
    void Clear();

    // The ids of one kind, oldest first.
    const std::set<uint64_t>& Of(UntrustedKind kind) const;
    // Admitted ones (Console and Other) from source.
    uint32_t AdmittedFrom(const std::string& source) const;
    // Whether id is filed as admitted (Console or Other) from source.
    bool AdmittedFromSource(uint64_t id, const std::string& source) const;
    // The ids of every kind from source (a walk of all of them: for a rare event).
    std::vector<uint64_t> From(const std::string& source) const;

    // Frames a console that has not logged in yet may send while its address is backed off
    // (its login): given at its hello, taken one by one; gone when it is vouched for or closed.
    void Allow(uint64_t id, uint32_t frames);
    // Takes one of them: false when none is left.
    bool TakeAllowed(uint64_t id);
    bool HasAllowed(uint64_t id) const;

private:
    struct Entry {
        UntrustedKind kind;
        std::string source;
    };
    std::set<uint64_t>& SetOf(UntrustedKind kind);
    void Unfile(uint64_t id);

    std::set<uint64_t> m_greeting;
    std::set<uint64_t> m_consoles;
    std::set<uint64_t> m_others;
    std::unordered_map<uint64_t, Entry> m_byId;
    std::unordered_map<std::string, uint32_t> m_admittedBySource;
    std::set<uint64_t> m_taken;
    std::unordered_map<uint64_t, uint32_t> m_allowed;
};

}  // namespace hvkmc
