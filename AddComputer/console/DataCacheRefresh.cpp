// The refresh after the server's notices NODEMSG_HOST_CHANGED and NODEMSG_HOST_HD_CHANGED.
// When many computers connect at once (after a restart of the service, every computer checks
// in), each of them brings one or two notices to every console. A notice only marks the held
// record stale; one thread gathers the marks that arrive close together and reads the
// records again in one batch, without the cache's lock, which is taken only to swap the
// fresh records in. Readers are served the held record until then.
#include <unistd.h>

#include <chrono>

#include "ConsoleRequest.h"
#include "DataCache.h"
#include "HostListPack.h"
#include "NodeMsg.h"
#include "WriteLog.h"

namespace console {
namespace {

// How long the thread waits after the first mark of a batch for the marks that follow.
constexpr auto kGather = std::chrono::milliseconds(50);
// Up to this many stale records are read one by one; more are read from the default group's
// list, which holds every computer's record in one reply.
constexpr size_t kSingleQueries = 8;
// The whole list is asked for at most once in this span: during a long wave of connects the
// marks of a second are gathered into one list.
constexpr auto kListSpacing = std::chrono::milliseconds(1000);

}  // namespace

CDataCache::RefreshCounts CDataCache::RefreshCountsNow()
{
    std::lock_guard<std::mutex> stale(m_staleLock);
    return m_refreshCounts;
}

void CDataCache::MarkStale(StaleMarks& marks, const std::u16string& hostId)
{
    std::lock_guard<std::mutex> stale(m_staleLock);
    if (m_refreshStop) {
        return;
    }
    marks[hostId] = ++m_lastMark;
    ++m_refreshCounts.notices;
    if (!m_refresher.joinable()) {
        try {
            m_refresher = std::thread(&CDataCache::RefreshLoop, this);
        } catch (...) {
            // No thread: the record stays as held, as when a fetch fails.
            marks.clear();
            WriteLog(u"no thread for the refresh of changed computers; their records stay as held\n");
            return;
        }
    }
    m_staleWake.notify_one();
}

void CDataCache::MarkStaleHosts(const std::vector<std::u16string>& ids, const std::vector<char>& stale)
{
    std::lock_guard<std::mutex> lock(m_staleLock);
    bool marked = false;
    for (size_t i = 0; i < ids.size() && i < stale.size() && !m_refreshStop; ++i) {
        if (stale[i] != 0) {
            m_staleHosts[ids[i]] = ++m_lastMark;
            ++m_refreshCounts.notices;
            marked = true;
        }
    }
    if (!marked) {
        return;
    }
    if (!m_refresher.joinable()) {
        try {
            m_refresher = std::thread(&CDataCache::RefreshLoop, this);
        } catch (...) {
            // No thread: the records stay as held, as when a fetch fails.
            m_staleHosts.clear();
            WriteLog(u"no thread for the refresh of changed computers; their records stay as held\n");
            return;
        }
    }
    m_staleWake.notify_one();
}

void CDataCache::StopRefresh()
{
    {
        std::lock_guard<std::mutex> stale(m_staleLock);
        m_refreshStop = true;
    }
    m_staleWake.notify_all();
    if (m_refresher.joinable()) {
        m_refresher.join();
    }
}

void CDataCache::RefreshLoop()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastList = Clock::now() - kListSpacing;
    std::unique_lock<std::mutex> stale(m_staleLock);
    for (;;) {
        m_staleWake.wait(stale, [this] { return m_refreshStop || !m_staleHosts.empty() || !m_staleHardware.empty(); });
        if (m_refreshStop) {
            return;
        }
        // Gather what follows the first mark; a batch that will read the whole list waits
        // for the list's spacing too.
        Clock::time_point until = Clock::now() + kGather;
        m_staleWake.wait_until(stale, until, [this] { return m_refreshStop; });
        if (m_staleHosts.size() > kSingleQueries && lastList + kListSpacing > Clock::now()) {
            m_staleWake.wait_until(stale, lastList + kListSpacing, [this] { return m_refreshStop; });
        }
        if (m_refreshStop) {
            return;
        }
        // The marks stay while the batch is read: a notice meanwhile renumbers its host.
        const StaleMarks hosts = m_staleHosts;
        const StaleMarks hardware = m_staleHardware;
        stale.unlock();
        bool listed = false;
        const Clock::time_point began = Clock::now();
        RefreshBatch(hosts, hardware, listed);
        if (listed) {
            lastList = began;
        }
        stale.lock();
    }
}

