// Stand-ins for the plug-ins the console binds, one module per role (FAKE_ROLE_* chooses
// the export), each under the real module's file name in a folder of its own. They do what
// the environment says and write every call the console makes, in order, as one line of
// the journal file named by HVK_FAKE_JOURNAL:
//   factory <Role>                       a factory export was called
//   release <Role>                       an object of that role was released for good
//   <Role> <Operation> <arguments>       an operation
// Settings (read at each call):
//   HVK_FAKE_INIT_RESULT      hexadecimal result of IHVKInitImp::Init (default 0)
//   HVK_FAKE_GROUPS           "id:type,…" the groups of NextGroupId, in that order
//   HVK_FAKE_READY            "id,…" the computers IsHostReady answers 1 for
//   HVK_FAKE_SERVER_NAME, HVK_FAKE_SERVER_IP   what GetServerName / GetServerIP copy
//   HVK_FAKE_TASKS            "id:name,…" the tasks of GetFirstTasks / GetNextTasks
//   HVK_FAKE_STATUS_ROWS      "name,…" the task states of GetFisrtTasksOnPC / GetNextTasksOnPC
//   HVK_FAKE_DEPLOY_RESULT, HVK_FAKE_UNDEPLOY_RESULT   hexadecimal results (default 0)
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "KstString.h"
#include "interfaces/IHVKLog.h"
#include "interfaces/IHVKTask.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/ITrackDeploy.h"
#include "interfaces/IUINodeMgr.h"
#include "interfaces/IUIRemoteDiskMgr.h"

// The C linkage keeps the plain name that a lookup by name needs, and the visibility exports it
// even from a module built with hidden symbols. Three roles export the same name GetImp, with
// different parameters; that works because one build of this source holds one role.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The helpers below serve every role; each role's module uses some of them.
namespace {

// The two results differ in kind, so the console can tell a call that failed from a listing that
// has come to its end.
constexpr RESULT64 kFailed = MakeResult(0x7f0, KIND_FAILED);
constexpr RESULT64 kNoMore = MakeResult(0x7f1, KIND_NO_MORE);

// Appends one line to the journal. The path is looked up at each call, and without one the call
// does nothing, so the fakes also work when no journal is wanted. The file is opened and closed
// each time, which lets a test read it between two calls. The lock belongs to this module alone;
// lines of different modules are kept in order by O_APPEND.
void Journal(const std::string& line)
{
    static std::mutex lock;
    const char* path = std::getenv("HVK_FAKE_JOURNAL");
    if (path == nullptr || *path == '\0') {
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // The line and its newline go out in a single write, so that a line from another module
        // cannot come between them.
        const std::string text = line + "\n";
        (void)!write(fd, text.data(), text.size());
        close(fd);
    }
}

// An unset variable and an empty one look the same to the callers.
[[maybe_unused]] std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Base 16 takes the number with or without 0x: "10" and "0x10" both give 16. An unset variable
// gives 0, which is success, so a test sets a result only when it wants a failure.
[[maybe_unused]] RESULT64 EnvResult(const char* name) { return std::strtoull(Env(name).c_str(), nullptr, 16); }

// Empty parts are dropped: "1:2,,3:1" split at the comma gives two parts, and an empty text gives
// none. For the same reason "5:" split at the colon gives one part, not two.
[[maybe_unused]] std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

// A null argument is written as "(null)", so the journal can show that the console passed none.
[[maybe_unused]] std::string Text(const char16_t* text) { return text ? Utf16ToUtf8(text) : "(null)"; }

// The length N comes from the array type, so the callers pass no size. At most N - 1 characters
// are copied into a field that was zeroed before, which leaves it terminated and without remains
// of an older, longer text. With N = 4, "abcdef" becomes "abc".
template <size_t N>
void Copy(char16_t (&field)[N], const std::string& text)
{
    const std::u16string wide = Utf8ToUtf16(text);
    std::memset(field, 0, sizeof field);
    std::memcpy(field, wide.data(), std::min(wide.size(), N - 1) * sizeof(char16_t));
}

// Lower case and without leading zeros, which is the form the expected journal lines have to use:
// 0x3000, 0x0.
[[maybe_unused]] std::string Hex(RESULT64 code)
{
    std::ostringstream out;
    out << "0x" << std::hex << code;
    return out.str();
}

// Every stand-in object says when it goes for good.
class CFakeObject : public virtual IOVObject {
public:
    explicit CFakeObject(const char* role) : m_role(role) {}
    // Written on the final release, not when a single reference is given up, so a test can count
    // these lines to see how many objects the console has let go.
    void OnFinalRelease() override { Journal(std::string("release ") + m_role); }

protected:
    // Only the pointer is kept, so the text must outlive the object. The role classes here pass
    // string literals.
    const char* m_role;
};

}  // namespace

