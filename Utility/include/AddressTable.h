// A table of entries keyed by a peer's address (or by another key a peer chooses, such as a
// connection), with the one rule every such table keeps: it never forgets wholesale. At most
// `kept` keys have an entry of their own. A new key takes the place of the least recently
// seen one only when that entry may go (the caller's test: it is as good as a new one, e.g.
// a full bucket and no back-off); otherwise the new key shares one entry with every other key
// that has no place. So a peer that rotates over more addresses than the table keeps meets
// one shared bound instead of a fresh entry each time, and losing a place never ends what an
// entry holds against its key (a back-off, a slow-down, a refusal).
// The shared entry is right for a bucket of work (what all keys without a place may cost
// together) and wrong for a state that refuses a peer: any key may land in it, so an attacker
// drives it. An owner never refuses a key for what the shared entry holds (it may bound or
// delay the shared work), and lets what proved itself keep a place of its own.
// Not locked: the owner holds its own lock around every use.
#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

template <class Key, class Entry>
class AddressTable {
public:
    explicit AddressTable(size_t kept) : m_kept(kept == 0 ? 1 : kept) {}

    void SetKept(size_t kept) { m_kept = kept == 0 ? 1 : kept; }
    size_t Kept() const { return m_kept; }

    // The entry of key, made the most recently seen: its own, or a new one in a free place or
    // in the place of one of the least recently seen entries for which mayGo(key, entry) says
    // it may go (fresh() makes a new entry); else the shared entry. own: whether it is its own.
    template <class MayGo, class Fresh>
    Entry& Find(const Key& key, MayGo&& mayGo, Fresh&& fresh, bool* own = nullptr)
    {
        auto it = m_slots.find(key);
        if (it != m_slots.end()) {
            m_ages.splice(m_ages.begin(), m_ages, it->second.age);
            SetOwn(own, true);
            return it->second.entry;
        }
        if (m_slots.size() >= m_kept && !MakeRoom(mayGo)) {
            SetOwn(own, false);
            return m_shared;
        }
        m_ages.push_front(key);
        Slot& slot = m_slots.emplace(key, Slot{fresh(), m_ages.begin()}).first->second;
        SetOwn(own, true);
        return slot.entry;
    }

    // The key's own entry (nothing made, the order kept), or null.
    Entry* Own(const Key& key)
    {
        auto it = m_slots.find(key);
        return it == m_slots.end() ? nullptr : &it->second.entry;
    }
    const Entry* Own(const Key& key) const
    {
        auto it = m_slots.find(key);
        return it == m_slots.end() ? nullptr : &it->second.entry;
    }
    // The entry key uses without a place being made for it: its own, the shared one when the
    // table is full, else null (a new key would get a place of its own).
    Entry* Current(const Key& key)
    {
        if (Entry* e = Own(key)) {
            return e;
        }
        return m_slots.size() >= m_kept ? &m_shared : nullptr;
    }

    // The entry of the keys that have no place.
    Entry& Shared() { return m_shared; }
    const Entry& Shared() const { return m_shared; }

    bool Erase(const Key& key)
    {
        auto it = m_slots.find(key);
        if (it == m_slots.end()) {
            return false;
        }
        m_ages.erase(it->second.age);
        m_slots.erase(it);
        return true;
    }
    // Erases the entries for which gone(key, entry) is true (it may change the others).
    template <class Gone>
    void EraseIf(Gone&& gone)
    {
        for (auto it = m_slots.begin(); it != m_slots.end();) {
            if (gone(it->first, it->second.entry)) {
                m_ages.erase(it->second.age);
                it = m_slots.erase(it);
            } else {
                ++it;
            }
        }
    }

    size_t Size() const { return m_slots.size(); }
    void Clear(Entry shared = Entry())
    {
        m_slots.clear();
        m_ages.clear();
        m_shared = std::move(shared);
    }

private:
    // The least recently seen entries that may not go are passed over (made recent: they are
    // kept), up to kLooks of them; the first that may go gives its place.
    static constexpr int kLooks = 8;
    template <class MayGo>
    bool MakeRoom(MayGo& mayGo)
    {
        for (int look = 0; look < kLooks && !m_ages.empty(); ++look) {
            auto oldest = m_slots.find(m_ages.back());
            if (oldest == m_slots.end()) {
                m_ages.pop_back();
                continue;
            }
            if (mayGo(oldest->first, oldest->second.entry)) {
                m_slots.erase(oldest);
                m_ages.pop_back();
                return true;
            }
            m_ages.splice(m_ages.begin(), m_ages, oldest->second.age);
        }
        return false;
    }

    struct Slot {
        Entry entry;
        typename std::list<Key>::iterator age;  // in m_ages, the most recently seen first
    };
    static void SetOwn(bool* own, bool value)
    {
        if (own) {
            *own = value;
        }
    }

    size_t m_kept;
    std::unordered_map<Key, Slot> m_slots;
    std::list<Key> m_ages;
    Entry m_shared{};
};
