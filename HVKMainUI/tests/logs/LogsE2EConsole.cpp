/*
 * Connects the page services to the console's shared object and passes a few direct calls on to
 * it. The lambdas hold the raw pointer, so the shared object must outlive them, or the services
 * must be reset before it goes.
 */
#include "LogsE2EConsole.h"

#include "PageServices.h"
#include "UIPublic.h"

namespace logstest {

void UseSharedServices(CUIPublic* shared)
{
    PageServices& services = GetPageServices();
    services.getNodeMgr = [shared] { return shared->GetNodeMgr(); };
    services.getLogImp = [shared] { return shared->GetLogImp(); };
    services.getOsName = [shared](int32_t osType) { return shared->GetOsName(osType); };
    services.getProductName = [shared] { return shared->GetProductName(); };
    services.showMsgBox = [shared](int type, const QString& text, QWidget* parent, const QString& detail,
                                   int buttons, const QString& caption) {
        return shared->ShowMsgBox(type, text, parent, detail, buttons, caption);
    };
    services.showError = [shared](RESULT64 code, QWidget* parent) { shared->ShowError(code, parent); };
}

IUINodeMgr* SharedNodeMgr(CUIPublic* shared) { return shared->GetNodeMgr(); }

IHVKTask* SharedTasks(CUIPublic* shared) { return shared->GetTaskImp(); }

IHVKLog* SharedLog(CUIPublic* shared) { return shared->GetLogImp(); }

RESULT64 SharedDeploy(CUIPublic* shared, const QString& hostId, const QString& taskId)
{
    // The inner braces make a list of one computer, since DeployTask takes a list of ids.
    return shared->DeployTask({hostId}, taskId);
}

}  // namespace logstest
