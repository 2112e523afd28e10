/*
 * Runs the computer picker modally and flattens the hosts it returns into one list.
 */
#include "TaskComputerPicker.h"

#include "EnumGroupMachine.h"

int RunTaskComputerPicker(const TaskPickerRequest& request, HostsByGroup* checked)
{
    CEnumGroupMachine picker(request.parent);
    picker.SetWindowTitle(request.title);
    if (!request.proceedText.isEmpty())
        picker.ResetBtnText(CQFPopWnd::BTN_OK, request.proceedText);
    picker.SetPreset(request.preset);
    const int result = picker.Run();
    // The caller's map is replaced only on OK; after any other result it keeps what it held.
    if (result == CQFPopWnd::BTN_OK && checked)
        *checked = picker.GetCheckedHostsByGroup();
    return result;
}

QStringList JoinCheckedHosts(const HostsByGroup& checked)
{
    QStringList hosts;
    for (auto it = checked.constBegin(); it != checked.constEnd(); ++it)
        hosts << it.value();
    return hosts;
}
