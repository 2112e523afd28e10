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
    if (m_questionsOut != 0) {
        m_changes.push_back(LocalChange{kind, group, host});
    }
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
    ForChangesSince(since, [&](const LocalChange& change) {
        if (change.host != hostId) {
            return;
        }
        gone = gone || change.kind == LocalChange::HostDeleted || change.kind == LocalChange::HostAdded;
        noticed = noticed || change.kind == LocalChange::HostNoticed;
    });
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

bool CDataCache::KeepList(uint32_t groupId, FetchedList& list, uint64_t since)
{
    auto group = m_groups.find(groupId);
    const bool isDefault = group != m_groups.end() && group->second.type == GROUP_TYPE_DEFAULT;
    bool dropped = false;
    std::set<std::u16string> notTaken;
    std::set<std::u16string> noticed;
    ForChangesSince(since, [&](const LocalChange& change) {
        auto& ids = list.ids;
        const auto at = std::find(ids.begin(), ids.end(), change.host);
        switch (change.kind) {
        case LocalChange::HostAdded:
            if (isDefault && at == ids.end()) {
                ids.push_back(change.host);
            }
            notTaken.insert(change.host);
            break;
        case LocalChange::HostDeleted:
            if (at != ids.end()) {
                ids.erase(at);
            }
            notTaken.insert(change.host);
            break;
        case LocalChange::HostNoticed:
            noticed.insert(change.host);
            break;
        case LocalChange::MemberAdded:
            if (change.group == groupId && at == ids.end()) {
                ids.push_back(change.host);
            }
            break;
        case LocalChange::MemberRemoved:
            if (change.group == groupId && at != ids.end()) {
                ids.erase(at);
            }
            break;
        case LocalChange::MembersDropped:
            dropped = dropped || change.group == groupId;
            break;
        case LocalChange::GroupChanged:
            break;
        }
    });
    // Records first: a record is new, never written over (lists handed out keep theirs).
    for (auto& record : list.records) {
        if (notTaken.count(record.first) != 0) {
            continue;
        }
        m_hosts[record.first] = std::move(record.second);
        if (noticed.count(record.first) != 0) {
            MarkStale(m_staleHosts, record.first);
        }
    }
    ++m_version;
    if (dropped) {
        return false;
    }
    m_members[groupId] = std::move(list.ids);
    return true;
}

}  // namespace console
