// The member lists of many plain groups in one request: the navigation and the pages read
// every group's record with its counts when the console starts, and each plain group's
// count needs its member list.
#include <algorithm>

#include "ConsoleRequest.h"
#include "DataCache.h"
#include "HostListPack.h"
#include "NodeMsg.h"
#include "WriteLog.h"

namespace console {

bool CDataCache::ListPlainGroupsAtOnce()
{
    if (m_centre == nullptr || m_packedNotServed.load() || m_groupListsNotServed.load()) {
        return false;
    }
    CAutoLock guard(&m_lock);
    std::vector<uint32_t> wanted;
    for (const auto& group : m_groups) {
        if (group.second.type == GROUP_TYPE_STATIC && m_members.count(group.first) == 0 &&
            m_listedAlone.count(group.first) == 0) {
            wanted.push_back(group.first);
        }
    }
    size_t kept = 0;
    for (size_t from = 0; from < wanted.size(); from += HOSTLISTS_MAX_GROUPS) {
        const size_t to = std::min(wanted.size(), from + HOSTLISTS_MAX_GROUPS);
        JsonValue request = JsonValue::object();
        request["GroupIds"] = std::vector<uint32_t>(wanted.begin() + static_cast<std::ptrdiff_t>(from),
                                                    wanted.begin() + static_cast<std::ptrdiff_t>(to));
        std::unique_ptr<uint8_t[]> reply;
        uint32_t replyBytes = 0;
        RESULT64 rc = SendForBytes(m_centre, NODEMSG_LIST_GROUPS_HOSTS_PACKED, request, kFirstListRoom,
                                   NODE_TIMEOUT_DEFAULT, reply, replyBytes);
        if (rc == NODE_E_TYPE_NOT_SERVED || ResultKind(rc) == KIND_MC_NO_HANDLER) {
            // An older service: each group's own list, until the next login.
            WriteLog(u"lists of several groups not served, each group is asked alone\n");
            m_groupListsNotServed = true;
            return false;
        }
        if (rc != 0) {
            // Each group's own fetch asks again and reports.
            m_listedAlone.insert(wanted.begin() + static_cast<std::ptrdiff_t>(from),
                                 wanted.begin() + static_cast<std::ptrdiff_t>(to));
            return true;
        }
        RESULT64 code = 0;
        std::vector<std::pair<uint32_t, std::vector<std::u16string>>> lists;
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
                                      std::vector<std::u16string> ids;
                                      ids.reserve(members.members.size());
                                      for (PackedHostMember& member : members.members) {
                                          ids.push_back(std::move(member.id));
                                      }
                                      lists.emplace_back(groupId, std::move(ids));
                                  });
        // What this question does not bring is asked for alone.
        m_listedAlone.insert(wanted.begin() + static_cast<std::ptrdiff_t>(from),
                             wanted.begin() + static_cast<std::ptrdiff_t>(to));
        if (rc != 0 || code != 0) {
            WriteLog(u"lists of several groups refused, err = 0x%I64x\n",
                     static_cast<unsigned long long>(rc != 0 ? rc : code));
            return true;
        }
        for (auto& list : lists) {
            auto group = m_groups.find(list.first);
            // Only what was asked for, and not over a list kept meanwhile by a local update.
            if (group != m_groups.end() && group->second.type == GROUP_TYPE_STATIC &&
                m_members.count(list.first) == 0) {
                m_members[list.first] = std::move(list.second);
                ++kept;
            }
        }
    }
    if (kept != 0) {
        ++m_version;
    }
    return true;
}

}  // namespace console
