/*
 * Builds a computer's files on disk, scripts the wizard clicks that turn them into a task, and
 * reads the result back. The fixture has to be written before the agent lists its disks, since the
 * steps wait for rows that come from it. The step lists do nothing by themselves: a Stepper polls
 * each condition and then runs its action inside the wizard's event loop. After OK, the task's
 * document comes through the task interface and its versions straight from the two SQLite files.
 * Nothing is kept here between calls.
 */
#include "SourceLoopback.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTreeWidget>
#include <QtTest/QTest>

#include "AddTaskWnd.h"
#include "DiskPrtnWidget.h"
#include "DiskQueryState.h"
#include "JBuilder.h"
#include "SystemFixture.h"
#include "TaskSourcePages.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFItemViews.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TextFiles.h"

namespace srctest {

namespace {

// Copies at most 39 UTF-16 units into a zeroed id, so a shorter text is followed by zeros and a
// longer one is cut without notice.
NETHOSTID Id(const QString& text)
{
    NETHOSTID id{};
    for (int i = 0; i < text.size() && i < 39; ++i) {
        id.id[i] = text.at(i).unicode();
    }
    return id;
}

// Visits the whole tree, parents before children, and gives the first row whose column 0 equals
// the text exactly, or nullptr.
QTreeWidgetItem* RowByText(QTreeWidget* tree, const QString& text)
{
    QTreeWidgetItemIterator it(tree);
    for (; *it; ++it) {
        if ((*it)->text(0) == text) {
            return *it;
        }
    }
    return nullptr;
}

// The rows' texts, for failure messages.
std::string Rows(QTreeWidget* tree)
{
    std::string out;
    QTreeWidgetItemIterator it(tree);
    for (; *it; ++it) {
        out += (*it)->text(0).toStdString() + " | ";
    }
    return out;
}

}  // namespace

// Compares the path kept in the row's data under Qt::UserRole + 2, not its text, so folders of the
// same name in different places stay apart. Only rows already in the tree are found: a folder's
// children appear after it has been expanded.
QTreeWidgetItem* RowByPath(QTreeWidget* tree, const QString& path)
{
    QTreeWidgetItemIterator it(tree);
    for (; *it; ++it) {
        if ((*it)->data(0, Qt::UserRole + 2).toString() == path) {
            return *it;
        }
    }
    return nullptr;
}

// Stops at the first file that fails and leaves the earlier ones in place. The standard fixture
// comes first, and the extra files go below its data mount point.
bool WriteComputerFixture(const std::string& root)
{
    if (!rdtest::WriteStandardFixture(root)) {
        return false;
    }
    const std::string data = rdtest::DataMountPoint(root);
    for (const char* file : {"Projects/Keep/plan.txt", "Projects/Skip/cache.bin", "Projects/readme.txt", "Other/x.txt"}) {
        if (!hvktest::WriteTextFile(data + "/" + file, "x")) {
            return false;
        }
    }
    return true;
}

// The lambdas copy the pointers and look the tree up anew at each call, because the picker may not
// exist yet when the list is made. Until it does, the condition is simply false.
std::vector<Stepper::Step> DataPartitionSteps(CAddTaskWnd* wizard, CTaskSourceArea* area, std::function<void()> shown)
{
    EXPECT_NE(area, nullptr);
    auto tree = [area] { return area && area->DiskPicker() ? area->DiskPicker()->Tree() : nullptr; };
    return {{"the fixture's partitions", [=] { return tree() && RowByText(tree(), QStringLiteral("Données(E:)")); },
             [=] {
                 EXPECT_NE(RowByText(tree(), QStringLiteral("Disk 0  Basic GPT")), nullptr) << Rows(tree());
                 EXPECT_NE(RowByText(tree(), QStringLiteral("Disk 1  Basic MBR Offline Read-Only")), nullptr);
                 if (shown) {
                     shown();
                 }
                 // Emitting the signal stands for a click on the row. The name is checked on the
                 // next line without waiting, so the selection has to set it within the emit.
                 emit tree()->itemClicked(RowByText(tree(), QStringLiteral("Données(E:)")), 0);
                 EXPECT_EQ(wizard->NameText(), QStringLiteral("Local Disk (E)"));
                 hvktest::UserClick(wizard->GetBtn(CQFPopWnd::BTN_OK));
             }}};
}

// Each folder is expanded only after its own row has appeared, as its children are listed later.
// The file page is opened once the disk query has left state 0.
std::vector<Stepper::Step> ProjectsFolderSteps(CAddTaskWnd* wizard, CTaskSourceArea* area)
{
    EXPECT_NE(area, nullptr);
    auto tree = [area] {
        return area && area->FileTree() ? qobject_cast<QTreeWidget*>(area->FileTree()->GetWidget()) : nullptr;
    };
    auto row = [=](const char* path) { return tree() ? RowByPath(tree(), QString::fromUtf8(path)) : nullptr; };
    return {{"the disk page", [=] { return area && area->DiskPicker() && DiskQueryState().load() != 0; },
             [=] { hvktest::UserClick(area->Header()->itemWidget(SOURCE_KIND_FILE)); }},
            {"the drive E:", [=] { return row("E:") != nullptr; }, [=] { tree()->expandItem(row("E:")); }},
            {"E:\\Projects", [=] { return row("E:\\Projects") != nullptr; },
             [=] { tree()->expandItem(row("E:\\Projects")); }},
            {"E:\\Projects\\Skip", [=] { return row("E:\\Projects\\Skip") != nullptr; },
             [=] {
                 // The parent is checked first and the child then taken out, which leaves
                 // E:\Projects partially checked. The task is named after the folder.
                 row("E:\\Projects")->setCheckState(0, Qt::Checked);
                 EXPECT_EQ(wizard->NameText(), QStringLiteral("Projects"));
                 row("E:\\Projects\\Skip")->setCheckState(0, Qt::Unchecked);
                 EXPECT_EQ(row("E:\\Projects")->checkState(0), Qt::PartiallyChecked);
                 hvktest::UserClick(wizard->GetBtn(CQFPopWnd::BTN_OK));
             }}};
}

// What the two check marks become: one including entry with subfolders for Projects, then one
// excluding entry for Skip. The order counts, as arrays are compared element by element.
JsonValue ProjectsFolderFilter()
{
    return JsonValue::parse(R"([
        {"exclude": false, "includesubdir": true, "isfiletyp": false, "rootpath": "E:\\Projects", "filter": ""},
        {"exclude": true, "includesubdir": false, "isfiletyp": false, "rootpath": "E:\\Projects\\Skip", "filter": ""}])");
}

