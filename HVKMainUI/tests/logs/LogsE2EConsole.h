// What the loopback test takes from the console's shared object. Kept apart from the test's
// page code: the shell's header and the page framework's operation bits both name the menu
// ids of a new group and a new task, so no file includes both.
#pragma once

#include <QString>

#include "ResultCode.h"

class CUIPublic;
class IHVKLog;
class IHVKTask;
class IUINodeMgr;

namespace logstest {

// The shared object behind the page services, as the main window sets them.
void UseSharedServices(CUIPublic* shared);

// The bound interfaces, one reference for the caller each.
IUINodeMgr* SharedNodeMgr(CUIPublic* shared);
IHVKTask* SharedTasks(CUIPublic* shared);
IHVKLog* SharedLog(CUIPublic* shared);

// Deploys the task to the computer as the Tasks page does.
RESULT64 SharedDeploy(CUIPublic* shared, const QString& hostId, const QString& taskId);

}  // namespace logstest