#if defined(FAKE_ROLE_HVKINIT)

namespace {

// A message centre without a network: the calls about connections, peers and messages fail and
// leave their output arguments as they were. Stop is the one call that succeeds and is journaled.
class CFakeCentre : public IMsgCenterImp, public CFakeObject {
public:
    CFakeCentre() : CFakeObject("MsgCenter") {}
    RESULT64 GetDefaultConnection(uint64_t*) override { return kFailed; }
    RESULT64 GetDefaultPeer(NETHOSTID*) override { return kFailed; }
    RESULT64 GetLocalHostId(NETHOSTID*) override { return kFailed; }
    RESULT64 CheckConnection(uint64_t, const NETHOSTID*) override { return kFailed; }
    RESULT64 GetPeerConnection(NETHOSTID, uint64_t*) override { return kFailed; }
    RESULT64 QueryIPByConn(uint64_t, char16_t*) override { return kFailed; }
    RESULT64 RegisterHostStateCallBack(INetHostStateCallBack*) override { return kFailed; }
    RESULT64 UnregisterHostStateCallBack(INetHostStateCallBack*) override { return kFailed; }
    RESULT64 SendSyncMsgTo(uint32_t, uint32_t, uint64_t, const void*, uint32_t, void*, uint32_t*, uint32_t) override
    {
        return kFailed;
    }
    RESULT64 SendSyncMsg(uint32_t, uint32_t, const NETHOSTID*, const NETHOSTID*, const void*, uint32_t, void*,
                         uint32_t*, uint32_t) override
    {
        return kFailed;
    }
    RESULT64 PostMsg(uint32_t, uint32_t, const NETHOSTID*, const NETHOSTID*, const void*, uint32_t) override
    {
        return kFailed;
    }
    RESULT64 Stop() override
    {
        Journal("MsgCenter Stop");
        return 0;
    }
};

class CFakeBuilder : public INetBuilder, public CFakeObject {
public:
    CFakeBuilder() : CFakeObject("NetBuilder") {}
    RESULT64 Connect(const char16_t*, uint16_t, NETHOSTID*, uint64_t*) override { return kFailed; }
    RESULT64 Disconnect(uint64_t) override { return kFailed; }
    RESULT64 ConnectToServer(const char16_t*, uint16_t, NETHOSTID*, uint64_t*) override { return kFailed; }
    RESULT64 RegisterFuncLocal(IFuncLocalImp*) override { return kFailed; }
    IMsgCenterImp* GetMsgCenter() override
    {
        Journal("NetBuilder GetMsgCenter");
        // A new centre for each call, not a shared one, so each centre handed out has a release
        // line of its own.
        return new CFakeCentre();
    }
    RESULT64 UnregisterFuncLocal(IFuncLocalImp*) override { return kFailed; }
};

// The start of the chain the console walks: GetImp gives this object, GetNetBuilder the builder,
// and the builder's GetMsgCenter the centre. The fakes do not enforce the order; the journal shows
// it.
class CFakeInit : public IHVKInitImp, public CFakeObject {
public:
    CFakeInit() : CFakeObject("HVKInit") {}
    RESULT64 Init(const char16_t* configFile) override
    {
        // Written before the result is looked up, so an Init that is told to fail still leaves its
        // line.
        Journal("HVKInit Init " + Text(configFile));
        return EnvResult("HVK_FAKE_INIT_RESULT");
    }
    INetBuilder* GetNetBuilder() override
    {
        Journal("HVKInit GetNetBuilder");
        return new CFakeBuilder();
    }
};

}  // namespace

