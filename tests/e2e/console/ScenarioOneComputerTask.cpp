// Step six: tasks of one computer (agent 1, whose disk lister reads a fixture root), made in
// the task wizard that the Groups page's "New Single Task" opens for it: a partition chosen on
// the disk page, and a folder of its file tree with one subfolder unchecked on the file page.
// The service keeps both as that computer's tasks, and the agent holds them at the service's
// version.
#include "ConsoleScenario.h"

#include <sqlite3.h>
#include <QTreeWidgetItem>
#include <memory>
#include <string>
#include "AddTaskWnd.h"
#include "Groups.h"
#include "ListDetail.h"
#include "OpBtnId.h"
#include "RightTitle.h"
#include "SourceLoopback.h"
#include "TaskSourcePages.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFPopWnd.h"
#include "hvktest/AgentSetup.h"
#include "hvktest/DatabaseCount.h"
#include "hvktest/GuiTest.h"

namespace scenario {

namespace {

// The task ids "HVK.DB" (opened read-only) holds in rows after the row id given.
QStringList TaskIdsAfter(const std::string& database, int64_t rowId)
{
    QStringList ids;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "select task_id from task where id > ? order by id", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, rowId);
            while (sqlite3_step(st) == SQLITE_ROW) {
                ids << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return ids;
}

}  // namespace

void ConsoleScenario::MakeOneComputerTask()
{
    const std::string database = system->ServiceDatabase();
    const std::string agentDatabase = hvktest::ProductFolder(system->AgentDataFolder(0)) + "/LOCAL.DB";
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());

    // Agent 1's row chosen on the Groups page and its "New Single Task" pressed; the wizard
    // goes through the steps made for it. The new task's id, empty when none was made.
    using Steps = std::function<std::vector<srctest::Stepper::Step>(CAddTaskWnd*, CTaskSourceArea*)>;
    auto newTask = [&](const Steps& steps) -> QString {
        CGroups* page = GroupsPage();
        EXPECT_NE(page, nullptr);
        if (page == nullptr ||
            !hvktest::ProcessUntil([&] { return page->CurrentList() && PageRowOf(page->CurrentList(), "E2EPC11").isValid(); },
                                   60000)) {
            ADD_FAILURE() << "no row of E2EPC11";
            return QString();
        }
        EXPECT_TRUE(UserPickRow(page->CurrentList(), PageRowOf(page->CurrentList(), "E2EPC11")));
        CQFToolButton* button = page->GetTitleBar()->GetToolBtn(OPBTN_NEW_SINGLE_TASK);
        EXPECT_TRUE(button && hvktest::ProcessUntil([&] { return button->isVisible() && button->isEnabled(); }, 60000))
            << "New Single Task is not offered for a ready computer";
        if (button == nullptr || !button->isVisible() || !button->isEnabled()) {
            return QString();
        }
        const int64_t lastRow = hvktest::DatabaseCount(database, "select coalesce(max(id), 0) from task");
        std::unique_ptr<srctest::Stepper> stepper;
        CAddTaskWnd* opened = nullptr;
        hvktest::OnNextModal(
            [&](CQFPopWnd* popup) {
                opened = static_cast<CAddTaskWnd*>(popup);
                stepper = std::make_unique<srctest::Stepper>(
                    opened, steps(opened, static_cast<CTaskSourceArea*>(opened->SourceArea())));
            },
            kLongWait);
        hvktest::UserClick(button);
        EXPECT_NE(opened, nullptr) << "no wizard opened";
        const QStringList made = TaskIdsAfter(database, lastRow);
        EXPECT_EQ(made.size(), 1) << made.join(", ").toStdString();
        return made.size() == 1 ? made.first() : QString();
    };
    // What the service answers for the task, and what agent 1 holds of it.
    auto stored = [&](const QString& taskId) {
        IHVKTask* task = shared->GetTaskImp();
        EXPECT_NE(task, nullptr);
        if (task == nullptr) {
            return JsonValue();
        }
        JsonValue detail = srctest::TaskDetail(task, taskId);
        srctest::ExpectOneComputerTaskDeployed(task, taskId, detail, database, agentDatabase);
        task->Release();
        return detail;
    };

    // The disk page, as it shows the fixture's disks: a partition chosen.
    const QString diskTask = newTask([](CAddTaskWnd* wizard, CTaskSourceArea* area) {
        return srctest::DataPartitionSteps(wizard, area, [wizard] {
            // The wizard's title bar, its ground and the picture of the first disk's row (an
            // icon of the theme: some of it clearly darker than the white ground).
            ExpectProbes(wizard, QStringLiteral("console_scenario_one_computer_task"),
                         {{{300, 20}, QColor("#4baeb2")}, {{430, 540}, QColor("#ffffff")}});
            const QImage image = hvktest::Grab(wizard);
            bool drawn = false;
            for (int y = 177; y <= 197 && !drawn; ++y) {
                for (int x = 92; x <= 112 && !drawn; ++x) {
                    drawn = image.pixelColor(x, y).lightness() < 200;
                }
            }
            EXPECT_TRUE(drawn) << "the disk picture beside the first disk's row";
        });
    });
    ASSERT_FALSE(diskTask.isEmpty());
    const JsonValue disk = stored(diskTask);
    ASSERT_TRUE(disk["source"]["volumes"].is_array()) << disk;
    ASSERT_EQ(disk["source"]["volumes"].size(), 1u) << disk;
    // E: of the fixture's MBR disk, chosen by itself (no system backup).
    const JsonValue& volume = disk["source"]["volumes"][0];
    EXPECT_EQ(volume["disksignature"], 0xa1b2c3d4u) << volume;
    EXPECT_EQ(volume["diskisgpt"], false);
    EXPECT_EQ(volume["systembackup"], false);
    EXPECT_EQ(disk["source"]["backupsinglemachine"], 1);
    EXPECT_EQ(disk["source"]["backuptype"], 1);

    // The file page: a folder of the data partition, one of its subfolders left out.
    const QString fileTask = newTask(&srctest::ProjectsFolderSteps);
    ASSERT_FALSE(fileTask.isEmpty());
    const JsonValue file = stored(fileTask);
    EXPECT_EQ(file["source"]["fbfilter"], srctest::ProjectsFolderFilter()) << file;
    EXPECT_EQ(file["source"]["backupsinglemachine"], 1);
    EXPECT_EQ(file["source"]["backuptype"], 2);
    EXPECT_FALSE(file["source"].contains("volumes")) << file;
}

}  // namespace scenario
