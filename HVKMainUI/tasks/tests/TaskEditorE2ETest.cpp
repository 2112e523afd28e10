// The task editor against real processes on loopback: hvk-service and two hvk-agent, this
// process the console with the real chain of plug-ins, logged in, the agents joined the real
// way. The wizard (through the navigation's NEW TASK hook) makes a file task of C:\Users with
// separate storage, a weekly schedule and options set in their real windows, deployed to
// both agents through the picker; the service and both agents then hold it, the Tasks page
// lists it with both computers, an edit reaches the agents as a new version and a delete
// without images undeploys and removes it. The last-used scheme lies in the service's data.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <filesystem>

#include "AddTaskWnd.h"
#include "MsgBox.h"
#include "NavigationHooks.h"
#include "OpBtnId.h"
#include "PageServices.h"
#include "RightContent.h"
#include "TaskComputerList.h"
#include "TaskWizardDriver.h"
#include "Tasks.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFSyncObj.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/GuiTest.h"
#include "hvktest/Waiting.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "interfaces/IScheduleCalc.h"
#include "nlohmann/json.hpp"

namespace {

void Click(CQFPopWnd* window, int button) { hvktest::UserClick(window->GetBtn(button)); }

// One statement's first row as texts (empty when there is none).
std::vector<std::string> QueryRow(const std::string& database, const std::string& sql, const std::string& bound)
{
    std::vector<std::string> row;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return row;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, bound.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* text = sqlite3_column_text(st, i);
                row.push_back(text ? reinterpret_cast<const char*>(text) : "");
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return row;
}

std::string One(const std::string& database, const std::string& sql, const std::string& bound)
{
    const std::vector<std::string> row = QueryRow(database, sql, bound);
    return row.empty() ? std::string() : row[0];
}

// The next run of a schedule document as ScheduleCalc gives it ("kind y-m-d h:m", or empty).
std::string NextRun(const nlohmann::json& scheme)
{
    auto calc = reinterpret_cast<GetTaskNextRunInfoProc>(LoadProc("ScheduleCalc.dll", "GetTaskNextRunInfo"));
    if (!calc)
        return std::string();
    const std::u16string text = QString::fromStdString(scheme.dump()).toStdU16String();
    int32_t kind = -1;
    int32_t event = 0;
    HVK_SYSTEMTIME time{};
    if (calc(text.c_str(), static_cast<uint32_t>(text.size() * 2 + 2), &kind, &time, &event) != 0)
        return std::string();
    return std::to_string(kind) + " " + std::to_string(time.wYear) + "-" + std::to_string(time.wMonth) + "-" +
           std::to_string(time.wDay) + " " + std::to_string(time.wHour) + ":" + std::to_string(time.wMinute);
}

}  // namespace

