// A row of the log list. Rows with equal cells in the sorted column keep the order of
// their log ids in the direction of the sort, and the time columns sort by the stored
// time, so that the rows stand in the order the log service pages them in.
#pragma once

#include <QTreeWidgetItem>

#include <cstdint>

#include "IHVKLog.h"

class CLogRowItem : public QTreeWidgetItem {
public:
    // The entry's log id in column 0 under this role; its start and end times under the next.
    static constexpr int kIdRole = Qt::UserRole;
    static constexpr int kTimeRole = Qt::UserRole + 1;

    CLogRowItem() = default;
    bool operator<(const QTreeWidgetItem& other) const override;
};
