/*
 * Works out which operations a selection allows by starting from a fixed mask and then adding or
 * clearing bits by group type, number of computers and task status. GroupsSelectionMask is the
 * centre: it falls back to GroupOwnMask for an empty selection and to TaskStatusMask for task
 * rows, which asks the page services for each record.
 */
#include "ListMasks.h"

#include "OpBtnId.h"
#include "PageServices.h"

namespace {

constexpr int kComputersMask = 0x4030384;
constexpr int kTaskRowsMask = 0xf900;
constexpr int kDefaultGroupMask = 0x5c;
constexpr int kStaticGroupMask = 0x606;
constexpr uint32_t kRuleGroupBits = GROUP_TYPE_RULE_OS | GROUP_TYPE_RULE_IP;

}  // namespace

int GroupTypeOf(const QString& groupId)
{
    _Group_Data group{};
    // Zero means success. An id that is not a number is looked up as 0.
    if (GetPageServices().GetGroupInfo(groupId.toUInt(), &group) == 0)
        return static_cast<int>(group.type);
    return GROUP_TYPE_DEFAULT;
}

int GroupOwnMask(uint32_t groupType)
{
    if (groupType == GROUP_TYPE_DEFAULT)
        return kDefaultGroupMask;
    int mask = kStaticGroupMask;
    if (groupType & kRuleGroupBits)
        mask &= ~OPBTN_ADD_TO_GROUP;
    return mask;
}

int GroupsSelectionMask(uint32_t type, const QStringList& ids, const QMap<QString, QStringList>& tasks)
{
    if (!ids.isEmpty() && !tasks.isEmpty())
        return 0;
    if (ids.isEmpty() && tasks.isEmpty())
        return GroupOwnMask(type);
    int mask = 0;
    if (!ids.isEmpty()) {
        mask = kComputersMask;
        if (type & kRuleGroupBits)
            mask &= ~(OPBTN_DELETE_COMPUTER | OPBTN_REMOVE_COMPUTER);
        // The default group is compared as a whole value, while rule groups are recognised by
        // their bits.
        if (type == GROUP_TYPE_DEFAULT) {
            mask |= OPBTN_ADD_COMPUTER | OPBTN_ADD_MULTI_COMPUTER;
            mask &= ~OPBTN_REMOVE_COMPUTER;
        }
        if (type == GROUP_TYPE_STATIC)
            mask &= ~OPBTN_DELETE_COMPUTER;
        if (ids.size() > 1)
            mask &= ~OPBTN_NEW_SINGLE_TASK;
    } else {
        mask = TaskStatusMask(tasks, kTaskRowsMask, true);
        if (type == GROUP_TYPE_DEFAULT)
            mask |= OPBTN_ADD_COMPUTER | OPBTN_ADD_MULTI_COMPUTER;
    }
    return mask;
}

int GroupsPageButtons(uint32_t type)
{
    // One empty id stands for a single selected computer: only the number of ids matters, so
    // nothing is looked up. The task mask is joined unfiltered, which keeps both Disable and
    // Enable.
    int buttons = GroupOwnMask(type) | GroupsSelectionMask(type, QStringList{QString()}, {}) | kTaskRowsMask;
    if (type == GROUP_TYPE_DEFAULT)
        buttons |= OPBTN_ADD_COMPUTER | OPBTN_ADD_MULTI_COMPUTER;
    return buttons;
}

int TaskStatusMask(const QMap<QString, QStringList>& tasks, int baseMask, bool readRunning)
{
    bool anyDisabled = false;
    bool lastRunning = false;
    for (auto task = tasks.cbegin(); task != tasks.cend(); ++task) {
        for (const QString& hostId : task.value()) {
            _tagHVK_TASK_STATUS status{};
            if (ResultKind(GetPageServices().GetTaskStatusOnPc(task.key(), hostId, &status)) != 0)
                continue;
            if (status.u32Flags & TASKFLAG_DISABLED)
                anyDisabled = true;
            // Overwritten by each successful read, unlike anyDisabled, which stays set once found.
            // If the first host runs and the second does not, the result is false.
            lastRunning = (status.u32Status & TASKSTATE_RUNNING) != 0;
        }
    }
    // Takes away exactly one of the pair; with no record read, that is Enable.
    int mask = baseMask & ~(anyDisabled ? OPBTN_DISABLE : OPBTN_ENABLE);
    if (readRunning && lastRunning)
        mask &= ~(OPBTN_DISABLE | OPBTN_ENABLE);
    return mask;
}