TEST(TaskEditorEndToEnd, WizardPageEditAndDeleteAgainstTheService)
{
    hvktest::ConsoleSystemOptions options;
    options.tag = "task-editor-e2e";
    options.serviceAddress = "127.0.18.1";
    options.consoleAddress = "127.0.18.2";
    options.agents = {{"TASKPC11", "127.0.18.11", true}, {"TASKPC12", "127.0.18.12", true}};
    options.firstPort = 53800;
    hvktest::ConsoleSystem system(options);
    std::string why;
    ASSERT_TRUE(system.Start(why)) << why;
    hvktest::ConsoleSession session(system);
    ASSERT_TRUE(session.Open(why)) << why;
    ASSERT_EQ(system.AgentIds().size(), 2u);
    const std::string hvkDb = system.ServiceDatabase();
    const std::string root = std::filesystem::path(hvkDb).parent_path().parent_path().parent_path().parent_path();
    auto localDb = [&](int agent) { return root + "/agent" + std::to_string(agent) + "/Orvane/HVK/LOCAL.DB"; };

    GetPageServices() = PageServices();
    ConnectPageServicesToShell();
    InstallTaskEditor();

    // NEW TASK of the navigation.
    QString taskId;
    hvktest::OnNextModal([](CQFPopWnd* popup) {
        auto* w = static_cast<CAddTaskWnd*>(popup);
        taskwizard::NewFileTask script;
        script.name = QStringLiteral("Loopback users");
        taskwizard::FillNewTask(w, script);
        Click(w, CQFPopWnd::BTN_OK);
    }, 60000);
    ASSERT_EQ(GetNavigationHooks().runNewTaskWizard(nullptr, &taskId), CQFPopWnd::BTN_OK) << system.ServiceLog();
    ASSERT_FALSE(taskId.isEmpty());
    const std::string id = taskId.toStdString();

    // The service's task and its two deployment rows; both agents at the service's version.
    EXPECT_EQ(One(hvkDb, "select name2 from task where task_id = ?", id), "Loopback users");
    EXPECT_EQ(One(hvkDb, "select count(*) from task_deploy where task_id = ?", id), "2");
    const std::string version = One(hvkDb, "select version from task where task_id = ?", id);
    ASSERT_FALSE(version.empty());
    for (int agent = 0; agent < 2; ++agent) {
        EXPECT_TRUE(hvktest::WaitUntil(
            [&] { return One(localDb(agent), "select version from task where task_id = ?", id) == version; }, 30000))
            << "agent " << agent << " has version '" << One(localDb(agent), "select version from task where task_id = ?", id)
            << "', the service " << version << "\n" << system.AgentLog(agent);
    }

    // The stored document: what the windows set.
    COvAutoPtr<IHVKTask> task(session.Shared()->GetTaskImp());
    ASSERT_TRUE(task);
    const nlohmann::json stored = taskwizard::TaskDetail(task.Get(), taskId);
    EXPECT_EQ(stored["source"], nlohmann::json::parse(
                                    R"({"backuptype": 2, "backupsinglemachine": 0, "backupcontent": ["C:\\Users"]})"));
    EXPECT_EQ(stored["storaage"], nlohmann::json::parse(R"({"path": "D:\\Images", "type": false})"));
    EXPECT_EQ(stored["scheme"]["scheme"][0]["scheduletype"], 3);
    EXPECT_EQ(stored["scheme"]["backuptype"], 2);
    EXPECT_EQ(stored["option"]["performance"]["compression"], 3);
    const std::string nextRun = NextRun(stored["scheme"]);
    EXPECT_EQ(nextRun.rfind("0 ", 0), 0u) << "a time of a weekly schedule: " << nextRun;

    // After hvk-service starts again (its start-up runs over the stored task), the console
    // reads the same document, whose next run is the same.
    ASSERT_TRUE(system.RestartService(why)) << why;
    {
        COvAutoPtr<IUINodeMgr> nodeMgr(session.Shared()->GetNodeMgr());
        ASSERT_TRUE(nodeMgr);
        nodeMgr->Logout();
        ASSERT_TRUE(hvktest::WaitUntil(
            [&] {
                return nodeMgr->Login(Utf8ToUtf16(system.ServiceAddress()).c_str(), system.ServicePort(),
                                      system.AdminUser().c_str(), system.AdminPassword().c_str()) == 0;
            },
            30000, 500))
            << system.ServiceLog();
    }
    nlohmann::json afterRestart;
    ASSERT_TRUE(hvktest::WaitUntil(
        [&] {
            afterRestart = taskwizard::TaskDetail(task.Get(), taskId);
            return afterRestart.is_object();
        },
        30000, 200));
    EXPECT_EQ(afterRestart, stored);
    EXPECT_EQ(NextRun(afterRestart["scheme"]), nextRun);

    // The last-used scheme lies in the service's data folder.
    const std::string schemeFile = std::filesystem::path(hvkDb).parent_path().string() + "/lastusedscheme.scheme";
    EXPECT_TRUE(std::filesystem::exists(schemeFile)) << schemeFile;

    // The Tasks page lists it with both computers.
    CQFSyncObj wait;
    auto* content = new CRightContent(&wait);
    content->resize(1100, 700);
    content->show();
    content->SwitchContent(PAGE_KIND_TASKS, taskId);
    auto* page = qobject_cast<CTasks*>(content->GetPage(PAGE_KIND_TASKS));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return !page->NeedsInitialize(); }, 20000));
    page->ShowItem(taskId);
    auto* list = dynamic_cast<CTaskComputerList*>(page->CurrentList());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetTitle(), QStringLiteral("Loopback users"));
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return list->topLevelItemCount() == 2; }, 20000));
    QStringList names;
    for (int i = 0; i < 2; ++i)
        names << list->topLevelItem(i)->text(0);
    names.sort();
    EXPECT_EQ(names, QStringList({"TASKPC11", "TASKPC12"}));
    hvktest::SaveScreenshot(content, QStringLiteral("task-page-loopback"));

    // An edit reaches the agents as a new version.
    hvktest::OnNextModal([](CQFPopWnd* popup) {
        auto* w = static_cast<CAddTaskWnd*>(popup);
        EXPECT_EQ(w->NameField()->text(), QStringLiteral("Loopback users"));
        w->DescriptionField()->setPlainText(QStringLiteral("edited"));
        Click(w, CQFPopWnd::BTN_OK);
    }, 60000);
    GetPageServices().RunTaskWizard(taskId, content, QString(), QString(), 0);
    const std::string edited = One(hvkDb, "select version from task where task_id = ?", id);
    EXPECT_NE(edited, version);
    for (int agent = 0; agent < 2; ++agent) {
        EXPECT_TRUE(hvktest::WaitUntil(
            [&] { return One(localDb(agent), "select version from task where task_id = ?", id) == edited; }, 30000))
            << "agent " << agent;
    }

    // A delete without images undeploys and removes it.
    hvktest::OnNextModal([](CQFPopWnd* box) {
        auto* check = box->findChild<QCheckBox*>(QStringLiteral("MsgBoxCheck"));
        EXPECT_FALSE(check && check->isChecked());
        Click(box, CQFPopWnd::BTN_YES);
    });
    page->OnOperation(OPBTN_DELETE_TASK, QString());
    EXPECT_EQ(One(hvkDb, "select count(*) from task where task_id = ?", id), "0") << system.ServiceLog();
    EXPECT_EQ(One(hvkDb, "select count(*) from task_deploy where task_id = ?", id), "0");
    for (int agent = 0; agent < 2; ++agent) {
        EXPECT_TRUE(hvktest::WaitUntil(
            [&] { return One(localDb(agent), "select count(*) from task where task_id = ?", id) == "0"; }, 30000))
            << "agent " << agent;
    }
    EXPECT_FALSE(page->HasItem(taskId));

    content->Release();
    SetRightPageFactory(PAGE_KIND_TASKS, nullptr);
    GetPageServices() = PageServices();
    GetNavigationHooks() = NavigationHooks();
}
