#include "TaskComputerPicker.h"

#include "facelib/QFPopWnd.h"

int RunTaskComputerPicker(const TaskPickerRequest&, HostsByGroup*)
{
    // The picker by group is not part of this build yet: nothing is chosen.
    return CQFPopWnd::BTN_CANCEL;
}

QStringList JoinCheckedHosts(const HostsByGroup& checked)
{
    QStringList hosts;
    for (auto it = checked.constBegin(); it != checked.constEnd(); ++it)
        hosts << it.value();
    return hosts;
}
