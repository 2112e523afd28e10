/*
 * Keeps one entry per id and two reverse maps, from folded name and from source to sets of ids,
 * which change together. An exact-name lookup takes the folded name's set, then compares the
 * stored names.
 */
#include "ConnectionIndex.h"

#include "PeerAdmission.h"

namespace hvkmc {

namespace {

// Drops the key with its last id, so names and sources without connections leave nothing behind.
template <class Map, class Key>
void EraseFrom(Map& map, const Key& key, uint64_t id)
{
    auto it = map.find(key);
    if (it == map.end()) {
        return;
    }
    it->second.erase(id);
    if (it->second.empty()) {
        map.erase(it);
    }
}

template <class Map, class Key>
std::vector<uint64_t> IdsOf(const Map& map, const Key& key)
{
    auto it = map.find(key);
    if (it == map.end()) {
        return {};
    }
    return std::vector<uint64_t>(it->second.begin(), it->second.end());
}

}  // namespace

void ConnectionIndex::Add(uint64_t id, const std::u16string& name, const std::string& source)
{
    // Without this, emplace would keep the old entry and the old sets their id.
    Remove(id);
    Entry entry{name, FoldName(name), source};
    m_byFolded[entry.folded].insert(id);
    m_bySource[entry.source].insert(id);
    // Moved from last, as the inserts above read its strings.
    m_byId.emplace(id, std::move(entry));
}

void ConnectionIndex::Remove(uint64_t id)
{
    auto it = m_byId.find(id);
    if (it == m_byId.end()) {
        return;
    }
    EraseFrom(m_byFolded, it->second.folded, id);
    EraseFrom(m_bySource, it->second.source, id);
    // Last, because the keys passed above are references into this entry.
    m_byId.erase(it);
}

void ConnectionIndex::Clear()
{
    m_byId.clear();
    m_byFolded.clear();
    m_bySource.clear();
}

std::vector<uint64_t> ConnectionIndex::Named(const std::u16string& name) const
{
    std::vector<uint64_t> out;
    for (uint64_t id : IdsOf(m_byFolded, FoldName(name))) {
        // "PC1" and "pc1" share one set; only the exact spelling passes.
        if (m_byId.at(id).name == name) {
            out.push_back(id);
        }
    }
    return out;
}

std::vector<uint64_t> ConnectionIndex::NamedFolded(const std::u16string& foldedName) const
{
    // The caller folds the name; it is looked up as given.
    return IdsOf(m_byFolded, foldedName);
}

std::vector<uint64_t> ConnectionIndex::From(const std::string& source) const { return IdsOf(m_bySource, source); }

}  // namespace hvkmc
