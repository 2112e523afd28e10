// How the cache asks the service: every question is sent without the cache's lock, so that
// a reader of what the cache holds (and a notice's handler on the centre's threads) never
// waits for a round trip. The lock is taken to see what is missing and again to swap the
// answer in. Askers of the same thing at once share one question. What the tables were told
// while a question was on its way (a command's local update, a notice) is applied again to
// its answer, so that an answer asked for earlier never undoes a later change.
#include <algorithm>

#include "DataCache.h"
#include "WriteLog.h"

namespace console {

template <class Key>
RESULT64 CDataCache::AskOnce(std::map<Key, FetchPtr>* table, const Key& key,
                             const std::function<RESULT64(Fetch&)>& ask, FetchPtr* shared)
{
    FetchPtr fetch;
    bool mine = false;
    {
        CAutoLock guard(&m_lock);
        if (table != nullptr && table->count(key) != 0) {
            fetch = table->at(key);
        } else {
            fetch = std::make_shared<Fetch>();
            fetch->since = m_changesBase + m_changes.size();
            if (table != nullptr) {
                (*table)[key] = fetch;
            }
            ++m_questionsOut;
            mine = true;
        }
    }
    if (!mine) {
        std::unique_lock<std::mutex> wait(fetch->lock);
        fetch->ended.wait(wait, [&fetch] { return fetch->done; });
        if (shared != nullptr) {
            *shared = fetch;
        }
        return fetch->result;
    }
    RESULT64 rc = 0;
    try {
        rc = ask(*fetch);
    } catch (...) {
        rc = HVK_RAISE(KIND_NO_MEMORY);
    }
    {
        CAutoLock guard(&m_lock);
        if (table != nullptr) {
            auto it = table->find(key);
            if (it != table->end() && it->second == fetch) {
                table->erase(it);
            }
        }
        if (--m_questionsOut == 0) {
            m_changesBase += m_changes.size();
            m_changes.clear();
            m_changedHosts.clear();
        }
    }
    {
        std::lock_guard<std::mutex> end(fetch->lock);
        fetch->result = rc;
        fetch->done = true;
    }
    fetch->ended.notify_all();
    if (shared != nullptr) {
        *shared = fetch;
    }
    return rc;
}

template RESULT64 CDataCache::AskOnce<std::u16string>(std::map<std::u16string, FetchPtr>*, const std::u16string&,
                                                      const std::function<RESULT64(Fetch&)>&, FetchPtr*);
template RESULT64 CDataCache::AskOnce<uint32_t>(std::map<uint32_t, FetchPtr>*, const uint32_t&,
                                                const std::function<RESULT64(Fetch&)>&, FetchPtr*);

void CDataCache::NoteChange(LocalChange::Kind kind, uint32_t group, const std::u16string& host)
{
    if (m_questionsOut == 0) {
        return;
    }
    const uint64_t number = m_changesBase + m_changes.size();
    m_changes.push_back(LocalChange{kind, group, host});
    if (kind == LocalChange::HostNoticed) {
        m_changedHosts[host].noticed = number + 1;
    } else if (kind == LocalChange::HostAdded || kind == LocalChange::HostDeleted) {
        m_changedHosts[host].addedOrDeleted = number + 1;
    }
}

void CDataCache::ChangedSince(const std::u16string& hostId, uint64_t since, bool* noticed,
                              bool* addedOrDeleted) const
{
    const auto marks = m_changedHosts.find(hostId);
    *noticed = marks != m_changedHosts.end() && marks->second.noticed > since;
    *addedOrDeleted = marks != m_changedHosts.end() && marks->second.addedOrDeleted > since;
}

void CDataCache::ForChangesSince(uint64_t since, const std::function<void(const LocalChange&)>& use) const
{
    for (size_t i = since > m_changesBase ? static_cast<size_t>(since - m_changesBase) : 0; i < m_changes.size(); ++i) {
        use(m_changes[i]);
    }
}

void CDataCache::KeepHost(const std::u16string& hostId, const HostRecordPtr& record, uint64_t since, bool replace)
{
    bool gone = false;
    bool noticed = false;
    ChangedSince(hostId, since, &noticed, &gone);
    if (gone) {
        return;  // read afresh on next use
    }
    auto held = m_hosts.find(hostId);
    if (held == m_hosts.end()) {
        m_hosts.emplace(hostId, record);
    } else if (replace) {
        held->second = record;
    } else {
        return;
    }
    ++m_version;
    if (noticed) {
        MarkStale(m_staleHosts, hostId);
    }
}

CDataCache::ReapplyCounts CDataCache::ReapplyCountsNow()
{
    CAutoLock guard(&m_lock);
    return m_reapplyCounts;
}

CDataCache::ChangeIndex CDataCache::IndexChangesSince(uint64_t since)
{
    ChangeIndex index;
    const size_t first = since > m_changesBase ? static_cast<size_t>(since - m_changesBase) : 0;
    for (size_t at = first; at < m_changes.size(); ++at) {
        const LocalChange& change = m_changes[at];
        switch (change.kind) {
        case LocalChange::HostAdded:
        case LocalChange::HostDeleted: {
            ChangeIndex::Host& host = index.hosts[change.host];
            if (change.kind == LocalChange::HostAdded && !host.added) {
                // The key's place stays while the index lives (a node of its own).
                index.added.push_back(&index.hosts.find(change.host)->first);
                host.added = true;
            }
            host.changes.push_back(at);
            index.hostChanges = true;
            break;
        }
        case LocalChange::HostNoticed:
            break;
        case LocalChange::MemberAdded:
        case LocalChange::MemberRemoved:
            index.members[change.group].push_back(at);
            break;
        case LocalChange::MembersDropped:
            index.dropped.insert(change.group);
            break;
        case LocalChange::GroupChanged:
            break;
        }
    }
    if (first < m_changes.size()) {
        index.empty = false;
        ++m_reapplyCounts.answers;
        m_reapplyCounts.changes += m_changes.size() - first;
        m_reapplyCounts.looked += m_changes.size() - first;
    }
    return index;
}

void CDataCache::ApplyMembership(uint32_t groupId, bool isDefault, std::vector<std::u16string>& ids,
                                 const ChangeIndex& changes)
{
    const auto members = changes.members.find(groupId);
    if (changes.empty || (members == changes.members.end() && !changes.hostChanges)) {
        return;  // nothing meanwhile touches this list
    }
    // The computers whose place in this list may have moved, and how it ends.
    struct Touched {
        bool listed = false;
        std::vector<size_t> own;  // this group's member changes of the computer
        bool keepsPlace = true;   // listed and never taken out
        bool present = false;
        size_t appendedAt = 0;
    };
    std::unordered_map<std::u16string, Touched> touched;
    if (members != changes.members.end()) {
        for (size_t at : members->second) {
            touched[m_changes[at].host].own.push_back(at);
            ++m_reapplyCounts.looked;
        }
    }
    if (isDefault) {
        for (const std::u16string* host : changes.added) {
            touched[*host];
            ++m_reapplyCounts.looked;
        }
    }
    for (const std::u16string& id : ids) {
        ++m_reapplyCounts.looked;
        auto it = touched.find(id);
        if (it == touched.end() && changes.hostChanges) {
            const auto host = changes.hosts.find(id);
            if (host != changes.hosts.end() && !host->second.changes.empty()) {
                it = touched.emplace(id, Touched()).first;
            }
        }
        if (it != touched.end()) {
            it->second.listed = true;
        }
    }
    // Each computer's changes in their order: its additions and deletions (an addition counts
    // in the default group's list alone) and this group's member changes, merged.
    static const std::vector<size_t> kNone;
    bool moved = false;
    for (auto& entry : touched) {
        Touched& t = entry.second;
        const auto host = changes.hosts.find(entry.first);
        const std::vector<size_t>& own = host != changes.hosts.end() ? host->second.changes : kNone;
        t.present = t.listed;
        size_t i = 0;
        size_t j = 0;
        while (i < own.size() || j < t.own.size()) {
            const bool fromHost = j == t.own.size() || (i < own.size() && own[i] < t.own[j]);
            const size_t at = fromHost ? own[i++] : t.own[j++];
            ++m_reapplyCounts.looked;
            const LocalChange::Kind kind = m_changes[at].kind;
            if (kind == LocalChange::HostAdded && !isDefault) {
                continue;
            }
            const bool adds = kind == LocalChange::HostAdded || kind == LocalChange::MemberAdded;
            if (adds && !t.present) {
                t.present = true;
                t.appendedAt = at;
            } else if (!adds && t.present) {
                t.present = false;
                t.keepsPlace = false;
            }
        }
        if (t.listed && !t.keepsPlace) {
            moved = true;
        }
    }
    if (moved) {
        std::vector<std::u16string> kept;
        kept.reserve(ids.size());
        for (std::u16string& id : ids) {
            const auto it = touched.find(id);
            if (it == touched.end() || (it->second.listed && it->second.keepsPlace)) {
                kept.push_back(std::move(id));
            }
        }
        ids.swap(kept);
    }
    // Added at the end, in the order they were added.
    std::vector<std::pair<size_t, const std::u16string*>> appended;
    for (const auto& entry : touched) {
        const Touched& t = entry.second;
        if (t.present && !(t.listed && t.keepsPlace)) {
            appended.emplace_back(t.appendedAt, &entry.first);
        }
    }
    std::sort(appended.begin(), appended.end());
    for (const auto& add : appended) {
        ids.push_back(*add.second);
    }
}

bool CDataCache::KeepList(uint32_t groupId, FetchedList& list, uint64_t since, const ChangeIndex& changes,
                          std::vector<char>* stale)
{
    auto group = m_groups.find(groupId);
    const bool isDefault = group != m_groups.end() && group->second.type == GROUP_TYPE_DEFAULT;
    ApplyMembership(groupId, isDefault, list.ids, changes);
    // Records first: a record is new, never written over (lists handed out keep theirs).
    if (!m_changedHosts.empty()) {
        size_t at = 0;
        for (auto record = list.records.begin(); record != list.records.end(); ++at) {
            ++m_reapplyCounts.looked;
            bool noticed = false;
            bool gone = false;
            ChangedSince(record->first, since, &noticed, &gone);
            if (stale != nullptr && noticed && at < stale->size()) {
                (*stale)[at] = 1;
            }
            // Added or deleted meanwhile: read afresh on next use.
            record = gone ? list.records.erase(record) : std::next(record);
        }
    }
    // The entries were made off the lock: they move in whole, the smaller table into the
    // larger; the records they replace go to the list, to be freed off the lock.
    if (list.records.size() >= m_hosts.size()) {
        list.records.merge(m_hosts);  // what m_hosts still holds is replaced
        m_hosts.swap(list.records);
    } else {
        m_hosts.merge(list.records);
        for (auto& record : list.records) {
            std::swap(m_hosts[record.first], record.second);
        }
    }
    ++m_version;
    if (changes.dropped.count(groupId) != 0) {
        return false;
    }
    std::swap(m_members[groupId], list.ids);
    return true;
}

}  // namespace console