FAKE_EXPORT void* GetImp()
{
    Journal("factory HVKInit");
    // The cast to the interface must come before the pointer turns into void*. The object has
    // several bases, and void* keeps only an address: without the cast it would be the address of
    // the whole object, which need not be where the interface begins. The other factories cast for
    // the same reason.
    return static_cast<IHVKInitImp*>(new CFakeInit());
}

#elif defined(FAKE_ROLE_NODEMGR)

namespace {

// The groups, computer records, readiness, server name and address, and login follow the
// environment or the arguments. The remaining queries and changes fail at once and write no
// journal line.
class CFakeNodeMgr : public IUINodeMgr, public CFakeObject {
public:
    CFakeNodeMgr() : CFakeObject("NodeMgr") {}
    RESULT64 Init(IMsgCenterImp* centre) override
    {
        // Only whether a centre was given is written, not its address, so the line is the same in
        // every run.
        Journal(std::string("NodeMgr Init ") + (centre ? "centre" : "null"));
        return 0;
    }
    RESULT64 UnInit() override
    {
        Journal("NodeMgr UnInit");
        return 0;
    }
    RESULT64 FindFirstNetGroup(uint64_t*, char16_t*, uint32_t*) override { return kFailed; }
    RESULT64 FindNextNetGroup(uint32_t*, uint64_t*, char16_t*) override { return kFailed; }
    RESULT64 FindFirstNetHost(const char16_t*, uint64_t*, _Host_Net_Info*, uint32_t*) override { return kFailed; }
    RESULT64 FindNextNetHost(uint32_t*, uint64_t*, _Host_Net_Info*) override { return kFailed; }
    RESULT64 AddHost(const char16_t*, const char16_t*, const char16_t*, char16_t*) override { return kFailed; }
    RESULT64 DeleteHost(NETHOSTID) override { return kFailed; }
    RESULT64 CreateGroup(_Group_Data*) override { return kFailed; }
    RESULT64 AddGroupMember(const char16_t*, uint32_t*) override { return kFailed; }
    RESULT64 RemoveGroupMember(const char16_t*, uint32_t*) override { return kFailed; }
    // Walks the groups without state in the object. With HVK_FAKE_GROUPS "3:1,7:2" the first call,
    // with handle 0, gives 3 and leaves 0x4001; the second gives 7 and leaves 0x4002; the third
    // finds index 2 past the end and gives the end code. The calls are not journaled.
    RESULT64 NextGroupId(uint32_t* handle, uint32_t* groupId) override
    {
        const auto groups = Split(Env("HVK_FAKE_GROUPS"), ',');
        if (*handle == 0) {
            *handle = 0x4000;  // the position travels in the handle: 0x4000 + next index
        }
        const size_t index = *handle - 0x4000;
        // Even with no groups the handle is 0x4000 by now, not 0, so the caller has a handle to
        // close. At the end neither the handle nor groupId is changed, and a repeated call gets
        // the same answer.
        if (index >= groups.size()) {
            return kNoMore;
        }
        *groupId = static_cast<uint32_t>(std::stoul(groups[index]));
        ++*handle;
        return 0;
    }
    // Searches the same list as NextGroupId but needs both parts of an entry. A group given as "3"
    // without a type is therefore listed there and fails here.
    RESULT64 GetGroupInfo(uint32_t groupId, _Group_Data* record) override
    {
        Journal("NodeMgr GetGroupInfo " + std::to_string(groupId));
        for (const auto& group : Split(Env("HVK_FAKE_GROUPS"), ',')) {
            const auto parts = Split(group, ':');
            if (parts.size() == 2 && std::stoul(parts[0]) == groupId) {
                // The id, the type and the name are filled in; the rest of the record stays as the
                // caller left it.
                record->id = groupId;
                record->type = static_cast<uint32_t>(std::stoul(parts[1]));
                Copy(record->Name, "Group " + parts[0]);
                return 0;
            }
        }
        return kFailed;
    }
    RESULT64 ModifyGroup(const _Group_Data*, uint32_t) override { return kFailed; }
    RESULT64 DeleteGroup(uint32_t) override { return kFailed; }
    RESULT64 GetHostGroups(const char16_t*, IGroupInfos**) override { return kFailed; }
    RESULT64 FindFirstGroupHost(uint32_t, char16_t*, uint32_t*) override { return kFailed; }
    RESULT64 FindNextGroupHost(uint32_t, char16_t*) override { return kFailed; }
    // There are no unknown computers here: the record is made from the id itself, so "12" comes
    // back with the name "PC-12".
    RESULT64 GetHostInfo(const char16_t* hostId, _HOST_INFO_DATA* record) override
    {
        Journal("NodeMgr GetHostInfo " + Text(hostId));
        Copy(record->HOSTID, Text(hostId));
        Copy(record->ComputerName, "PC-" + Text(hostId));
        return 0;
    }
    RESULT64 GetHostHardware(const char16_t*, IHostHD**) override { return kFailed; }
    RESULT64 SetHostAccount(const char16_t*, const char16_t*, const char16_t*) override { return kFailed; }
    // The id must match an entry exactly, and without the setting no computer is ready. The list
    // is read again at each call, so a test can make a computer ready while the console runs.
    int32_t IsHostReady(const char16_t* hostId) override
    {
        Journal("NodeMgr IsHostReady " + Text(hostId));
        for (const auto& ready : Split(Env("HVK_FAKE_READY"), ',')) {
            if (ready == Text(hostId)) {
                return 1;
            }
        }
        return 0;
    }
    RESULT64 FindClose(uint32_t handle) override
    {
        // The handle is written in decimal: after a walk over two groups it is 0x4002, and the
        // line reads 16386.
        Journal("NodeMgr FindClose " + std::to_string(handle));
        return 0;
    }
    RESULT64 GetLocalNetGroups(INames**) override { return kFailed; }
    RESULT64 GetLocalNetHosts(const char16_t*, INames**, uintptr_t) override { return kFailed; }
    // Fails (with HVK_FAKE_LOGIN_RESULT, hexadecimal, when it is set), unless
    // HVK_FAKE_LOGIN_GATE names a file: then the login waits (up to 30 s) until that file
    // exists and succeeds.
    RESULT64 Login(const char16_t*, uint32_t, const char16_t*, const char16_t*) override
    {
        const std::string gate = Env("HVK_FAKE_LOGIN_GATE");
        if (gate.empty()) {
            // An unset result reads as 0, which would mean success, so it is turned into the
            // general failure here. Only the gate can make the login succeed.
            const RESULT64 result = EnvResult("HVK_FAKE_LOGIN_RESULT");
            return result != 0 ? result : kFailed;
        }
        // Written before the wait begins, so a test can see that the login is under way before it
        // creates the gate file.
        Journal("NodeMgr Login waits");
        // 3000 rounds of 10 ms make the 30 s. The limit keeps a test that never creates the file
        // from hanging; the login then returns success all the same.
        for (int i = 0; i < 3000 && access(gate.c_str(), F_OK) != 0; ++i) {
            usleep(10000);
        }
        Journal("NodeMgr Login returns");
        return 0;
    }
    RESULT64 Logout() override { return kFailed; }
    RESULT64 GetServerIP(char16_t* buffer, uint32_t size) override
    {
        Journal("NodeMgr GetServerIP " + std::to_string(size));
        const std::u16string ip = Utf8ToUtf16(Env("HVK_FAKE_SERVER_IP"));
        std::memcpy(buffer, ip.c_str(), (ip.size() + 1) * sizeof(char16_t));
        return 0;
    }
    RESULT64 GetServerName(char16_t* buffer, uint32_t size) override
    {
        Journal("NodeMgr GetServerName " + std::to_string(size));
        const std::u16string name = Utf8ToUtf16(Env("HVK_FAKE_SERVER_NAME"));
        std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(char16_t));
        return 0;
    }
    int32_t IsConnected() override { return 0; }
    RESULT64 ChangePassword(const char16_t*, const char16_t*) override { return kFailed; }
};

}  // namespace

