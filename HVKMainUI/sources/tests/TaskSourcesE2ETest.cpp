// One-computer tasks against real processes on loopback: hvk-service and an agent whose
// disk lister reads a fixture (disks, partitions, mount table) and whose data partition is
// a temporary folder tree. The test console runs the task wizard for that computer twice:
// a partition chosen on the disk page, and a folder checked with one of its subfolders
// unchecked on the file page. The service keeps both as one-computer tasks, and the agent
// holds them at the service's version.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "AddTaskWnd.h"
#include "DiskPrtnWidget.h"
#include "DiskQueryState.h"
#include "KstString.h"
#include "SourceTestSupport.h"
#include "SystemFixture.h"
#include "TaskSourcePages.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFItemViews.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/Environment.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace {

constexpr uint16_t kFirstPort = 53900;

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

NETHOSTID Id(const QString& text)
{
    NETHOSTID id{};
    for (int i = 0; i < text.size() && i < 39; ++i) {
        id.id[i] = text.at(i).unicode();
    }
    return id;
}

// The stored document of a task, in the two steps of the task interface.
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

class TaskSourcesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rdtest::WriteStandardFixture(fixture.Path()));
        // The agent's data partition (E:) holds the folders to choose from.
        const std::string data = rdtest::DataMountPoint(fixture.Path());
        for (const char* file : {"Projects/Keep/plan.txt", "Projects/Skip/cache.bin", "Projects/readme.txt",
                                 "Other/x.txt"}) {
            ASSERT_TRUE(hvktest::WriteTextFile(data + "/" + file, "x"));
        }
        lister = std::make_unique<hvktest::EnvironmentScope>("HVK_REMOTEDISK_ROOT", fixture.Path());
        hvktest::ConsoleSystemOptions options;
        options.tag = "hvk-sources";
        options.serviceAddress = "127.0.19.1";
        options.consoleAddress = "127.0.19.2";
        options.firstPort = kFirstPort;
        options.agents = {{"SRCPC11", "127.0.19.11", true, "SOURCES", true}};
        system = std::make_unique<hvktest::ConsoleSystem>(options);
        std::string why;
        ASSERT_TRUE(system->Start(why)) << why;
        session = std::make_unique<hvktest::ConsoleSession>(*system);
        ASSERT_TRUE(session->Open(why)) << why;
        ASSERT_EQ(system->AgentIds().size(), 1u);
        hostId = QString::fromStdU16String(system->AgentIds()[0]);
        InstallTaskSources();
        // The computer answers for its disks through the service.
        IUIRemoteDiskMgr* remote = session->Shared()->GetRemoteDiskMgr();
        ASSERT_NE(remote, nullptr);
        IJBuilder request;
        JsonSetString(request[u"HostId"], system->AgentIds()[0]);
        IJBuilder* reply = nullptr;
        const RESULT64 count = remote->GetDiskCount(&request, &reply);
        EXPECT_EQ(count, 0u) << system->ServiceLog() << system->AgentLog(0);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->Value().value("DisksNum", 0), 2) << reply->Value();
        reply->Release();
        remote->Release();
    }
    void TearDown() override
    {
        SetTaskSourceAreaFactory(nullptr);
        session.reset();
        system.reset();
        lister.reset();
    }
    // Runs the wizard for the agent's computer through the steps made for it; gives the new
    // task's id.
    QString RunWizard(std::function<std::vector<srctest::Stepper::Step>(CAddTaskWnd*, CTaskSourceArea*)> steps)
    {
        std::unique_ptr<srctest::Stepper> stepper;
        hvktest::OnNextModal(
            [&](CQFPopWnd* popup) {
                auto* wizard = static_cast<CAddTaskWnd*>(popup);
                stepper = std::make_unique<srctest::Stepper>(
                    wizard, steps(wizard, static_cast<CTaskSourceArea*>(wizard->SourceArea())));
            },
            180000);
        QString taskId;
        const int result = RunTaskWizard(QString(), nullptr, hostId, QStringLiteral("SRCPC11"), 0, &taskId);
        EXPECT_EQ(result, CQFPopWnd::BTN_OK);
        return taskId;
    }
    // What the service and the agent hold of the task.
    void ExpectDeployed(const QString& taskId, const JsonValue& detail)
    {
        IHVKTask* task = session->Shared()->GetTaskImp();
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(TaskDetail(task, taskId)["source"], detail["source"]);
        _tagHVK_TASK_BASE info{};
        EXPECT_EQ(task->GetTaskInfo(Id(taskId), &info), 0u);
        EXPECT_NE(info.u32Type & TASKTYPE_SINGLE_MACHINE, 0u);
        task->Release();
        const std::string id = taskId.toStdString();
        const int64_t version = TaskVersion(system->ServiceDatabase(), id);
        EXPECT_GT(version, 0);
        const std::string agentDb = hvktest::ProductFolder(system->AgentDataFolder(0)) + "/LOCAL.DB";
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return TaskVersion(agentDb, id) == version; }, 30000))
            << "the agent holds version " << TaskVersion(agentDb, id) << " of " << version;
    }

    hvktest::TempFolder fixture{"hvk-sources-fixture-"};
    std::unique_ptr<hvktest::EnvironmentScope> lister;
    std::unique_ptr<hvktest::ConsoleSystem> system;
    std::unique_ptr<hvktest::ConsoleSession> session;
    QString hostId;
};