void CDataCache::ReadFreshHosts(const StaleMarks& hosts, std::map<std::u16string, _HOST_INFO_DATA>& fresh,
                                uint32_t& requests, bool& listed)
{
    if (hosts.size() <= kSingleQueries) {
        for (const auto& host : hosts) {
            _HOST_INFO_DATA record{};
            ++requests;
            if (ReadHostRecord(host.first, &record) == 0) {
                fresh[host.first] = record;
            }
        }
        return;
    }
    listed = true;
    // An older service: its JSON list, which holds the records too.
    auto readJson = [&] {
        FetchedList list;
        requests += 2;
        if (ListHostInGroupJson(DEFAULT_GROUP_ID, list) != 0) {
            return;  // the held records stay
        }
        for (auto& record : list.records) {
            if (hosts.count(record.first) != 0) {
                fresh[record.first] = *record.second;
            }
        }
    };
    if (m_packedNotServed.load()) {
        readJson();
        return;
    }
    std::unique_ptr<uint8_t[]> reply;
    uint32_t replyBytes = 0;
    ++requests;
    RESULT64 rc = SendPackedList(DEFAULT_GROUP_ID, reply, replyBytes);
    if (rc == NODE_E_TYPE_NOT_SERVED || ResultKind(rc) == KIND_MC_NO_HANDLER) {
        m_packedNotServed = true;
        readJson();
        return;
    }
    if (rc != 0) {
        return;  // the held records stay
    }
    PackedHostList list;
    rc = ReadPackedHostList(reply.get(), replyBytes, list);
    if (rc != 0 || list.code != 0 || list.shape != HOSTLIST_SHAPE_HOSTS) {
        WriteLog(u"computer list for changed computers refused, err = 0x%I64x\n",
                 static_cast<unsigned long long>(rc != 0 ? rc : list.code));
        return;
    }
    {
        CAutoLock guard(&m_lock);
        m_packedSizes[DEFAULT_GROUP_ID] = replyBytes;
    }
    for (PackedHostMember& member : list.members) {
        if (member.hasRecord && hosts.count(member.id) != 0) {
            fresh[member.id] = member.record;
        }
    }
}

void CDataCache::RefreshBatch(const StaleMarks& hosts, const StaleMarks& hardware, bool& listed)
{
    const uint64_t epoch = m_epoch.load();
    uint32_t requests = 0;
    std::map<std::u16string, _HOST_INFO_DATA> fresh;
    if (!hosts.empty()) {
        ReadFreshHosts(hosts, fresh, requests, listed);
    }
    std::map<std::u16string, HardwareRecord> freshHardware;
    for (const auto& host : hardware) {
        // No batched form of the hardware query; only hardware held (a computer whose
        // details were looked at) is marked.
        HardwareRecord record;
        ++requests;
        if (FetchHardware(host.first, record, false) == 0) {
            freshHardware[host.first] = std::move(record);
        }
    }

    // The new records are made off the lock; under it each changes places with the one held
    // (lists handed out keep theirs), and those are freed off the lock.
    std::vector<std::pair<const std::u16string*, HostRecordPtr>> made;
    made.reserve(fresh.size());
    for (const auto& record : fresh) {
        made.emplace_back(&record.first, std::make_shared<const _HOST_INFO_DATA>(record.second));
    }
    uint64_t replaced = 0;
    {
        CAutoLock guard(&m_lock);
        if (epoch == m_epoch.load()) {
            // Both in the ids' order: many are found in one walk of the table, a few each
            // by its own search.
            const bool walk = made.size() * 16 >= m_hosts.size();
            auto held = m_hosts.begin();
            for (auto& record : made) {
                if (walk) {
                    while (held != m_hosts.end() && held->first < *record.first) {
                        ++held;
                    }
                } else {
                    held = m_hosts.find(*record.first);
                }
                if (held != m_hosts.end() && held->first == *record.first) {
                    std::swap(held->second, record.second);
                    ++replaced;
                }
            }
            if (replaced != 0) {
                ++m_version;
            }
            for (auto& record : freshHardware) {
                auto it = m_hardware.find(record.first);
                if (it != m_hardware.end()) {
                    it->second = std::move(record.second);
                }
            }
        }
    }
    {
        // A fetch that failed leaves the held record, as a failed re-read always did. A mark
        // that a notice renumbered since the batch began stays (off m_lock: the numbers tell).
        std::lock_guard<std::mutex> stale(m_staleLock);
        RetireMarks(m_staleHosts, hosts);
        RetireMarks(m_staleHardware, hardware);
        m_refreshCounts.requests += requests;
        m_refreshCounts.refreshed += replaced;
    }
    WriteLog(u"changed computers: %u records and %u hardware records read again in %u requests\n",
             static_cast<uint32_t>(hosts.size()), static_cast<uint32_t>(hardware.size()), requests);
}

void CDataCache::RetireMarks(StaleMarks& pending, const StaleMarks& done)
{
    for (const auto& mark : done) {
        auto it = pending.find(mark.first);
        if (it != pending.end() && it->second == mark.second) {
            pending.erase(it);
        }
    }
}

}  // namespace console
