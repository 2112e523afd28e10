// Step five: a file task for the static group, made through the wizard of the navigation's
// NEW TASK with a weekly schedule and options (the e-mail page's test mail reaches an SMTP
// server of this test on loopback), deployed to both members and run from the Tasks page.
#include "ConsoleScenario.h"

#include <QTreeWidgetItem>
#include <string>
#include "AddTaskWnd.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "ListDetail.h"
#include "LiveObjects.h"
#include "MainWin.h"
#include "NavigationHooks.h"
#include "OpBtnId.h"
#include "OptionWnd.h"
#include "OptionWndTestSupport.h"
#include "RightContent.h"
#include "SmtpPeer.h"
#include "TaskComputerList.h"
#include "TaskWizardDriver.h"
#include "Tasks.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFPopWnd.h"
#include "hvktest/AgentSetup.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/DatabaseCount.h"
#include "hvktest/GuiTest.h"
#include "interfaces/IHVKTask.h"
#include "nlohmann/json.hpp"

namespace scenario {
namespace {

constexpr char kMailAddress[] = "127.0.22.40";
constexpr uint16_t kMailPort = 54280;
constexpr char kMailUser[] = "scenario@example.test";
constexpr char kMailRecipient[] = "ops@example.test";

// The e-mail page as an administrator fills it: the recipient, the loopback server without
// TLS, its account, a notice on failures; then its test mail, whose answer box is kept.
void FillMailPage(COptionWnd* options, optiontest::BoxSeen& answer)
{
    using optiontest::Click;
    using optiontest::Type;
    const COptionWnd::MailWidgets& mail = options->Mail();
    Type(mail.to, kMailRecipient);
    Type(mail.server, kMailAddress);
    Type(mail.port, QString::number(kMailPort));
    Type(mail.user, kMailUser);
    Type(mail.password, kMailPassword);
    if (mail.ssl->isChecked()) {
        Click(mail.ssl);
    }
    Click(mail.fail);
    ASSERT_TRUE(mail.test->isEnabled());
    optiontest::ExpectBox(answer);
    Click(mail.test);
}

bool Has(const std::vector<std::string>& lines, const std::string& head)
{
    for (const std::string& line : lines) {
        if (line.rfind(head, 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void ConsoleScenario::MakeAFileTask()
{
    const std::string database = system->ServiceDatabase();
    hvktest::SmtpPeer::Options mailOptions;
    mailOptions.user = kMailUser;
    mailOptions.password = kMailPassword;
    hvktest::SmtpPeer smtp(kMailAddress, kMailPort, mailOptions);

    // NEW TASK of the navigation: the wizard filled through its windows, then saved.
    ASSERT_TRUE(GetNavigationHooks().runNewTaskWizard);
    optiontest::BoxSeen mailAnswer;
    taskwizard::NewFileTask script;
    script.name = QString::fromUtf8(kTaskName);
    script.group = QStringLiteral("Scenario Static");
    script.options = [&](COptionWnd* options) { FillMailPage(options, mailAnswer); };
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        taskwizard::FillNewTask(static_cast<CAddTaskWnd*>(popup), script);
        // The title bar, the window's ground and the Save button.
        ExpectProbes(popup, QStringLiteral("console_scenario_task_wizard"),
                     {{{300, 20}, QColor("#4baeb2")}, {{430, 540}, QColor("#ffffff")}, {{684, 562}, QColor("#4baeb2")}});
        hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_OK));
    }, kLongWait);
    ASSERT_EQ(GetNavigationHooks().runNewTaskWizard(window, &fileTaskId), CQFPopWnd::BTN_OK) << system->ServiceLog();
    ASSERT_FALSE(fileTaskId.isEmpty());
    ASSERT_EQ(hvktest::PendingModalScripts(), 0);

    // The test mail went through the account to the recipient.
    EXPECT_TRUE(mailAnswer.shown);
    EXPECT_EQ(mailAnswer.text, QCoreApplication::translate("COptionWnd", "Send e-mail successful!"));
    const std::vector<std::string> commands = smtp.Commands();
    EXPECT_TRUE(Has(commands, "AUTH ")) << "the account was given";
    EXPECT_TRUE(Has(commands, std::string("MAIL FROM:<") + kMailUser + ">"));
    EXPECT_TRUE(Has(commands, std::string("RCPT TO:<") + kMailRecipient + ">"));
    EXPECT_EQ(smtp.Messages().size(), 1u);

    // The service's task: its name, a weekly schedule, the two members of the group.
    const std::string id = fileTaskId.toStdString();
    const std::string task = "from task where task_id = '" + id + "'";
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) " + task + " and name2 = '" + kTaskName + "'"), 1);
    // Its stored document (packed in the file) as the service hands it to a console.
    COvAutoPtr<IHVKTask> taskImp(session->Shared()->GetTaskImp());
    ASSERT_TRUE(taskImp);
    const nlohmann::json stored = taskwizard::TaskDetail(taskImp.Get(), fileTaskId);
    EXPECT_EQ(stored["scheme"]["scheme"][0]["scheduletype"], 3) << "weekly: " << stored["scheme"].dump();
    EXPECT_EQ(stored["option"]["performance"]["compression"], 3) << "high";
    EXPECT_EQ(stored["option"]["mail"]["server"], kMailAddress) << stored["option"].dump();
    EXPECT_EQ(stored["option"]["mail"]["to"], kMailRecipient);
    EXPECT_EQ(stored["option"]["mail"]["notifyfail"], true);
    EXPECT_EQ(stored["option"]["mail"]["ssltls"], false);
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from task_deploy d join Station s on s.HOSTID = "
                                               "d.comupter_id where d.task_id = '" + id +
                                                   "' and s.ComputerName in ('E2EPC11', 'E2EPC12')"),
              2);
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from task_deploy where task_id = '" + id + "'"), 2);
    // The members the service counts for the group are the task's computers.
    EXPECT_NE(Cli({"groups"}, password).find("Scenario Static  computers=2  ready=2"), std::string::npos);

    // Both members store it at the service's version; the third computer has none.
    const long long version = hvktest::DatabaseCount(database, "select version " + task);
    ASSERT_GT(version, 0);
    auto local = [&](size_t agent) { return hvktest::ProductFolder(system->AgentDataFolder(agent)) + "/LOCAL.DB"; };
    for (size_t agent = 0; agent < 2; ++agent) {
        EXPECT_TRUE(hvktest::ProcessUntil(
            [&] { return hvktest::DatabaseCount(local(agent), "select version " + task) == version; }, kLongWait))
            << "agent " << agent << " has version " << hvktest::DatabaseCount(local(agent), "select version " + task)
            << ", the service " << version << "\n"
            << system->AgentLog(agent);
    }
    EXPECT_EQ(hvktest::DatabaseCount(local(2), "select count(*) " + task), 0);

    // The navigation lists the task; chosen there, the Tasks page shows it with both computers,
    // as the service holds them. The list was empty, and so hidden, until the window's refresh
    // (which this one is) finds the task and shows it.
    QTreeWidgetItem* taskRow = nullptr;
    ASSERT_TRUE(hvktest::ProcessUntil(
        [&] {
            window->LeftContent()->RefreshTaskList(false, true);
            taskRow = RowOf(window->LeftContent()->TaskList(), QString::fromUtf8(kTaskName));
            return taskRow != nullptr && window->LeftContent()->TaskList()->isVisible();
        },
        60000));
    hvktest::UserClickRow(window->LeftContent()->TaskList(), taskRow);
    ASSERT_EQ(window->RightContent()->currentIndex(), PAGE_KIND_TASKS);
    auto* page = qobject_cast<CTasks*>(window->RightContent()->GetPage(PAGE_KIND_TASKS));
    ASSERT_NE(page, nullptr);
    CTaskComputerList* list = nullptr;
    ASSERT_TRUE(hvktest::ProcessUntil(
        [&] {
            list = dynamic_cast<CTaskComputerList*>(page->CurrentList());
            return list && list->TaskId() == fileTaskId;
        },
        60000));
    EXPECT_EQ(list->GetTitle(), QString::fromUtf8(kTaskName));
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return list->topLevelItemCount() == 2; }, 60000));
    EXPECT_EQ(RowNames(static_cast<QTreeWidget*>(list)), QStringList({"E2EPC11", "E2EPC12"}));
    for (int i = 0; i < 2; ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        const std::string hostId = row->data(0, LIST_ROLE_ID).toString().toStdString();
        EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from task_deploy where task_id = '" + id +
                                                       "' and comupter_id = '" + hostId + "'"),
                  1)
            << row->text(0).toStdString();
        EXPECT_TRUE(row->text(1).contains("Scenario Static")) << row->text(1).toStdString();
    }
    // Not run yet.
    auto lastResults = [&] {
        QStringList results;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            results << list->topLevelItem(i)->text(3);
        }
        return results;
    };
    const QString never = CTaskComputerList::LastResultText(static_cast<uint32_t>(-1));
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return lastResults() == QStringList({never, never}); }, 60000))
        << lastResults().join(", ").toStdString();

    // Run now on both computers: each reports the run, and the list shows its state.
    QApplication::setActiveWindow(window);
    list->setFocus();
    list->clearSelection();
    for (int i = 0; i < 2; ++i) {
        list->topLevelItem(i)->setSelected(true);
    }
    page->OnOperation(OPBTN_EXECUTE_NOW, QString());
    EXPECT_TRUE(hvktest::ProcessUntil(
        [&] {
            return hvktest::DatabaseCount(database, "select count(*) from task_deploy where task_id = '" + id +
                                                        "' and last_excute > 0 and last_result = 0") == 2;
        },
        kLongWait))
        << system->ServiceLog();
    for (size_t agent = 0; agent < 2; ++agent) {
        EXPECT_GT(hvktest::DatabaseCount(local(agent), "select last_excute " + task + " and last_result = 0"), 0)
            << "agent " << agent;
    }
    // The page's timer brings each computer's state and last result as the service has them.
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    auto shownAsStored = [&] {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = list->topLevelItem(i);
            const long long status = hvktest::DatabaseCount(
                database, "select status from task_deploy where task_id = '" + id + "' and comupter_id = '" +
                              row->data(0, LIST_ROLE_ID).toString().toStdString() + "'");
            if (status < 0 || row->text(2) != shared->GetTaskStateText(static_cast<uint32_t>(status)) ||
                row->text(3) != CTaskComputerList::LastResultText(0)) {
                return false;
            }
        }
        return list->topLevelItemCount() == 2;
    };
    EXPECT_TRUE(hvktest::ProcessUntil(shownAsStored, kLongWait))
        << list->topLevelItem(0)->text(2).toStdString() << " / " << list->topLevelItem(0)->text(3).toStdString();
    EXPECT_EQ(list->topLevelItem(0)->text(2), shared->GetTaskStateText(TASKSTATE_IDLE));
    list->clearSelection();
    list->clearFocus();
    ExpectMainWindowProbes(window, QStringLiteral("console_scenario_tasks"));
}

}  // namespace scenario
