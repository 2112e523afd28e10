// What the computer list of a task reads on its worker: the task's state records, a page of
// a few hundred computers a call, and the group names of its computers, in one pass over the
// groups. A task deployed to every computer of a site costs a few dozen calls and one walk of
// the groups' members, not a call and a walk of every group per computer.
#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <vector>

#include "interfaces/IHVKTask.h"
#include "interfaces/IUINodeMgr.h"

// State records asked for in one call of the task's enumeration (pages of up to 8,000 read a
// task of 10,000 computers no faster).
constexpr uint32_t kTaskStatesPerPage = 500;

// Every state record of the task (its id text), in the service's order. False when a call
// failed (the service went away or did not answer in time): records then holds what came
// before it, and one line says so.
bool ReadTaskStatesInPages(IHVKTask* task, const QString& taskId, std::vector<_tagHVK_TASK_STATUS>& records);

// The names of the groups of each computer that shown accepts (the default group left out),
// joined by ", " in the groups' order, from one pass over the groups and their members. A
// computer in no other group has no entry. False when a group or its members could not be read
// (those computers miss that name until the next read).
bool ReadGroupNames(IUINodeMgr* nodeMgr, const std::function<bool(const QString&)>& shown,
                    QHash<QString, QString>& names);