TEST_F(TaskSourcesEndToEnd, APartitionAndAFolderOfTheComputerBecomeItsTasks)
{
    // The disk page: the fixture's disks; the NTFS partition on E: is chosen.
    const QString diskTask = RunWizard([](CAddTaskWnd* wizard, CTaskSourceArea* area) {
        EXPECT_NE(area, nullptr);
        auto tree = [area] { return area && area->DiskPicker() ? area->DiskPicker()->Tree() : nullptr; };
        return std::vector<srctest::Stepper::Step>{
            {"the fixture's partitions",
             [=] { return tree() && RowByText(tree(), QStringLiteral("Données(E:)")); },
             [=] {
                 EXPECT_NE(RowByText(tree(), QStringLiteral("Disk 0  Basic GPT")), nullptr) << Rows(tree());
                 EXPECT_NE(RowByText(tree(), QStringLiteral("Disk 1  Basic MBR Offline Read-Only")), nullptr);
                 emit tree()->itemClicked(RowByText(tree(), QStringLiteral("Données(E:)")), 0);
                 EXPECT_EQ(wizard->NameText(), QStringLiteral("Local Disk (E)"));
                 QTest::mouseClick(wizard->GetBtn(CQFPopWnd::BTN_OK), Qt::LeftButton);
             }}};
    });
    ASSERT_FALSE(diskTask.isEmpty());
    IHVKTask* task = session->Shared()->GetTaskImp();
    const JsonValue disk = TaskDetail(task, diskTask);
    task->Release();
    ASSERT_TRUE(disk["source"]["volumes"].is_array()) << disk;
    ASSERT_EQ(disk["source"]["volumes"].size(), 1u);
    const JsonValue& volume = disk["source"]["volumes"][0];
    EXPECT_EQ(volume["diskisgpt"], false);
    EXPECT_EQ(volume["systembackup"], false);
    EXPECT_EQ(disk["source"]["backupsinglemachine"], 1);
    EXPECT_EQ(disk["source"]["backuptype"], 1);
    ExpectDeployed(diskTask, disk);

    // The file page: E:\Projects checked, E:\Projects\Skip unchecked.
    const QString fileTask = RunWizard([](CAddTaskWnd* wizard, CTaskSourceArea* area) {
        EXPECT_NE(area, nullptr);
        auto tree = [area] {
            return area && area->FileTree() ? qobject_cast<QTreeWidget*>(area->FileTree()->GetWidget()) : nullptr;
        };
        auto row = [=](const char* path) { return tree() ? RowByPath(tree(), QString::fromUtf8(path)) : nullptr; };
        return std::vector<srctest::Stepper::Step>{
            {"the disk page", [=] { return area && area->DiskPicker() && DiskQueryState().load() != 0; },
             [=] { QTest::mouseClick(area->Header()->itemWidget(SOURCE_KIND_FILE), Qt::LeftButton); }},
            {"the drive E:", [=] { return row("E:") != nullptr; }, [=] { tree()->expandItem(row("E:")); }},
            {"E:\\Projects", [=] { return row("E:\\Projects") != nullptr; },
             [=] { tree()->expandItem(row("E:\\Projects")); }},
            {"E:\\Projects\\Skip", [=] { return row("E:\\Projects\\Skip") != nullptr; },
             [=] {
                 row("E:\\Projects")->setCheckState(0, Qt::Checked);
                 EXPECT_EQ(wizard->NameText(), QStringLiteral("Projects"));
                 row("E:\\Projects\\Skip")->setCheckState(0, Qt::Unchecked);
                 EXPECT_EQ(row("E:\\Projects")->checkState(0), Qt::PartiallyChecked);
                 QTest::mouseClick(wizard->GetBtn(CQFPopWnd::BTN_OK), Qt::LeftButton);
             }}};
    });
    ASSERT_FALSE(fileTask.isEmpty());
    task = session->Shared()->GetTaskImp();
    const JsonValue file = TaskDetail(task, fileTask);
    task->Release();
    const JsonValue expected = JsonValue::parse(R"([
        {"exclude": false, "includesubdir": true, "isfiletyp": false, "rootpath": "E:\\Projects", "filter": ""},
        {"exclude": true, "includesubdir": false, "isfiletyp": false, "rootpath": "E:\\Projects\\Skip", "filter": ""}])");
    EXPECT_EQ(file["source"]["fbfilter"], expected) << file;
    EXPECT_EQ(file["source"]["backuptype"], 2);
    EXPECT_EQ(file["source"]["backupsinglemachine"], 1);
    EXPECT_FALSE(file["source"].contains("volumes"));
    ExpectDeployed(fileTask, file);
}

}  // namespace
