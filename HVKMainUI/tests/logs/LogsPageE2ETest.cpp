// The Logs page against real processes on loopback: hvk-service and one hvk-agent, this
// process the console with the real chain of plug-ins, logged in. The console adds the
// agent, makes a group with it and a task deployed to it; the page lists what the service's
// log table holds with the details, "View Logs" of the agent's row shows only its entries,
// a deletion reaches the table and both export forms hold its rows.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QApplication>
#include <QFile>
#include <QTextEdit>
#include <QFormLayout>

#include <ctime>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "KstString.h"
#include "LogCells.h"
#include "LogDetail.h"
#include "LogDetailWin.h"
#include "LogExport.h"
#include "Logs.h"
#include "OpBtnId.h"
#include "PageFakes.h"
#include "PageServices.h"
#include "RightContent.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFPopWnd.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"
#include "hvktest/Waiting.h"
#include "hvkos/FileTime.h"

namespace {

// The same id goes into the task document and later into the deploy call, so both must use this
// constant.
const char16_t kTaskId[] = u"6B2D3E4F-0000-4000-8000-000000010651";
const char kAgent[] = "LOGSPC11";

// The document is built as UTF-8, which is what nlohmann works in, and converted to UTF-16 as a
// whole at the end. That is why the UTF-16 id is turned into UTF-8 first.
std::u16string TaskDocument()
{
    nlohmann::json doc = nlohmann::json::object();
    doc["id"] = Utf16ToUtf8(kTaskId);
    doc["name"] = "Logs nightly";
    doc["description"] = "";
    // nlohmann reads {"System", "Boot"} as an array, because its elements are strings and not
    // key-value pairs. The detail of the create-task entry later lists both names in this order.
    doc["source"] = {{"backuptype", 1}, {"backupsinglemachine", 0}, {"backupcontent", {"System", "Boot"}}};
    doc["storaage"] = {{"path", "\\\\nas\\images"}, {"type", true}, {"name", "shareuser"}, {"password", "x"}};
    // array() makes the scheme a list of one object, [{"scheduletype":6}].
    doc["scheme"] = {{"backuptype", 1}, {"scheme", nlohmann::json::array({{{"scheduletype", 6}}})}};
    // An explicit empty object is written as {}; a default json value would be written as null.
    doc["preserve"] = nlohmann::json::object();
    return Utf8ToUtf16(doc.dump());
}

// One row copied out of the table, so it stays valid after the database is closed. A NULL name and
// an empty one both arrive as an empty string.
struct ServiceRow {
    uint64_t id;
    uint32_t operate;
    uint32_t source;
    QString taskName;
    QString hostName;
};

// The service's log table as sqlite3 reads it.
std::vector<ServiceRow> ServiceRows(const std::string& database)
{
    std::vector<ServiceRow> rows;
    sqlite3* db = nullptr;
    // Opened read-only, so a missing file is not created and gives no rows. sqlite3 can hand back
    // a handle even when opening fails, hence the close on that path.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    // The service may be writing at this moment; a locked table is retried for up to two seconds
    // before the read gives up.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    // The ascending ids matter: the test compares these rows directly with the sorted result of
    // ShownIds.
    if (sqlite3_prepare_v2(db, "select id, operate, operator, task_name, host_name from log order by id", -1,
                           &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // Copies the text at once, because sqlite3's pointer is valid only until the next
            // step. A NULL column gives a null pointer and so an empty string.
            auto text = [&](int column) {
                const auto* value = sqlite3_column_text(statement, column);
                return value ? QString::fromUtf8(reinterpret_cast<const char*>(value)) : QString();
            };
            rows.push_back({static_cast<uint64_t>(sqlite3_column_int64(statement, 0)),
                            static_cast<uint32_t>(sqlite3_column_int64(statement, 1)),
                            static_cast<uint32_t>(sqlite3_column_int64(statement, 2)), text(3), text(4)});
        }
    }
    // The statement goes before the connection, as sqlite3_close refuses to close while one is
    // open. Finalizing the null statement left by a failed prepare does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// A multiset ignores the order of the rows but keeps duplicates, so two backup entries must be
// matched by two.
std::multiset<uint32_t> Operations(const std::vector<ServiceRow>& rows)
{
    std::multiset<uint32_t> operations;
    for (const ServiceRow& row : rows)
        operations.insert(row.operate);
    return operations;
}

// The fields of each line of an export: comma-separated quoted UTF-8 or tab-separated quoted
// UTF-16 after its byte-order mark. Lines end in CR LF; a detail holds bare LFs.
std::vector<QStringList> ReadExport(const QByteArray& bytes, bool sheet)
{
    QString text;
    if (sheet) {
        if (!bytes.startsWith("\xFF\xFE"))
            return {};
        // Skips the two bytes of the mark and counts UTF-16 units, not bytes: 10 bytes hold 4
        // characters. Without the mark the result is empty, which fails the caller's check of the
        // line count.
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    } else {
        text = QString::fromUtf8(bytes);
    }
    std::vector<QStringList> lines;
    // Splitting at CR LF only keeps the bare LFs of a detail inside its field. The empty part
    // after the last line end is dropped.
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        QStringList fields;
        QString field;
        bool quoted = false;
        for (int i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            // Within quotes, a doubled quote in the comma form stands for one literal quote, and
            // the second is skipped. For example, "a""b",c gives the two fields a"b and c.
            if (!sheet && quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && c == (sheet ? '\t' : ',')) {
                fields << field;
                field.clear();
            } else {
                field += c;
            }
        }
        // No separator follows the last field, so it is added here. An empty last field therefore
        // still counts, which the check for eight fields relies on.
        fields << field;
        lines.push_back(fields);
    }
    return lines;
}

// Gives null when the id is not listed. The item belongs to the list, so look it up again after
// the list has been refilled.
QTreeWidgetItem* RowOf(CLogDetail* list, uint64_t id)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (CLogDetail::RowLogId(list->topLevelItem(i)) == id)
            return list->topLevelItem(i);
    }
    return nullptr;
}

