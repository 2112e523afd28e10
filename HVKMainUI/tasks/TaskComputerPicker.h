// The computer picker as the task editor runs it (the wizard's "Deploy to Clients" and the
// Tasks page's "Deploy Task"): every group listed, the computers checked by group.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Group id (decimal text) → the ids of the computers checked under it, in the picker's order.
using HostsByGroup = QMap<QString, QStringList>;

struct TaskPickerRequest {
    QWidget* parent = nullptr;
    QString title;
    QString proceedText;   // empty: the picker's own
    HostsByGroup preset;   // shown checked at start
};

// Runs the picker modally; 4 with checked filled when the user confirmed, another result
// when not.
int RunTaskComputerPicker(const TaskPickerRequest& request, HostsByGroup* checked);

// The lists of all groups joined in the map's order (a computer checked under two groups
// is in it twice).
QStringList JoinCheckedHosts(const HostsByGroup& checked);
