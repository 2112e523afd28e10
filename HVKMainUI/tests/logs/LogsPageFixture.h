// The Logs page as the console shows it, for the tests: the page container with the Logs
// factory filled, a scripted log service behind the page services, and the boxes and errors
// the page asks for, recorded.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "ScriptedLog.h"
#include "facelib/QFSyncObj.h"

class CLogDetail;
class CLogs;
class CRightContent;

namespace logstest {

struct BoxCall {
    int type;
    QString text;
    QString detail;
    int buttons;
    QString caption;
};

// FILETIME of 2024-05-01 10:00 UTC plus minutes.
uint64_t At(int minutes);

// The five entries most tests list: ids 1 to 5, started a minute apart from id 1 on.
//   1 Add computer, console           4 Zaruvo task "T2", computer PC2, warning, incremental
//   2 Create task "T1", server        5 Delete group, console
//   3 Deploy task "T1", computer PC1, failed
std::vector<_tagHVK_LOG_ITEM> FiveEntries();

class LogsPageTest : public ::testing::Test {
protected:
    ScriptedLog log;
    bool logBound = true;
    std::vector<BoxCall> boxes;
    int boxAnswer = 4;  // what every box answers (4: the delete question's yes)
    std::vector<RESULT64> errors;
    CQFSyncObj wait;
    CRightContent* content = nullptr;

    void SetUp() override;
    void TearDown() override;

    // Switches the container to the Logs page ("Logs"), shown in a window of its own.
    void ShowLogs();
    CLogs* Page() const;
    CLogDetail* List() const;
    // GetFirstLogs calls so far (one per fetch of the whole log).
    int Fetches() const;
    // The cell texts of a column, top to bottom; the log ids of the rows likewise.
    QStringList Column(int column) const;
    std::vector<uint64_t> RowIds() const;
    // Gives the list the keyboard focus and selects the rows of the ids (only those).
    void SelectFocused(const std::vector<uint64_t>& ids);
};

}  // namespace logstest
