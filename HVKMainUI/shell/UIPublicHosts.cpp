// Groups and computers, through the host manager.
#include "TextBuffers.h"
#include "UIPublic.h"

// Walks the host manager's groups through a search handle until NextGroupId gives a nonzero kind,
// and returns the ids as decimal text. A group's record is read only when a filter is on; with
// both flags true the walk costs no GetGroupInfo calls.
QStringList CUIPublic::GetGroupIds(bool withDefault, bool withDynamic)
{
    QStringList ids;
    if (!m_nodeMgr) {
        return ids;
    }
    uint32_t handle = 0;
    uint32_t id = static_cast<uint32_t>(-1);
    while (ResultKind(m_nodeMgr->NextGroupId(&handle, &id)) == 0) {
        if (!withDefault || !withDynamic) {
            // Zeroed for each group, so a type from the previous round cannot decide this one.
            _Group_Data group{};
            GetGroupInfo(id, &group);
            if (!withDefault && group.type == GROUP_TYPE_DEFAULT) {
                continue;
            }
            if (!withDynamic && (group.type & (GROUP_TYPE_RULE_OS | GROUP_TYPE_RULE_IP)) != 0) {
                continue;
            }
        }
        ids << QString::number(id);
    }
    m_nodeMgr->FindClose(handle);
    return ids;
}

RESULT64 CUIPublic::GetGroupInfo(uint32_t groupId, _Group_Data* record)
{
    if (record == nullptr || !m_nodeMgr) {
        return UIPUBLIC_E_GROUP_INFO;
    }
    return m_nodeMgr->GetGroupInfo(groupId, record);
}

QString CUIPublic::GetGroupName(uint32_t groupId, bool skipDynamic)
{
    _Group_Data group{};
    if (ResultKind(GetGroupInfo(groupId, &group)) != 0) {
        return QString();
    }
    // Either rule bit makes a group dynamic. The empty name is also the answer to a failed read,
    // and CreateGroupMenu skips both alike.
    if (skipDynamic && (group.type & (GROUP_TYPE_RULE_OS | GROUP_TYPE_RULE_IP)) != 0) {
        return QString();
    }
    return FieldText(group.Name);
}

QString CUIPublic::GetHostName(const QString& hostId)
{
    if (!m_nodeMgr) {
        return QString();
    }
    char16_t id[40];
    CopyToField(id, hostId);
    _HOST_INFO_DATA host{};
    if (ResultKind(m_nodeMgr->GetHostInfo(id, &host)) != 0) {
        return QString();
    }
    return FieldText(host.ComputerName);
}

void CUIPublic::SplitHostsByReady(const QStringList& hostIds, QStringList& ready, QStringList& notReady)
{
    // Without a host manager both lists stay as they came. Otherwise ids are appended in input
    // order and the lists are not cleared first.
    if (!m_nodeMgr) {
        return;
    }
    for (const QString& hostId : hostIds) {
        char16_t id[128];
        CopyToField(id, hostId);
        if (m_nodeMgr->IsHostReady(id) != 0) {
            ready << hostId;
        } else {
            notReady << hostId;
        }
    }
}

RESULT64 CUIPublic::GetServerName(char16_t* buffer)
{
    constexpr uint32_t kUnits = 128;
    if (buffer == nullptr || !m_nodeMgr) {
        return UIPUBLIC_E_SERVER_NAME;
    }
    const RESULT64 code = m_nodeMgr->GetServerName(buffer, kUnits);
    // Only a code of exactly 0 with an empty name falls back to the address; any other code goes
    // back to the caller as it is.
    if (code == 0 && buffer[0] == u'\0') {
        return m_nodeMgr->GetServerIP(buffer, kUnits);
    }
    return code;
}

void CUIPublic::PreloadGroups()
{
    // Fills the host manager's group cache; the records themselves are not kept.
    for (const QString& id : GetGroupIds(true, true)) {
        // The result is ignored, so one unreadable group does not stop the rest from being loaded.
        _Group_Data group{};
        GetGroupInfo(id.toUInt(), &group);
    }
}