// This factory takes no centre, because the node manager gets it through Init. The factories of
// the deployment, task, log and remote disk roles take it as their argument.
FAKE_EXPORT void* GetNodeMgrImp()
{
    Journal("factory NodeMgr");
    return static_cast<IUINodeMgr*>(new CFakeNodeMgr());
}

#elif defined(FAKE_ROLE_DEPLOYMGR)

namespace {

// The console role's interface begins with its IFuncNetImp base, as the real one does.
class CFakeDeployMgr : public IFuncNetImp, public CFakeObject {
public:
    CFakeDeployMgr() : CFakeObject("DeployMgr") {}
    // Init and UnInit succeed without a journal line, so of this role the journal shows just the
    // factory call and the release.
    RESULT64 Init(IMsgCenterImp*) override { return 0; }
    RESULT64 UnInit() override { return 0; }
};

}  // namespace

// The centre is only checked for null and is neither called nor stored.
FAKE_EXPORT void* GetSetupUIImp(IMsgCenterImp* centre)
{
    Journal(std::string("factory DeployMgr ") + (centre ? "centre" : "null"));
    return static_cast<IFuncNetImp*>(new CFakeDeployMgr());
}

#elif defined(FAKE_ROLE_TASK)

namespace {

// Two listings run side by side, each with its own handle and position: 0x5000 for tasks, 0x6000
// for task states. The positions are members, so each listing can be walked once at a time, and a
// new first call starts it again. Creating, changing and running tasks fail; deploying and
// undeploying are journaled and answer as the environment says.
class CFakeTask : public IHVKTask, public CFakeObject {
public:
    CFakeTask() : CFakeObject("HVKTaskCUI") {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t*, uint32_t, char16_t*, uint32_t*) override
    {
        return kFailed;
    }
    RESULT64 CreateTask(const uint8_t*, uint32_t, const NETHOSTID*, uint32_t) override { return kFailed; }
    RESULT64 UpdateTask(const uint8_t*, uint32_t, uint64_t) override { return kFailed; }
    RESULT64 RemoveTask(NETHOSTID, bool) override { return kFailed; }
    // As many tasks a call as there is room for; a short page is the last, answered with the
    // end code (as the service does).
    RESULT64 GetFirstTasks(_tagHVK_TASK_BASE* tasks, uint32_t* count, uint64_t* handle) override
    {
        // Written before TaskPage overwrites the count, so the line shows the room the console
        // offered and not the number of tasks it got.
        Journal("HVKTaskCUI GetFirstTasks " + std::to_string(*count));
        *handle = 0x5000;
        m_taskIndex = 0;
        return TaskPage(tasks, count);
    }
    RESULT64 GetNextTasks(uint64_t handle, _tagHVK_TASK_BASE* tasks, uint32_t* count) override
    {
        Journal("HVKTaskCUI GetNextTasks " + std::to_string(*count));
        // A handle that GetFirstTasks did not give out fails, with the count and the position
        // unchanged.
        return handle == 0x5000 ? TaskPage(tasks, count) : kFailed;
    }
    // The handle is not checked and the position is not reset; the next GetFirstTasks does that.
    RESULT64 EndGetTask(uint64_t) override
    {
        Journal("HVKTaskCUI EndGetTask");
        return 0;
    }
    RESULT64 GetTaskInfo(NETHOSTID taskID, _tagHVK_TASK_BASE* info) override
    {
        Journal("HVKTaskCUI GetTaskInfo " + Text(taskID.id));
        // Only the id is filled in. It is copied as raw characters to the full size of the field,
        // without a conversion, and the other fields keep what the caller put there.
        std::memcpy(info->TaskID, taskID.id, sizeof info->TaskID);
        return 0;
    }
    RESULT64 GetTaskDetail(NETHOSTID, uint8_t*, uint32_t*) override { return kFailed; }
    RESULT64 CheckTaskName(const char16_t*, const char16_t*, const char16_t*) override { return kFailed; }
    RESULT64 ExcuteTask(NETHOSTID, uint32_t, const NETHOSTID*, uint32_t) override { return kFailed; }
    RESULT64 EnableTask(NETHOSTID, const NETHOSTID*, uint32_t, bool) override { return kFailed; }
    RESULT64 Deploy(NETHOSTID taskID, const NETHOSTID* hosts, uint32_t count) override
    {
        // The task comes first and then the computers, joined by commas: task T for computers A
        // and B reads "Deploy T A,B".
        Journal("HVKTaskCUI Deploy " + Text(taskID.id) + " " + Ids(hosts, count));
        return EnvResult("HVK_FAKE_DEPLOY_RESULT");
    }
    RESULT64 UnDeploy(const NETHOSTID* taskID, const NETHOSTID* hosts, uint32_t count, bool removeImages) override
    {
        // Here the task is a pointer and may be null, which is written as "(null)". The last word
        // shows whether the images were to be removed as well.
        Journal("HVKTaskCUI UnDeploy " + (taskID ? Text(taskID->id) : std::string("(null)")) + " " +
                Ids(hosts, count) + (removeImages ? " remove" : " keep"));
        return EnvResult("HVK_FAKE_UNDEPLOY_RESULT");
    }
    // The state rows as the proxy gives them: a page with no row comes back zeroed.
    RESULT64 GetFisrtTasksOnPC(const _tagTaskStausFilter* filter, _tagHVK_TASK_STATUS* tasks, uint32_t* count,
                               uint64_t* handle) override
    {
        // Both ids of the filter are written, so a test can see whether the console asked by task,
        // by computer or by both. The filter itself must not be null.
        Journal("HVKTaskCUI GetFisrtTasksOnPC " + Text(filter->TaskID.id) + " pc=" + Text(filter->PCID.id) + " " +
                std::to_string(*count));
        *handle = 0x6000;
        m_statusIndex = 0;
        return StatusPage(m_statusIndex, tasks, count);
    }
    RESULT64 GetNextTasksOnPC(uint64_t handle, _tagHVK_TASK_STATUS* tasks, uint32_t* count) override
    {
        Journal("HVKTaskCUI GetNextTasksOnPC " + std::to_string(*count));
        // The position moves before the row is read, because it names the row given last. With the
        // rows "a,b" the first call gives a, the next one b, and the one after that the end code.
        return handle == 0x6000 ? StatusPage(++m_statusIndex, tasks, count) : kFailed;
    }
    RESULT64 EndGetTasksOnPC(uint64_t) override
    {
        Journal("HVKTaskCUI EndGetTasksOnPC");
        return 0;
    }
    RESULT64 CheckUpdates(NETHOSTID, const _tagTaskCheckInfo*, uint32_t) override { return kFailed; }
    RESULT64 NotifyStatusChanged(const _tagHVK_TASK_STATUS*) override { return kFailed; }
    RESULT64 GetTasksOnPCs(const NETHOSTID*, uint32_t, _tagHVK_TASK_STATUS*, uint32_t*) override { return kFailed; }
    RESULT64 GetTaskStatesVersion(uint64_t*) override { return kFailed; }

private:
    // Puts a comma before each id except the first. With a count of 0 the array is not touched, so
    // it may be null, and the text is empty.
    static std::string Ids(const NETHOSTID* hosts, uint32_t count)
    {
        std::string text;
        for (uint32_t i = 0; i < count; ++i) {
            text += (i ? "," : "") + Text(hosts[i].id);
        }
        return text;
    }
    // Fills one page and moves the position on. Three tasks with room for two give 2 tasks and
    // result 0, then 1 task and the end code. Exactly two tasks give a full page with 0 and then
    // an empty page with the end code. The caller must therefore use the tasks of a page even when
    // the end code comes with it.
    RESULT64 TaskPage(_tagHVK_TASK_BASE* tasks, uint32_t* count)
    {
        const auto rows = Split(Env("HVK_FAKE_TASKS"), ',');
        const uint32_t room = *count;
        uint32_t written = 0;
        for (; written < room && m_taskIndex < rows.size(); ++written, ++m_taskIndex) {
            const auto parts = Split(rows[m_taskIndex], ':');
            // Zeroed first, so fields without a setting here do not show the caller's old memory.
            std::memset(&tasks[written], 0, sizeof *tasks);
            Copy(tasks[written].TaskID, parts.at(0));
            // A task given without a name, as "5", gets an empty one.
            Copy(tasks[written].szTaskName, parts.size() > 1 ? parts[1] : "");
        }
        *count = written;
        return written < room ? kNoMore : 0;
    }
    // Gives one row a call, however much room the caller offers; the incoming count is not looked
    // at.
    RESULT64 StatusPage(size_t index, _tagHVK_TASK_STATUS* tasks, uint32_t* count)
    {
        const auto rows = Split(Env("HVK_FAKE_STATUS_ROWS"), ',');
        std::memset(tasks, 0, sizeof *tasks);
        if (index >= rows.size()) {
            *count = 0;
            return kNoMore;
        }
        // Only the task name comes from the setting; the other fields of the state stay zero.
        Copy(tasks->szTaskName, rows[index]);
        *count = 1;
        return 0;
    }

