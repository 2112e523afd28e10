// The member lists of many plain groups in one request: the navigation and the pages read
// every group's record with its counts when the console starts, and each plain group's
// count needs its member list.
#include <algorithm>
#include <chrono>

#include "ConsoleRequest.h"
#include "DataCache.h"
#include "HostListPack.h"
#include "NodeMsg.h"
#include "WriteLog.h"

namespace console {

namespace {

// How long a failed question of several groups' lists answers the readers of plain groups
// (a refresh reads every group's record, one after the other): the first reader after asks
// again.
constexpr auto kPlainListsAskAgain = std::chrono::milliseconds(1000);

}  // namespace

RESULT64 CDataCache::ListPlainGroupsAtOnce(bool* eachAlone)
{
    *eachAlone = m_centre == nullptr || m_packedNotServed.load() || m_groupListsNotServed.load();
    if (*eachAlone) {
        return 0;
    }
    {
        CAutoLock guard(&m_lock);
        if (m_plainListsFailure != 0 &&
            std::chrono::steady_clock::now() - m_plainListsFailedAt < kPlainListsAskAgain) {
            return m_plainListsFailure;
        }
    }
    // One such question at a time: a reader of another plain group meanwhile waits for it
    // (without the lock) and finds its group's list there, or its failure.
    const uint64_t epoch = m_epoch.load();
    const RESULT64 rc = AskOnce<uint32_t>(&m_plainListsFetch, 0, [&](Fetch& fetch) {
        std::vector<uint32_t> wanted;
        {
            CAutoLock guard(&m_lock);
            for (const auto& group : m_groups) {
                if (group.second.type == GROUP_TYPE_STATIC && m_members.count(group.first) == 0 &&
                    m_listedAlone.count(group.first) == 0) {
                    wanted.push_back(group.first);
                }
            }
        }
        for (size_t from = 0; from < wanted.size(); from += HOSTLISTS_MAX_GROUPS) {
            const RESULT64 asked = AskPlainGroups(wanted, from, epoch, fetch.since);
            if (asked != 0) {
                return asked;
            }
        }
        return RESULT64{0};
    });
    *eachAlone = m_groupListsNotServed.load();
    return *eachAlone ? 0 : rc;
}

RESULT64 CDataCache::AskPlainGroups(const std::vector<uint32_t>& wanted, size_t from, uint64_t epoch, uint64_t since)
{
    const size_t to = std::min(wanted.size(), from + HOSTLISTS_MAX_GROUPS);
    const auto first = wanted.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last = wanted.begin() + static_cast<std::ptrdiff_t>(to);
    JsonValue request = JsonValue::object();
    request["GroupIds"] = std::vector<uint32_t>(first, last);
    std::unique_ptr<uint8_t[]> reply;
    uint32_t replyBytes = 0;
    RESULT64 rc = SendForBytes(m_centre, NODEMSG_LIST_GROUPS_HOSTS_PACKED, request, kFirstListRoom,
                               NODE_TIMEOUT_DEFAULT, reply, replyBytes);
    if (rc == NODE_E_TYPE_NOT_SERVED || ResultKind(rc) == KIND_MC_NO_HANDLER) {
        // An older service: each group's own list, until the next login.
        WriteLog(u"lists of several groups not served, each group is asked alone\n");
        m_groupListsNotServed = true;
        return rc;
    }
    RESULT64 code = 0;
    std::vector<std::pair<uint32_t, FetchedList>> lists;
    if (rc == 0) {
        // Read without the lock.
        rc = ReadPackedGroupLists(reply.get(), replyBytes, code,
                                  [&lists](uint32_t groupId, const uint8_t* list, size_t bytes) {
                                      PackedHostList members;
                                      if (ReadPackedHostList(list, bytes, members) != 0) {
                                          return;
                                      }
                                      // No members is a list too; another code is the
                                      // group's own fault, left to its own fetch.
                                      if (members.code != 0 && ResultKind(members.code) != KIND_NO_MORE) {
                                          return;
                                      }
                                      FetchedList ids;
                                      ids.ids.reserve(members.members.size());
                                      for (PackedHostMember& member : members.members) {
                                          ids.ids.push_back(std::move(member.id));
                                      }
                                      lists.emplace_back(groupId, std::move(ids));
                                  });
        if (rc == 0 && code != 0) {
            rc = code;
        }
    }
    CAutoLock guard(&m_lock);
    if (epoch != m_epoch.load()) {
        return 0;  // asked for the last login: nothing kept, the next reader asks anew
    }
    if (rc != 0) {
        // The service went away, did not answer in time or refused the question whole: asking
        // each group alone would only repeat that once per group. One line; the next reader
        // asks again.
        WriteLog(u"lists of several groups not read, err = 0x%I64x; asked again by the next reader\n",
                 static_cast<unsigned long long>(rc));
        m_plainListsFailure = rc;
        m_plainListsFailedAt = std::chrono::steady_clock::now();
        return rc;
    }
    m_plainListsFailure = 0;
    // What this answer does not bring is asked for alone; each group's own fetch asks again
    // and reports.
    m_listedAlone.insert(first, last);
    const ChangeIndex changes = IndexChangesSince(since);
    for (auto& list : lists) {
        auto group = m_groups.find(list.first);
        // Only what was asked for, and not over a list kept meanwhile by a group's own fetch.
        if (group != m_groups.end() && group->second.type == GROUP_TYPE_STATIC &&
            m_members.count(list.first) == 0) {
            KeepList(list.first, list.second, since, changes);
        }
    }
    return 0;
}

}  // namespace console