// Asks twice: the call without a buffer gives the size in bytes, the second fills the buffer. The
// two extra zero bytes leave a UTF-16 terminator behind the text.
JsonValue TaskDetail(IHVKTask* task, const QString& taskId)
{
    uint32_t bytes = 0;
    task->GetTaskDetail(Id(taskId), nullptr, &bytes);
    std::vector<uint8_t> buffer(bytes + 2, 0);
    if (bytes == 0 || task->GetTaskDetail(Id(taskId), buffer.data(), &bytes) != 0) {
        return JsonValue();
    }
    CJBuilder doc(reinterpret_cast<const char16_t*>(buffer.data()), bytes);
    return doc.Value();
}

// Opens read-only, so that looking never changes a database another process is using, and waits up
// to 2 s for a lock. A failed open, a missing table and a missing row all end as -1. Finalize
// accepts a null statement, and the handle is closed even after a failed open.
int64_t TaskVersion(const std::string& database, const std::string& taskId)
{
    sqlite3* db = nullptr;
    int64_t version = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "select version from task where task_id = ?", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, taskId.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) {
                version = sqlite3_column_int64(st, 0);
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return version;
}

// The service is checked at once, the agent within 30 s, since it receives the task later. The
// service's version is read once, so the task must not be changed while this waits.
void ExpectOneComputerTaskDeployed(IHVKTask* task, const QString& taskId, const JsonValue& detail,
                                   const std::string& serviceDatabase, const std::string& agentDatabase)
{
    EXPECT_EQ(TaskDetail(task, taskId)["source"], detail["source"]);
    _tagHVK_TASK_BASE info{};
    EXPECT_EQ(task->GetTaskInfo(Id(taskId), &info), 0u);
    EXPECT_NE(info.u32Type & TASKTYPE_SINGLE_MACHINE, 0u);
    const std::string id = taskId.toStdString();
    const int64_t version = TaskVersion(serviceDatabase, id);
    // Needed before the comparison below: two databases without the task would both give -1 and
    // count as equal.
    EXPECT_GT(version, 0);
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return TaskVersion(agentDatabase, id) == version; }, 30000))
        << "the agent holds version " << TaskVersion(agentDatabase, id) << " of " << version;
}

}  // namespace srctest