    // The task row to give next, whereas m_statusIndex is the state row given last.
    size_t m_taskIndex = 0;
    size_t m_statusIndex = 0;
};

}  // namespace

FAKE_EXPORT void* GetImp(IMsgCenterImp* centre)
{
    Journal(std::string("factory HVKTaskCUI ") + (centre ? "centre" : "null"));
    return static_cast<IHVKTask*>(new CFakeTask());
}

#elif defined(FAKE_ROLE_LOG)

namespace {

// Takes log records and writes them to the journal, but keeps none: reading, counting on details
// and removing logs all fail.
class CFakeLog : public IHVKLog, public CFakeObject {
public:
    CFakeLog() : CFakeObject("HVKLogCUI") {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t*, uint32_t, char16_t*, uint32_t*) override
    {
        return kFailed;
    }
    RESULT64 RecordLog(const void* log, uint32_t bytes) override
    {
        // The size comes in bytes and the text is UTF-16, two bytes a unit. "ab" with its
        // terminator is 6 bytes and becomes 3 units, of which the last is taken off below.
        std::u16string text(static_cast<const char16_t*>(log), bytes / 2);
        // A terminator counted in the size would otherwise end up as a zero character inside the
        // journal line. A text sent without one is left whole.
        if (!text.empty() && text.back() == u'\0') {
            text.pop_back();
        }
        Journal("HVKLogCUI RecordLog " + Utf16ToUtf8(text));
        return 0;
    }
    RESULT64 GetFirstLogs(uint64_t*, _tagHVK_LOG_ITEM*, uint32_t*, const _tagHVK_LOG_FILTER*) override
    {
        return kFailed;
    }
    RESULT64 GetNextLogs(uint64_t, _tagHVK_LOG_ITEM*, uint32_t*) override { return kFailed; }
    RESULT64 EndGet(uint64_t) override { return kFailed; }
    RESULT64 GetLogDetail(uint64_t, void*, uint32_t*) override { return kFailed; }
    RESULT64 RemoveLogs(const _tagHVK_LOG_FILTER*) override { return kFailed; }
};

}  // namespace

