// The centre's admitted connections by peer name and by source address, so that a message
// to one computer, a hello's "one connection per name" check, a pin change and the count of
// a source's untrusted connections look at the few connections concerned instead of all of
// them. It holds ids only: the centre keeps the connections themselves (by id) and decides
// from their live state which of the ids found is usable. Not locked: the centre holds its
// own lock around every use, the same lock as its list of connections.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace hvkmc {

class ConnectionIndex {
public:
    // An admitted connection; a second Add of the same id replaces the first.
    void Add(uint64_t id, const std::u16string& name, const std::string& source);
    // A closed one (an id not held is ignored).
    void Remove(uint64_t id);
    void Clear();

    // Ids of the connections whose peer gave exactly this name, oldest (lowest id) first.
    std::vector<uint64_t> Named(const std::u16string& name) const;
    // Ids of the connections whose name is this one once folded (see FoldName: letter case
    // and blanks do not count), oldest first.
    std::vector<uint64_t> NamedFolded(const std::u16string& foldedName) const;
    // Ids of the connections from this source address, oldest first.
    std::vector<uint64_t> From(const std::string& source) const;

    size_t Size() const { return m_byId.size(); }

private:
    struct Entry {
        std::u16string name;
        std::u16string folded;
        std::string source;
    };
    std::unordered_map<uint64_t, Entry> m_byId;
    std::unordered_map<std::u16string, std::set<uint64_t>> m_byFolded;
    std::unordered_map<std::string, std::set<uint64_t>> m_bySource;
};

}  // namespace hvkmc
