/*
 * Announces the service's process id on the LAN from a thread of its own and collects the answers
 * that come back through OnBroadCast. Start loads the network objects and starts the thread last;
 * Stop ends the thread first and then the broadcast object it uses. AcceptAnswer checks an answer
 * and files it in m_answers, with a matching entry in m_ages that ForgetOldest uses when the table
 * is full. One mutex covers the table, its counter and the stop flags.
 */
#include "server/BoardCastServer.h"

#include <chrono>
#include <cstdlib>

#include "ModuleBinding.h"
#include "WriteLog.h"
#include "hvkos/NamedEvent.h"

CBoardCastServer::CBoardCastServer() = default;

CBoardCastServer::~CBoardCastServer()
{
    Stop();
}

uint32_t CBoardCastServer::AnnounceIntervalMs()
{
    const char* text = std::getenv("HVK_ANNOUNCE_INTERVAL_MS");
    if (text && *text) {
        char* end = nullptr;
        unsigned long value = std::strtoul(text, &end, 10);
        // The whole text must be a number from 10 to 3600000: "250" gives 250, while "250ms", "5"
        // and a negative value fall back to 60000.
        if (end && *end == 0 && value >= 10 && value <= 3600000)
            return static_cast<uint32_t>(value);
    }
    return 60000;
}

RESULT64 CBoardCastServer::Start()
{
    COvAutoPtr<INetAdapterMgr> adapterMgr(
        static_cast<INetAdapterMgr*>(LoadImp("NetWire.dll", "GetNetAdapterMgr")));
    if (!adapterMgr)
        return HVK_RAISE_CODE(BCAST_E_NO_ADAPTER_MGR);
    int32_t out = 0;
    RESULT64 r = adapterMgr->Init(&out);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    uint32_t count = 0;
    INetAdapterList* rawList = nullptr;
    r = adapterMgr->GetAdapters(&count, &rawList);
    // The list is released whatever happens next.
    COvAutoPtr<INetAdapterList> list(rawList);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    if (!list || list->GetCount() == 0 || !list->GetAdapters())
        return HVK_RAISE(KIND_FAILED);

    m_broadcast.Attach(static_cast<INetBroadCast*>(LoadImp("NetWire.dll", "GetBroadCastImp")));
    if (!m_broadcast)
        return HVK_RAISE_CODE(BCAST_E_NO_BROADCAST);
    r = m_broadcast->Start(this, list->GetAdapters(), 1, NET_BROADCAST_ROLE_SERVER);
    // A failed start lets go of the object, so that Stop does not find a broadcast that never ran.
    if (r != 0) {
        m_broadcast.Release();
        return RaiseFailure(__FILE__, __LINE__, r);
    }
    try {
        m_thread = std::thread([this] { AnnounceLoop(); });
    } catch (...) {
        // Without its thread the server would listen but not announce, so the started broadcast is
        // taken down again.
        m_broadcast->Stop();
        m_broadcast.Release();
        return HVK_RAISE_CODE(BCAST_E_NO_THREAD);
    }
    return 0;
}

void CBoardCastServer::AnnounceLoop()
{
    const auto interval = std::chrono::milliseconds(AnnounceIntervalMs());
    JsonValue doc = JsonValue::object();
    doc["pid"] = static_cast<uint64_t>(hvkos::CurrentProcessId());
    const std::u16string text = JsonDump(doc);
    std::unique_lock<std::mutex> lock(m_lock);
    while (m_running) {
        // The raw pointer stays valid during the unlocked Send because Stop joins this thread
        // before it releases the object.
        INetBroadCast* broadcast = m_broadcast.Get();
        lock.unlock();
        // The length is in bytes, two for each UTF-16 unit.
        if (broadcast)
            broadcast->Send(text.c_str(), static_cast<uint32_t>(text.size() * 2));
        lock.lock();
        // The predicate catches a Stop that came during Send, whose notification nobody was
        // waiting for.
        if (m_stopEvent.wait_for(lock, interval, [this] { return m_stopSignalled; }))
            break;
    }
}

RESULT64 CBoardCastServer::Stop()
{
    {
        // The lock is given up before the join, since the loop needs it to see the flags and
        // leave.
        std::lock_guard<std::mutex> guard(m_lock);
        m_running = 0;
        m_stopSignalled = true;
    }
    m_stopEvent.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    RESULT64 r = 0;
    // A second call, such as the destructor's after an explicit Stop, finds no thread and no
    // broadcast and returns 0.
    if (m_broadcast) {
        r = m_broadcast->Stop();
        m_broadcast.Release();
    }
    return r;
}

