// What the loopback tests of one-computer tasks share (the sources' own and the console
// scenario's): the computer's descriptions for the agent's disk lister with folders to
// choose from, the wizard steps that choose a partition and a folder, and the views of a
// task as the service and the agent hold it.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Json.h"
#include "SourceTestSupport.h"

class CAddTaskWnd;
class CTaskSourceArea;
class IHVKTask;
class QTreeWidget;
class QTreeWidgetItem;

namespace srctest {

// The lister's standard fixture below root, whose data partition (E:) holds
// Projects\Keep, Projects\Skip, Projects\readme.txt and Other. False when a file could not
// be written. The agent reads it when its HVK_REMOTEDISK_ROOT names root.
bool WriteComputerFixture(const std::string& root);

// The file tree's row of a path (nullptr when it is not shown).
QTreeWidgetItem* RowByPath(QTreeWidget* tree, const QString& path);

// The disk page's steps: once the fixture's partitions show, shown() runs (with the page as
// it paints), then the NTFS partition on E: is chosen and the wizard's OK pressed.
std::vector<Stepper::Step> DataPartitionSteps(CAddTaskWnd* wizard, CTaskSourceArea* area,
                                              std::function<void()> shown = {});
// The file page's steps: E:\Projects checked with E:\Projects\Skip unchecked, then OK.
std::vector<Stepper::Step> ProjectsFolderSteps(CAddTaskWnd* wizard, CTaskSourceArea* area);
// The "fbfilter" of the task ProjectsFolderSteps makes.
JsonValue ProjectsFolderFilter();

// The task's stored document through the task interface (null when there is none).
JsonValue TaskDetail(IHVKTask* task, const QString& taskId);
// The version a database ("HVK.DB" or an agent's "LOCAL.DB") holds of a task; -1 for none.
int64_t TaskVersion(const std::string& database, const std::string& taskId);
// The service keeps the task as one computer's with the source of detail, and the agent's
// "LOCAL.DB" comes to hold it at the version of the service's "HVK.DB".
void ExpectOneComputerTaskDeployed(IHVKTask* task, const QString& taskId, const JsonValue& detail,
                                   const std::string& serviceDatabase, const std::string& agentDatabase);

}  // namespace srctest