FAKE_EXPORT void* GetImp(IMsgCenterImp* centre)
{
    Journal(std::string("factory HVKLogCUI ") + (centre ? "centre" : "null"));
    return static_cast<IHVKLog*>(new CFakeLog());
}

#elif defined(FAKE_ROLE_REMOTEDISK)

namespace {

// The role can be bound, but each query answers that remote disks are not available, sets no
// output and writes no line. The journal shows only the factory call and the release.
class CFakeRemoteDisk : public IUIRemoteDiskMgr, public CFakeObject {
public:
    CFakeRemoteDisk() : CFakeObject("RemoteDiskMgr") {}
    RESULT64 FindFirst(IJBuilder*, IJBuilder**) override { return REMOTEDISK_E_NOT_AVAILABLE; }
    RESULT64 FindNext(IJBuilder*, IJBuilder**) override { return REMOTEDISK_E_NOT_AVAILABLE; }
    RESULT64 FindClose(IJBuilder*, IJBuilder**) override { return REMOTEDISK_E_NOT_AVAILABLE; }
    RESULT64 GetPartitionCount(IJBuilder*, IJBuilder**) override { return REMOTEDISK_E_NOT_AVAILABLE; }
    RESULT64 RefreshDisks(IJBuilder*, IJBuilder**) override { return REMOTEDISK_E_NOT_AVAILABLE; }
    RESULT64 GetPartitions(IJBuilder*, IJBuilder**) override { return REMOTEDISK_E_NOT_AVAILABLE; }
    RESULT64 GetDisks(IJBuilder*, IJBuilder**) override { return REMOTEDISK_E_NOT_AVAILABLE; }
    RESULT64 GetDiskCount(IJBuilder*, IJBuilder**) override { return REMOTEDISK_E_NOT_AVAILABLE; }
};

}  // namespace

