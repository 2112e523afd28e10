// The console's shared object against real processes on loopback: hvk-service and two
// agents (one without its backup program, so not ready). This process binds the real chain,
// logs in, adds both computers, reads the default group and deploys a task made through
// HVKTaskCUI to both: the ready one takes it, the console's record of the other reaches the
// service through the log proxy and is read back from there. Nothing of the service's log
// module or database lives in the console.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "KstString.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/Waiting.h"

namespace {

namespace fs = std::filesystem;

const char16_t kTaskId[] = u"5A1C2D3E-0000-4000-8000-0000000C5E11";

std::u16string TaskDocument()
{
    nlohmann::json doc = nlohmann::json::object();
    doc["id"] = Utf16ToUtf8(kTaskId);
    doc["name"] = "Shell nightly";
    doc["description"] = "";
    doc["source"] = {{"backuptype", 1}, {"backupsinglemachine", 0}, {"backupcontent", {"System", "Boot"}}};
    doc["storaage"] = {{"path", "\\\\nas\\images"}, {"type", true}, {"name", "shareuser"}, {"password", "x"}};
    doc["scheme"] = {{"backuptype", 1}, {"scheme", nlohmann::json::array({{{"scheduletype", 6}}})}};
    doc["preserve"] = nlohmann::json::object();
    return Utf8ToUtf16(doc.dump());
}

// The operation-log records of the service whose detail holds text.
std::vector<nlohmann::json> ServiceRecords(IHVKLog* log, uint32_t operate, const std::string& text)
{
    std::vector<nlohmann::json> found;
    _tagHVK_LOG_FILTER filter{};
    std::vector<_tagHVK_LOG_ITEM> page(32);
    uint32_t count = static_cast<uint32_t>(page.size());
    uint64_t handle = 0;
    RESULT64 code = log->GetFirstLogs(&handle, page.data(), &count, &filter);
    while (code == 0 && count > 0) {
        for (uint32_t i = 0; i < count; ++i) {
            if (page[i].u32Operate != operate) {
                continue;
            }
            std::vector<char16_t> detail(4096, u'\0');
            uint32_t bytes = static_cast<uint32_t>(detail.size() * 2);
            RESULT64 read = log->GetLogDetail(page[i].u64LogId, detail.data(), &bytes);
            if (ResultKind(read) == KIND_BUFFER_TOO_SMALL) {
                detail.assign(bytes / 2 + 1, u'\0');
                read = log->GetLogDetail(page[i].u64LogId, detail.data(), &bytes);
            }
            if (read == 0) {
                const std::string json = Utf16ToUtf8(detail.data());
                if (json.find(text) != std::string::npos) {
                    found.push_back(nlohmann::json::parse(json));
                }
            }
        }
        count = static_cast<uint32_t>(page.size());
        code = log->GetNextLogs(handle, page.data(), &count);
    }
    log->EndGet(handle);
    return found;
}

bool ProcessMapped(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool FileBelow(const std::string& folder, const std::string& name)
{
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->path().filename() == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(ShellEndToEnd, DeployToTheReadyComputerAndRecordTheOther)
{
    hvktest::ConsoleSystemOptions options;
    options.tag = "shell-e2e";
    options.serviceAddress = "127.0.7.1";
    options.consoleAddress = "127.0.7.2";
    options.agents = {{"SHELLPC11", "127.0.7.11", true}, {"SHELLPC12", "127.0.7.12", false}};
    options.firstPort = 52600;
    hvktest::ConsoleSystem system(options);
    std::string why;
    ASSERT_TRUE(system.Start(why)) << why;
    hvktest::ConsoleSession session(system);
    ASSERT_TRUE(session.Open(why)) << why;
    CUIPublic* shared = session.Shared();
    const std::vector<std::u16string>& ids = system.AgentIds();
    ASSERT_EQ(ids.size(), 2u);

    // The default group and the computers as the pages see them.
    EXPECT_TRUE(shared->GetGroupIds(true, true).contains(QStringLiteral("0")));
    EXPECT_FALSE(shared->GetGroupIds(false, false).contains(QStringLiteral("0")));
    EXPECT_FALSE(shared->GetGroupName(0, false).isEmpty());
    EXPECT_EQ(shared->GetHostName(QString::fromStdU16String(ids[0])), QStringLiteral("SHELLPC11"));
    EXPECT_EQ(shared->GetOsName(11), QStringLiteral("Windows 10")) << "the chain was complete";
    char16_t server[128] = {};
    EXPECT_EQ(shared->GetServerName(server), 0u);
    EXPECT_NE(server[0], u'\0');

    // A task made through the task proxy, for no computer yet.
    COvAutoPtr<IHVKTask> tasks(shared->GetTaskImp());
    ASSERT_TRUE(tasks);
    const std::u16string document = TaskDocument();
    ASSERT_EQ(tasks->CreateTask(reinterpret_cast<const uint8_t*>(document.c_str()),
                                static_cast<uint32_t>(document.size() * 2 + 2), nullptr, 0),
              0u);
    const QString taskId = QString::fromStdU16String(kTaskId);
    bool listed = false;
    for (const _tagHVK_TASK_BASE& task : shared->GetAllTasks()) {
        listed = listed || FieldText(task.TaskID) == taskId;
    }
    EXPECT_TRUE(listed);

    // Deploy to both: only the ready computer takes it.
    const QStringList both = {QString::fromStdU16String(ids[0]), QString::fromStdU16String(ids[1])};
    ASSERT_EQ(shared->DeployTask(both, taskId), 0u) << system.ServiceLog();
    _tagHVK_TASK_STATUS status{};
    EXPECT_EQ(shared->GetTaskStatusOnPc(taskId, both[0], &status), 0u);
    EXPECT_EQ(FieldText(status.szTaskName), QStringLiteral("Shell nightly"));
    EXPECT_EQ(ResultKind(shared->GetTaskStatusOnPc(taskId, both[1], &status)), KIND_NO_MORE);

    // The console's record of the computer that was not ready, read back from the service.
    COvAutoPtr<IHVKLog> log(shared->GetLogImp());
    ASSERT_TRUE(log);
    std::vector<nlohmann::json> records;
    ASSERT_TRUE(hvktest::WaitUntil(
        [&] {
            records = ServiceRecords(log.Get(), LOG_OP_DEPLOY_TASK, "SHELLPC12");
            return !records.empty();
        },
        20000))
        << system.ServiceLog();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["operator"], 0);
    EXPECT_EQ(records[0]["result"], 2);
    EXPECT_EQ(records[0]["error"], 0x30d0001);
    EXPECT_EQ(records[0]["taskid"], Utf16ToUtf8(kTaskId));
    EXPECT_EQ(records[0]["taskname"], "Shell nightly");
    EXPECT_EQ(records[0]["deploypclist"], (nlohmann::json{{{"pcname", "SHELLPC12"}, {"result", 0x3150084}}}));

    // The console neither loaded the service's log module nor made a database of its own.
    EXPECT_FALSE(ProcessMapped("HVKLogSvr.so"));
    EXPECT_FALSE(ProcessMapped("HVKDB.so"));
    EXPECT_FALSE(FileBelow(system.ConsoleDataFolder(), "HVK.DB"));
    EXPECT_TRUE(fs::exists(system.ServiceDatabase()));

}
