// The columns of the remote-installation table.
#pragma once

enum PushInstallColumn {
    PI_COL_MACHINE = 0,
    PI_COL_STATE = 1,
    PI_COL_PACKAGE = 2,
    PI_COL_USER = 3,
    PI_COL_PASSWORD = 4,
    PI_COL_RESULT = 5,
    PI_COL_DETAILS = 6,
    PI_COL_BUTTONS = 7,
    PI_COLUMN_COUNT = 8,
};

// The Client state cell of a row whose client-information query failed holds the query's
// result code under this role (none otherwise).
constexpr int kQueryErrorRole = 0x0100 + 1;  // Qt::UserRole + 1