FAKE_EXPORT void* GetRemoteDiskUIImp(IMsgCenterImp* centre)
{
    Journal(std::string("factory RemoteDiskMgr ") + (centre ? "centre" : "null"));
    return static_cast<IUIRemoteDiskMgr*>(new CFakeRemoteDisk());
}

#elif defined(FAKE_ROLE_USAGE)

namespace {

// Every call succeeds and nothing is stored, so the journal is the whole record of what the
// tracker sent and in which order.
class CFakeTrack : public ITrackDeploy, public CFakeObject {
public:
    CFakeTrack() : CFakeObject("UsageGather") {}
    int32_t Init(IMsgCenterImp* centre) override
    {
        Journal(std::string("UsageGather Init ") + (centre ? "centre" : "null"));
        return 0;
    }
    int32_t SendEvent(int32_t id) override
    {
        // Made unsigned before it is widened to 64 bits: a negative id would otherwise be
        // sign-extended, and -1 would read 0xffffffffffffffff instead of 0xffffffff.
        Journal("UsageGather SendEvent " + Hex(static_cast<uint32_t>(id)));
        return 0;
    }
    int32_t SetValue(int32_t id, uint32_t low, uint32_t high) override
    {
        // The halves are written as they come, low before high, and are not joined: 0x100000002
        // reads "0x2 0x1".
        Journal("UsageGather SetValue " + Hex(static_cast<uint32_t>(id)) + " " + Hex(low) + " " + Hex(high));
        return 0;
    }
    int32_t SetText(int32_t id, const char16_t* text) override
    {
        Journal("UsageGather SetText " + Hex(static_cast<uint32_t>(id)) + " " + Text(text));
        return 0;
    }
    int32_t SetServer(const char16_t* server) override
    {
        Journal("UsageGather SetServer " + Text(server));
        return 0;
    }
    int32_t Send() override
    {
        Journal("UsageGather Send");
        return 0;
    }
};

}  // namespace

FAKE_EXPORT void* GetUIImp()
{
    Journal("factory UsageGather");
    return static_cast<ITrackDeploy*>(new CFakeTrack());
}

#else
#error "FAKE_ROLE_* names the role of the module"
#endif
