// The pages' services as the console's shared object offers them.
#include "PageServices.h"
#include "UIPublic.h"

namespace {

// The shared object for the length of one call.
class CShell {
public:
    // GetInstance supplies the reference that the destructor gives back. Copying is deleted
    // because a copy would release the same reference a second time.
    CShell() : m_shell(CUIPublic::GetInstance()) {}
    ~CShell() { m_shell->Release(); }
    CShell(const CShell&) = delete;
    CShell& operator=(const CShell&) = delete;
    CUIPublic* operator->() const { return m_shell; }

private:
    CUIPublic* m_shell;
};

}  // namespace

// Binds each member that is still empty to a lambda that calls the console's shared object. A
// member filled earlier is kept, so a replacement has to be set before this call, and calling
// again changes nothing that is already bound. The members are written without a lock, so this
// must be done before another thread uses them.
void ConnectPageServicesToShell()
{
    PageServices& services = GetPageServices();
    // The lambda captures nothing and asks for the shared object anew at each call. The temporary
    // CShell lives to the end of the return expression, so its reference is released only after
    // the result is made.
    if (!services.getNodeMgr)
        services.getNodeMgr = [] { return CShell()->GetNodeMgr(); };
    if (!services.getTaskImp)
        services.getTaskImp = [] { return CShell()->GetTaskImp(); };
    if (!services.getGroupInfo)
        services.getGroupInfo = [](uint32_t groupId, _Group_Data* record) {
            return CShell()->GetGroupInfo(groupId, record);
        };
    if (!services.queryTaskInfo)
        services.queryTaskInfo = [](const QString& taskId, _tagHVK_TASK_BASE* record) {
            return CShell()->QueryTaskInfo(taskId, record);
        };
    if (!services.getTaskStatusOnPc)
        services.getTaskStatusOnPc = [](const QString& taskId, const QString& hostId, _tagHVK_TASK_STATUS* record) {
            return CShell()->GetTaskStatusOnPc(taskId, hostId, record);
        };
    if (!services.undeployTask)
        services.undeployTask = [](const NETHOSTID* taskId, const NETHOSTID* hosts, uint32_t count, bool removeImages) {
            return CShell()->UndeployTask(taskId, hosts, count, removeImages);
        };
    // The reference is held for as long as the modal box is open, since the temporary goes only
    // after ShowMsgBox returns.
    if (!services.showMsgBox)
        services.showMsgBox = [](int type, const QString& text, QWidget* parent, const QString& detail, int buttons,
                                 const QString& caption) {
            return CShell()->ShowMsgBox(type, text, parent, detail, buttons, caption);
        };
    if (!services.showError)
        services.showError = [](RESULT64 code, QWidget* parent) { CShell()->ShowError(code, parent); };
    if (!services.createTaskMenu)
        services.createTaskMenu = [](const QString& title) { return CShell()->CreateTaskMenu(title); };
    if (!services.createGroupMenu)
        services.createGroupMenu = [](const QString& excludedGroupId, const QString& title) {
            return CShell()->CreateGroupMenu(excludedGroupId, title);
        };
    if (!services.getLogImp)
        services.getLogImp = [] { return CShell()->GetLogImp(); };
    if (!services.getOsName)
        services.getOsName = [](int32_t osType) { return CShell()->GetOsName(osType); };
    if (!services.getProductName)
        services.getProductName = [] { return CShell()->GetProductName(); };
}
