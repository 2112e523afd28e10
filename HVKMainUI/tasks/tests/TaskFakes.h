// What the task editor's tests put in place of the console's plug-ins: the groups tests'
// host manager and task interface, with readiness, the server's name, the task list and the
// calls that create, update, remove and undeploy tasks; and the console server's files as
// the remote file interface reaches them, kept in memory.
#pragma once

#include <QSet>
#include <QString>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BoundFakes.h"
#include "interfaces/IFileOP.h"

namespace tasktest {

class NodeMgr : public uifakes::FakeNodeMgr {
public:
    QSet<QString> notReady;
    QString serverName = QStringLiteral("HVK-SERVER");
    int32_t IsHostReady(const char16_t* hostId) override;
    RESULT64 GetServerName(char16_t* buffer, uint32_t units) override;
};

class Task : public uifakes::FakeTask {
public:
    struct Created {
        std::string text;  // UTF-8 of the document
        uint32_t bytes = 0;
        std::vector<QString> hosts;
    };
    // Everything below under lock.
    std::vector<_tagHVK_TASK_BASE> all;  // GetFirstTasks / GetNextTasks give these
    std::vector<Created> created;
    std::vector<std::pair<std::string, uint64_t>> updated;
    std::vector<std::pair<QString, bool>> removed;
    std::vector<std::pair<QString, bool>> undeployedAll;  // UnDeploy without computers
    int detailCalls = 0;
    int listings = 0;  // GetFirstTasks calls
    RESULT64 createResult = 0;
    RESULT64 updateResult = 0;
    RESULT64 removeResult = 0;
    RESULT64 undeployResult = 0;
    RESULT64 checkNameResult = 0;

    void SetTaskNames(const QStringList& names);

    RESULT64 CreateTask(const uint8_t* text, uint32_t bytes, const NETHOSTID* hosts, uint32_t count) override;
    RESULT64 UpdateTask(const uint8_t* text, uint32_t bytes, uint64_t version) override;
    RESULT64 RemoveTask(NETHOSTID taskId, bool removeImages) override;
    RESULT64 GetFirstTasks(_tagHVK_TASK_BASE* tasks, uint32_t* count, uint64_t* handle) override;
    RESULT64 GetNextTasks(uint64_t handle, _tagHVK_TASK_BASE* tasks, uint32_t* count) override;
    RESULT64 GetTaskInfo(NETHOSTID taskId, _tagHVK_TASK_BASE* info) override;
    RESULT64 GetTaskDetail(NETHOSTID taskId, uint8_t* buffer, uint32_t* bytes) override;
    RESULT64 CheckTaskName(const char16_t* name, const char16_t* taskId, const char16_t* hostId) override;
    RESULT64 UnDeploy(const NETHOSTID* taskId, const NETHOSTID* hosts, uint32_t count, bool removeImages) override;

private:
    std::map<uint64_t, size_t> m_positions;
    uint64_t m_handles = 0;
};

// The console server's files in memory (paths as given), below the folder "/srv/hvk-data".
class FileOp : public IFileOP {
public:
    std::mutex lock;
    std::map<std::u16string, std::vector<uint8_t>> files;
    int writesOpened = 0;
    bool HasFile(const QString& path);
    std::vector<uint8_t> File(const QString& path);
    void PutFile(const QString& path, std::vector<uint8_t> bytes);

    int64_t Open(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition) override;
    RESULT64 Read(int64_t handle, void* buffer, uint32_t size, uint32_t* read) override;
    RESULT64 Write(int64_t handle, const void* buffer, uint32_t size, uint32_t* written) override;
    RESULT64 Seek(int64_t handle, int64_t distance, int64_t* position, uint32_t origin) override;
    RESULT64 Close(int64_t handle) override;
    RESULT64 GetSpecialFolder(char16_t* buffer, int32_t folder, bool create) override;
    RESULT64 CreateFolder(const char16_t*) override { return 0; }
    RESULT64 GetStagingFolder(char16_t*) override { return MakeResult(0x7e9, KIND_FAILED); }

private:
    struct Open_ {
        std::u16string path;
        int64_t position = 0;
    };
    std::map<int64_t, Open_> m_open;
    int64_t m_next = 0x40;
};

constexpr char kSchemePath[] = "/srv/hvk-data/Orvane/HVK/lastusedscheme.scheme";

// The fakes bound into the shared object and the page services (and the file interface
// into the wizard) while it lives.
class Bound {
public:
    explicit Bound(bool withTask = true, bool withFiles = true);
    ~Bound();
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

    NodeMgr& nodeMgr;
    Task& task;
    FileOp& files;

private:
    CUIPublic* m_shared;
    NodeMgr* m_nodeMgr;
    Task* m_task;
    FileOp* m_files;
};

std::string Utf8(const uint8_t* text, uint32_t bytes);

}  // namespace tasktest
