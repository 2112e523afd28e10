// The operation bits (OpBtnId) of a list's selection that more than one kind of list works
// out: the group's own bits, the Groups page's bits for a selection of computers or of task
// rows, and the Disable/Enable choice read from the task status records.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>

// The GroupType of the group whose decimal id is groupId; the default group's when it cannot
// be read.
int GroupTypeOf(const QString& groupId);
// The bits of a group without a selection, by its GroupType.
int GroupOwnMask(uint32_t groupType);
// Groups page: the bits for selected computers (ids) or selected task rows (task id ->
// computer ids); 0 for both together, the group's own bits for neither.
int GroupsSelectionMask(uint32_t groupType, const QStringList& ids, const QMap<QString, QStringList>& tasks);
// Groups page: every bit the group's own mask or a selection in it can give (one computer, and
// task rows with Disable and Enable both): the title shows these buttons whatever is selected.
int GroupsPageButtons(uint32_t groupType);
// baseMask less Disable when a (task, computer) record read is disabled, else less Enable;
// with readRunning, less both when the last record read runs. Failed look-ups are skipped.
int TaskStatusMask(const QMap<QString, QStringList>& tasks, int baseMask, bool readRunning);
