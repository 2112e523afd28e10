// One-computer tasks against real processes on loopback: hvk-service and an agent whose
// disk lister reads a fixture (disks, partitions, mount table) and whose data partition is
// a temporary folder tree. The test console runs the task wizard for that computer twice:
// a partition chosen on the disk page, and a folder checked with one of its subfolders
// unchecked on the file page. The service keeps both as one-computer tasks, and the agent
// holds them at the service's version.
#include <gtest/gtest.h>

#include <fstream>

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "AddTaskWnd.h"
#include "DiskPrtnWidget.h"
#include "DiskQueryState.h"
#include "KstString.h"
#include "MsgBox.h"
#include "SourceLoopback.h"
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

// A folder of count empty files.
bool WriteEmptyFiles(const std::string& folder, int count)
{
    if (!hvktest::WriteTextFile(folder + "/file0", "")) {
        return false;
    }
    for (int i = 1; i < count; ++i) {
        std::ofstream file(folder + "/file" + std::to_string(i));
        if (!file) {
            return false;
        }
    }
    return true;
}

// The row's children are in (the tree's load state of a row: 2 loaded).
bool Loaded(QTreeWidgetItem* row) { return row && row->data(0, Qt::UserRole + 3).toInt() == 2; }

class TaskSourcesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(srctest::WriteComputerFixture(fixture.Path()));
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
        srctest::ExpectOneComputerTaskDeployed(task, taskId, detail, system->ServiceDatabase(),
                                               hvktest::ProductFolder(system->AgentDataFolder(0)) + "/LOCAL.DB");
        task->Release();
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
        return srctest::DataPartitionSteps(wizard, area);
    });
    ASSERT_FALSE(diskTask.isEmpty());
    IHVKTask* task = session->Shared()->GetTaskImp();
    const JsonValue disk = srctest::TaskDetail(task, diskTask);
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
        return srctest::ProjectsFolderSteps(wizard, area);
    });
    ASSERT_FALSE(fileTask.isEmpty());
    task = session->Shared()->GetTaskImp();
    const JsonValue file = srctest::TaskDetail(task, fileTask);
    task->Release();
    EXPECT_EQ(file["source"]["fbfilter"], srctest::ProjectsFolderFilter()) << file;
    EXPECT_EQ(file["source"]["backuptype"], 2);
    EXPECT_EQ(file["source"]["backupsinglemachine"], 1);
    EXPECT_FALSE(file["source"].contains("volumes"));
    ExpectDeployed(fileTask, file);
}

TEST_F(TaskSourcesEndToEnd, AFolderOverTheListingLimitSaysThatItsListIsCut)
{
    // The computer's E: holds a folder of 5001 files and one of 5000: the first shows its
    // first 5000 and a message that the list stops there, the second is whole and says
    // nothing (a box with no script waiting would fail the test).
    const std::string data = rdtest::DataMountPoint(fixture.Path());
    ASSERT_TRUE(WriteEmptyFiles(data + "/Big5001", 5001));
    ASSERT_TRUE(WriteEmptyFiles(data + "/Big5000", 5000));
    QStringList boxes;
    std::unique_ptr<srctest::Stepper> stepper;
    hvktest::OnNextModal(
        [&](CQFPopWnd* popup) {
            auto* wizard = static_cast<CAddTaskWnd*>(popup);
            auto* area = static_cast<CTaskSourceArea*>(wizard->SourceArea());
            auto tree = [area] { return qobject_cast<QTreeWidget*>(area->FileTree()->GetWidget()); };
            auto row = [=](const char* path) {
                return area->FileTree() ? srctest::RowByPath(tree(), QString::fromUtf8(path)) : nullptr;
            };
            auto expand = [=](const char* path) { tree()->expandItem(row(path)); };
            stepper = std::make_unique<srctest::Stepper>(
                wizard,
                std::vector<srctest::Stepper::Step>{
                    {"the disk page", [=] { return area->DiskPicker() && DiskQueryState().load() != 0; },
                     [=] { hvktest::UserClick(area->Header()->itemWidget(SOURCE_KIND_FILE)); }},
                    {"the drive E:", [=] { return row("E:") != nullptr; }, [=] { expand("E:"); }},
                    {"E:\\Big5001", [=] { return row("E:\\Big5001") != nullptr; },
                     [&, expand] {
                         hvktest::OnNextModal([&](CQFPopWnd* box) {
                             boxes << static_cast<CMsgBox*>(box)->TextLabel()->text();
                             hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
                         });
                         expand("E:\\Big5001");
                     }},
                    {"the message over E:\\Big5001",
                     [&, row] { return !boxes.isEmpty() && Loaded(row("E:\\Big5001")); },
                     [=] {
                         EXPECT_EQ(row("E:\\Big5001")->childCount(), 5000);
                         expand("E:\\Big5000");
                     }},
                    {"E:\\Big5000", [=] { return Loaded(row("E:\\Big5000")); },
                     [=] {
                         EXPECT_EQ(row("E:\\Big5000")->childCount(), 5000);
                         // The tree answers in order: once this folder is in, whatever
                         // E:\Big5000's listing had to say has been said.
                         expand("E:\\Projects");
                     }},
                    {"E:\\Projects", [=] { return Loaded(row("E:\\Projects")); },
                     [=] { hvktest::UserClick(wizard->GetBtn(CQFPopWnd::BTN_CANCEL)); }}});
        },
        180000);
    RunTaskWizard(QString(), nullptr, hostId, QStringLiteral("SRCPC11"), 0);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("more than 5,000 folders or more than 5,000 files"))) << boxes[0].toStdString();
}

}  // namespace
