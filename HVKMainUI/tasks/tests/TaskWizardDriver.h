// The task wizard filled as a user fills it, for the tests that make a file task through the
// real windows (the loopback task-editor test and the console scenario): the content and
// destination windows, the name, a weekly schedule in the scheme windows, the options window
// and the computer picker, each answered through the modal driver.
#pragma once

#include <QString>
#include <functional>

#include "interfaces/IHVKTask.h"
#include "nlohmann/json.hpp"

class CAddTaskWnd;
class COptionWnd;

namespace taskwizard {

struct NewFileTask {
    QString name;
    // The picker's group whose computers get the task (its row's text starts with it);
    // empty: the first group.
    QString group;
    // How many computers the wizard holds after the picker.
    int computers = 2;
    // Further settings in the options window, before its Save (compression "High" is set).
    std::function<void(COptionWnd*)> options;
};

// A file task of C:\Users with separate storage in D:\Images, the name, one weekly schedule,
// the options and the group's computers; the wizard stays open for the caller. Failures are
// the running test's.
void FillNewTask(CAddTaskWnd* wizard, const NewFileTask& task);

// The stored document as the console reads it through GetTaskDetail (null on a failure).
nlohmann::json TaskDetail(IHVKTask* task, const QString& taskId);

}  // namespace taskwizard