// Sorted, so that the result can be compared with ids read from the table whatever order the list
// shows them in.
std::vector<uint64_t> ShownIds(CLogDetail* list)
{
    std::vector<uint64_t> ids;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        ids.push_back(CLogDetail::RowLogId(list->topLevelItem(i)));
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A backup record of a managed computer, recorded through the log proxy.
std::u16string ComputerRecord(const char* computer)
{
    // File times count units of 100 ns, so the Unix seconds are multiplied by 10,000,000 before
    // the epoch offset is added. The end time below is 600 seconds, or ten minutes, later.
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr)) * 10000000ULL + hvkos::kFileTimeUnixEpoch;
    nlohmann::json record = {{"operate", LOG_OP_BACKUP_TASK}, {"operator", LOG_SOURCE_COMPUTER},
                             {"starttime", now}, {"endtime", now + 600 * 10000000ULL},
                             {"result", 0}, {"backupmode", 1}, {"taskname", "Logs nightly"},
                             {"mgr_computer_name", computer}, {"host_name", computer},
                             {"host_ip", "127.0.10.11"}, {"image_location", "\\\\nas\\images"}};
    return Utf8ToUtf16(record.dump());
}

}  // namespace

// One long scenario in which each stage needs the state left by the one before. The rows read from
// the service's table are the reference for the list, the details, the filter and the deletion;
// the table is read again after the deletion, and that second reading is the reference for the
// exports.
TEST(LogsPageEndToEnd, TheServicesLogListedSearchedDeletedAndExported)
{
    hvktest::ConsoleSystemOptions options;
    options.tag = "logs-e2e";
    // The whole 127 block is loopback, so the service, the console and the agent each get an
    // address of their own on one machine.
    options.serviceAddress = "127.0.10.1";
    options.consoleAddress = "127.0.10.2";
    options.agents = {{kAgent, "127.0.10.11", true}};
    options.firstPort = 53000;
    // Declared before the session, which uses it, so that it is destroyed after the session.
    hvktest::ConsoleSystem system(options);
    std::string why;
    ASSERT_TRUE(system.Start(why)) << why;
    hvktest::ConsoleSession session(system);
    ASSERT_TRUE(session.Open(why)) << why;
    CUIPublic* shared = session.Shared();
    ASSERT_EQ(system.AgentIds().size(), 1u);
    const QString agentId = QString::fromStdU16String(system.AgentIds()[0]);

    // A group with the agent, and a task deployed to it.
    COvAutoPtr<IUINodeMgr> nodeMgr(shared->GetNodeMgr());
    ASSERT_TRUE(nodeMgr);
    // Zeroed, because the copy below writes the ten characters of the name without a terminator;
    // the zeros behind them end the string.
    _Group_Data group{};
    group.type = GROUP_TYPE_STATIC;
    const std::u16string groupName = u"Logs group";
    std::copy(groupName.begin(), groupName.end(), group.Name);
    ASSERT_EQ(nodeMgr->CreateGroup(&group), 0u) << system.ServiceLog();
    // Read only after CreateGroup, which receives the structure by address; before that call the
    // id is still zero.
    uint32_t groupId = group.id;
    ASSERT_EQ(nodeMgr->AddGroupMember(system.AgentIds()[0].c_str(), &groupId), 0u);
    COvAutoPtr<IHVKTask> tasks(shared->GetTaskImp());
    ASSERT_TRUE(tasks);
    const std::u16string document = TaskDocument();
    // The length is in bytes and includes the terminator: n characters of two bytes each, plus
    // two. RecordLog below is given its length the same way.
    ASSERT_EQ(tasks->CreateTask(reinterpret_cast<const uint8_t*>(document.c_str()),
                                static_cast<uint32_t>(document.size() * 2 + 2), nullptr, 0),
              0u);
    ASSERT_EQ(shared->DeployTask({agentId}, QString::fromStdU16String(kTaskId)), 0u) << system.ServiceLog();

    // No module writes an entry whose source is a managed computer: two such entries, the
    // agent's and another computer's, come through the log proxy as a backup record would.
    COvAutoPtr<IHVKLog> log(shared->GetLogImp());
    ASSERT_TRUE(log);
    for (const char* computer : {kAgent, "OTHERPC"}) {
        // The two records differ only in the computer, so the later filter can tell them apart by
        // nothing else.
        const std::u16string record = ComputerRecord(computer);
        ASSERT_EQ(log->RecordLog(record.c_str(), static_cast<uint32_t>(record.size() * 2 + 2)), 0u);
    }

    // One entry for each action above, and two for the recorded backups: seven in all. The
    // comparison is for equality, so an unexpected extra entry fails the test as well as a missing
    // one.
    const std::multiset<uint32_t> expected = {LOG_OP_ADD_COMPUTER, LOG_OP_ADD_GROUP, LOG_OP_ADD_COMPUTER_TO_GROUP,
                                              LOG_OP_CREATE_TASK,  LOG_OP_DEPLOY_TASK, LOG_OP_BACKUP_TASK,
                                              LOG_OP_BACKUP_TASK};
    std::vector<ServiceRow> rows;
    // The entries need not be in the table when the calls return, so the table is read again on
    // each try. The last reading stays in rows for the rest of the test.
    ASSERT_TRUE(hvktest::WaitUntil(
        [&] {
            rows = ServiceRows(system.ServiceDatabase());
            return Operations(rows) == expected;
        },
        20000))
        << rows.size() << " rows; " << system.ServiceLog();

    // The page of the container, whose services the container connects to the console's
    // shared object. The Groups page is a page of the framework with one list: the default
    // group's computers from the console's cache.
    GetPageServices() = PageServices();
    InstallLogsPage();
    // Null until the container asks the factory for the page. The factory writes to this local by
    // reference, so it has to be removed before the test returns.
    pagetest::TestPage* groups = nullptr;
    SetRightPageFactory(PAGE_KIND_GROUPS, [&groups](CQFSyncObj* syncObj) -> CRightBase* {
        groups = new pagetest::TestPage(PAGE_KIND_GROUPS, syncObj);
        groups->SetItems({"0"});
        return groups;
    });
    // The container keeps a pointer to this object, so it is declared first and outlives the
    // container, which is released explicitly at the end.
    CQFSyncObj wait;
    auto* content = new CRightContent(&wait);
    content->resize(1100, 700);
    content->show();
    QApplication::setActiveWindow(content);
    content->SwitchContent(PAGE_KIND_LOGS, QStringLiteral("Logs"));
    auto* page = qobject_cast<CLogs*>(content->GetPage(PAGE_KIND_LOGS));
    ASSERT_NE(page, nullptr);
    CLogDetail* list = page->CurrentLogList();
    ASSERT_NE(list, nullptr);

    // Every entry of the table, with its cells and its detail.
    std::vector<uint64_t> ids;
    for (const ServiceRow& row : rows)
        ids.push_back(row.id);
    // The ids were collected in the table's ascending order, so they can be compared with the
    // sorted ids of the list.
    ASSERT_EQ(ShownIds(list), ids);
    // Keyed by operation, so the two backup entries share a key and the later one wins. The
    // details checked below belong to operations that occur once.
    std::map<uint32_t, QString> details;
    for (const ServiceRow& row : rows) {
        QTreeWidgetItem* item = RowOf(list, row.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(0), LogOperateText(row.operate));
        // An entry from a managed computer shows that computer's name, here LOGSPC11 or OTHERPC;
        // the others all come from the console.
        EXPECT_EQ(item->text(1), row.source == LOG_SOURCE_COMPUTER ? row.hostName : QString("Control console"));
        EXPECT_EQ(item->text(2), row.taskName.isEmpty() ? QString("-") : row.taskName);
        EXPECT_EQ(item->text(6), "Successful");
        details[row.operate] = list->GetDetailText(row.id);
    }
    // Only the beginning is compared here and in the next three checks; the deploy detail further
    // down is compared as a whole.
    EXPECT_TRUE(details[LOG_OP_ADD_COMPUTER].startsWith("Add computer: \nComputer name: " + QString(kAgent) + "\n"))
        << details[LOG_OP_ADD_COMPUTER].toStdString();
    EXPECT_TRUE(details[LOG_OP_ADD_GROUP].startsWith("Add group:\nGroup name: Logs group\n"))
        << details[LOG_OP_ADD_GROUP].toStdString();
    EXPECT_TRUE(details[LOG_OP_ADD_COMPUTER_TO_GROUP].startsWith("Add computer to group:\n"))
        << details[LOG_OP_ADD_COMPUTER_TO_GROUP].toStdString();
    EXPECT_TRUE(details[LOG_OP_CREATE_TASK].startsWith("Create policy: \nTask name: Logs nightly\n"))
        << details[LOG_OP_CREATE_TASK].toStdString();
    EXPECT_TRUE(details[LOG_OP_CREATE_TASK].contains("Zaruvo content: System; Boot; \n"));
    EXPECT_EQ(details[LOG_OP_DEPLOY_TASK], "Deploy Task: \nComputer name: " + QString(kAgent) + "\nresult: success\n");
    hvktest::SaveScreenshot(content, QStringLiteral("logs-page-e2e"));

    // The detail window of the create-task row shows the same text.
    const uint64_t createId = std::find_if(rows.begin(), rows.end(), [](const ServiceRow& row) {
                                  return row.operate == LOG_OP_CREATE_TASK;
                              })->id;
    list->setCurrentItem(RowOf(list, createId));
    QString shownDetail;
    // Queued before the operation, because the detail window is modal: OnOperation returns only
    // once this script has clicked OK, and shownDetail is filled by then.
    hvktest::OnNextModal([&](CQFPopWnd* window) {
        auto* detail = qobject_cast<CLogDetailWin*>(window);
        ASSERT_NE(detail, nullptr);
        QFormLayout* form = detail->Form();
        // The text box is expected in the last row of the form. If another widget is there,
        // shownDetail stays empty and the comparison below fails.
        if (auto* box = qobject_cast<QTextEdit*>(form->itemAt(form->rowCount() - 1, QFormLayout::FieldRole)->widget()))
            shownDetail = box->toPlainText();
        hvktest::UserClick(window->GetBtn(CQFPopWnd::BTN_OK));
    });
    page->OnOperation(OPBTN_LOG_DETAIL, QString());
    EXPECT_EQ(shownDetail, details[LOG_OP_CREATE_TASK]);

    // "View Logs" on the agent's row of the Groups page: only its entries.
    content->SwitchContent(PAGE_KIND_GROUPS, QStringLiteral("0"));
    ASSERT_NE(groups, nullptr);
    pagetest::TestList* computers = groups->ListAt(0);
    ASSERT_NE(computers, nullptr);
    // The row is made from the node manager's own data about the agent, so that the operation
    // works with the real computer.
    _HOST_INFO_DATA agent{};
    ASSERT_EQ(nodeMgr->GetHostInfo(system.AgentIds()[0].c_str(), &agent), 0u);
    computers->SetRows({agent});
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return computers->topLevelItemCount() == 1; }, 10000));
    QTreeWidgetItem* agentRow = computers->topLevelItem(0);
    ASSERT_EQ(agentRow->text(0), kAgent);
    computers->setCurrentItem(agentRow);
    groups->OnOperation(OPBTN_VIEW_LOGS, QString());
    // The test does not switch pages itself here; the operation has to bring the Logs page to the
    // front.
    EXPECT_EQ(content->currentIndex(), PAGE_KIND_LOGS);
    // Only the agent's backup record qualifies. Adding the computer and deploying to it also
    // concern the agent, but their source is the console, and the other backup names OTHERPC.
    std::vector<uint64_t> agentIds;
    for (const ServiceRow& row : rows) {
        if (row.source == LOG_SOURCE_COMPUTER && row.hostName == kAgent)
            agentIds.push_back(row.id);
    }
    ASSERT_EQ(agentIds.size(), 1u);
    EXPECT_EQ(ShownIds(list), agentIds);
    hvktest::SaveScreenshot(content, QStringLiteral("logs-page-view-logs-e2e"));

    // Back to every entry; deleting two of them removes them from the service's table.
    page->ApplySearchTerms({""});
    ASSERT_EQ(ShownIds(list), ids);
    // These two operations occur once each, and the deploy entry stays, because the export check
    // below looks for its detail.
    std::vector<uint64_t> removed;
    for (const ServiceRow& row : rows) {
        if (row.operate == LOG_OP_ADD_GROUP || row.operate == LOG_OP_ADD_COMPUTER_TO_GROUP)
            removed.push_back(row.id);
    }
    ASSERT_EQ(removed.size(), 2u);
    // A widget gets the focus only in an active window, and the detail window has been open since.
    // The wait below lets the focus arrive before rows are selected.
    QApplication::setActiveWindow(content);
    list->setFocus();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return list->hasFocus(); }, 5000));
    list->clearSelection();
    // As Ctrl+clicks select them: each becomes the current row too.
    for (uint64_t id : removed)
        list->setCurrentItem(RowOf(list, id), 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Answers the confirmation, which must be queued before the deletion starts. That no script is
    // pending afterwards shows that the box really appeared.
    hvktest::OnNextModal([](CQFPopWnd* box) { hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK)); });
    page->OnOperation(OPBTN_DELETE_LOGS, QString());
    EXPECT_EQ(hvktest::PendingModalScripts(), 0);
    std::vector<ServiceRow> left;
    ASSERT_TRUE(hvktest::WaitUntil(
        [&] {
            left = ServiceRows(system.ServiceDatabase());
            // The count only ends the wait; the ids compared below show that the right two rows
            // went.
            return left.size() == rows.size() - 2;
        },
        20000));
    std::vector<uint64_t> leftIds;
    for (const ServiceRow& row : left)
        leftIds.push_back(row.id);
    for (uint64_t id : removed)
        EXPECT_EQ(std::count(leftIds.begin(), leftIds.end(), id), 0);
    EXPECT_EQ(ShownIds(list), leftIds) << "the list fetched the log again";

    // Both export forms hold the service's rows, each with its detail.
    hvktest::TempFolder folder("hvk-logs-e2e-export-");
    list->clearFocus();
    for (bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "tab-separated UTF-16" : "comma-separated UTF-8");
        const QString path = QString::fromStdString(folder.File(sheet ? "logs.xls" : "logs.csv"));
        // The answer has to be queued before the export opens its file dialog.
        hvktest::QueueFileDialogAnswer(path, sheet ? LogExportSheetFilter() : LogExportCsvFilter());
        page->OnOperation(OPBTN_EXPORT_LOGS, QString());
        EXPECT_EQ(hvktest::FileDialogCaptions().last(), shared->GetProductName());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::vector<QStringList> lines = ReadExport(file.readAll(), sheet);
        // One line for each remaining row plus the header: five rows give six lines.
        ASSERT_EQ(lines.size(), left.size() + 1);
        EXPECT_EQ(lines[0], LogHeaderLabels());
        // Pairs of operation and task name, compared without regard to order. The two backup rows
        // give the same pair, so a plain set would not notice if one were missing.
        std::multiset<std::pair<QString, QString>> exported, stored;
        for (size_t i = 1; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].size(), 8);
            exported.insert({lines[i][0], lines[i][2]});
        }
        for (const ServiceRow& row : left)
            stored.insert({LogOperateText(row.operate), row.taskName.isEmpty() ? QString("-") : row.taskName});
        EXPECT_EQ(exported, stored);
        bool deployDetail = false;
        // One matching line is enough. The deploy detail spans several lines, so a match also
        // shows that its line breaks survived the export.
        for (size_t i = 1; i < lines.size(); ++i)
            deployDetail = deployDetail || lines[i][7] == details[LOG_OP_DEPLOY_TASK];
        EXPECT_TRUE(deployDetail);
    }

    // The container goes first, while the services and the sync object it was given still exist.
    // Then the factories and services are cleared, so that no lambda is left holding the local
    // page pointer or the shared object.
    content->hide();
    content->Release();
    SetRightPageFactory(PAGE_KIND_LOGS, nullptr);
    SetRightPageFactory(PAGE_KIND_GROUPS, nullptr);
    GetPageServices() = PageServices();
}