RESULT64 CBoardCastServer::OnBroadCastError(RESULT64, const char16_t*, uint64_t, uint64_t)
{
    return 0;
}

RESULT64 CBoardCastServer::OnBroadCast(uint64_t, const char16_t* senderAddress,
                                       INetBroadCastData* data)
{
    try {
        if (!data || !senderAddress)
            return 0;
        // An exception from parsing or storing ends here instead of passing into the network
        // module that called.
        AcceptAnswer(data->GetData(), data->GetLength(), senderAddress);
    } catch (...) {
    }
    return 0;
}

bool CBoardCastServer::AcceptAnswer(const char16_t* text, uint32_t bytes, const char16_t* senderAddress,
                                    Clock::time_point now)
{
    if (!text || bytes < 2 || bytes > BCAST_MAX_DATAGRAM_BYTES || !senderAddress)
        return false;
    JsonValue answer;
    if (!JsonParseBytes(answer, text, bytes) || !answer.is_object())
        return false;
    std::u16string name, group, ip, version;
    int64_t release = 0;
    // Requires a JSON integer, so a release given as a text or a fraction is refused.
    auto isInteger = [&](const char* key) {
        auto it = answer.find(key);
        return it != answer.end() && it->is_number_integer();
    };
    if (!JsonMemberString(answer, u"Name", name) || !JsonMemberString(answer, u"GroupName", group) ||
        !JsonMemberString(answer, u"IP", ip) || !JsonMemberString(answer, u"KVVersion", version) ||
        !isInteger("KVReleaseVersion") || !JsonMemberInt64(answer, u"KVReleaseVersion", release))
        return false;
    if (name.empty() || group.empty() || name.size() > BCAST_MAX_NAME_UNITS ||
        group.size() > BCAST_MAX_NAME_UNITS || version.size() > BCAST_MAX_VERSION_UNITS)
        return false;
    std::u16string sender(senderAddress);
    if (sender.size() > 17)
        return false;
    // The address the datagram came from replaces the one the answer claims.
    answer["IP"] = JsonFromWide(sender);

    std::lock_guard<std::mutex> guard(m_lock);
    auto groupIt = m_answers.find(group);
    if (groupIt != m_answers.end()) {
        auto hostIt = groupIt->second.find(name);
        if (hostIt != groupIt->second.end()) {
            // The old age entry goes before the answer holding its iterator is overwritten;
            // otherwise it would stay in m_ages with no answer behind it. The host count does not
            // change.
            m_ages.erase(hostIt->second.age);
            hostIt->second = Answer{std::move(answer), m_ages.emplace(now, std::make_pair(group, name))};
            return true;
        }
    }
    // A full table makes room by forgetting its oldest answers, so that answers from
    // anyone cannot keep the computers of the LAN out for the life of the service.
    while (m_hostCount > 0 && (m_hostCount >= BCAST_MAX_HOSTS ||
                               (m_answers.count(group) == 0 && m_answers.size() >= BCAST_MAX_GROUPS)))
        ForgetOldest();
    // Each stored answer has one age entry and counts once in m_hostCount; ForgetOldest undoes all
    // three. For a new group at 256 groups, the loop above runs until some group has lost its last
    // host.
    m_answers[group][name] = Answer{std::move(answer), m_ages.emplace(now, std::make_pair(group, name))};
    ++m_hostCount;
    return true;
}

void CBoardCastServer::ForgetOldest()
{
    if (m_ages.empty())
        return;
    const auto oldest = m_ages.begin();
    auto group = m_answers.find(oldest->second.first);
    // The group goes with its last host, because the group limit counts map entries.
    if (group != m_answers.end() && group->second.erase(oldest->second.second) != 0) {
        --m_hostCount;
        if (group->second.empty())
            m_answers.erase(group);
    }
    // Erased last, since the group and host names above are read from this entry.
    m_ages.erase(oldest);
}

void CBoardCastServer::GetGroupHosts(const std::u16string& group,
                                     std::map<std::u16string, JsonValue>& hosts, Clock::time_point)
{
    // The documents are copied, so the caller works on them without the lock. An unknown group
    // gives an empty map.
    std::lock_guard<std::mutex> guard(m_lock);
    hosts.clear();
    auto it = m_answers.find(group);
    if (it != m_answers.end())
        for (const auto& host : it->second)
            hosts[host.first] = host.second.doc;
}

void CBoardCastServer::GetGroupNames(std::set<std::u16string>& names, Clock::time_point)
{
    std::lock_guard<std::mutex> guard(m_lock);
    names.clear();
    for (const auto& group : m_answers)
        names.insert(group.first);
}
