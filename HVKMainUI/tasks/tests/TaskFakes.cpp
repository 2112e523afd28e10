/*
 * Replaces the host manager, task interface and file interface with in-memory objects whose state
 * tests set and read directly. Create, update and remove calls are recorded with their arguments
 * and answered with a result the test chose beforehand; successful creates and removals also
 * change the list that the paging and info calls read. A file handle pairs a path with a position,
 * while the bytes stay in one map keyed by path. Bound makes one of each object, hooks them into
 * the shared object and the wizard, and unhooks them before it drops its references.
 */
#include "TaskFakes.h"

#include <algorithm>
#include <cstring>

#include "AddTaskWnd.h"
#include "PageServices.h"
#include "UIPublic.h"
#include "nlohmann/json.hpp"

namespace tasktest {

namespace {

QString Text(const char16_t* field, size_t units) { return FixedFieldText(field, units); }

}  // namespace

// Takes UTF-16 bytes, not UTF-8: the count is halved to get units, and an odd last byte is
// dropped. Zeros at the end are stripped, so "A" sent as 4 bytes with its terminator becomes 2
// units and then the single letter.
std::string Utf8(const uint8_t* text, uint32_t bytes)
{
    std::u16string wide(reinterpret_cast<const char16_t*>(text), bytes / 2);
    while (!wide.empty() && wide.back() == u'\0')
        wide.pop_back();
    return QString::fromStdU16String(wide).toStdString();
}

// A host counts as ready unless a test has put its id in notReady, so unknown ids are ready too.
int32_t NodeMgr::IsHostReady(const char16_t* hostId)
{
    std::lock_guard<std::mutex> guard(lock);
    return notReady.contains(QString::fromUtf16(hostId)) ? 0 : 1;
}

RESULT64 NodeMgr::GetServerName(char16_t* buffer, uint32_t units)
{
    std::lock_guard<std::mutex> guard(lock);
    const std::u16string name = serverName.left(static_cast<int>(units) - 1).toStdU16String();
    // The whole buffer is zeroed before the copy, and the name was cut to units - 1, so a
    // terminator remains after it.
    std::fill(buffer, buffer + units, u'\0');
    std::copy(name.begin(), name.end(), buffer);
    return 0;
}

// Replaces the whole list. Ids are numbered from 1 on each call, padded to 12 decimal digits, so
// the first name gets the id ending in 000000000001 and tests can write that id down without
// looking it up.
void Task::SetTaskNames(const QStringList& names)
{
    std::lock_guard<std::mutex> guard(lock);
    all.clear();
    int number = 1;
    for (const QString& name : names) {
        _tagHVK_TASK_BASE record;
        std::memset(&record, 0, sizeof record);
        const std::u16string id = QStringLiteral("0000000A-0000-4000-8000-%1").arg(number++, 12, 10, QLatin1Char('0'))
                                      .toStdU16String();
        std::copy(id.begin(), id.end(), record.TaskID);
        const std::u16string wide = name.toStdU16String();
        std::copy(wide.begin(), wide.end(), record.szTaskName);
        all.push_back(record);
    }
}

RESULT64 Task::CreateTask(const uint8_t* text, uint32_t bytes, const NETHOSTID* hosts, uint32_t count)
{
    std::lock_guard<std::mutex> guard(lock);
    Created call;
    call.text = Utf8(text, bytes);
    call.bytes = bytes;
    for (uint32_t i = 0; i < count; ++i)
        call.hosts.push_back(Text(hosts[i].id, 40));
    // The call is recorded before createResult is looked at, so a test can also inspect a create
    // that was refused.
    created.push_back(call);
    if (createResult == 0) {
        // The service knows the task from now on (by the document's id and name).
        const nlohmann::json doc = nlohmann::json::parse(call.text, nullptr, false);
        // The parse does not throw: malformed text gives a discarded value, which is no object, so
        // the call is still recorded and answered but adds no task. When both keys are present
        // their values must be strings.
        if (doc.is_object() && doc.contains("id") && doc.contains("name")) {
            _tagHVK_TASK_BASE record;
            std::memset(&record, 0, sizeof record);
            const std::u16string id = QString::fromStdString(doc["id"].get<std::string>()).toStdU16String();
            const std::u16string name = QString::fromStdString(doc["name"].get<std::string>()).toStdU16String();
            // At most 39 units of the id and 79 of the name are copied into the zeroed record,
            // which keeps a terminator after each.
            std::copy(id.begin(), id.begin() + std::min<size_t>(id.size(), 39), record.TaskID);
            std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 79), record.szTaskName);
            all.push_back(record);
        }
    }
    return createResult;
}

RESULT64 Task::UpdateTask(const uint8_t* text, uint32_t bytes, uint64_t version)
{
    std::lock_guard<std::mutex> guard(lock);
    // Only the call is kept. The list is left alone, so a document with a new name does not rename
    // the task that GetNextTasks and GetTaskInfo return.
    updated.emplace_back(Utf8(text, bytes), version);
    return updateResult;
}

RESULT64 Task::RemoveTask(NETHOSTID taskId, bool removeImages)
{
    std::lock_guard<std::mutex> guard(lock);
    removed.emplace_back(Text(taskId.id, 40), removeImages);
    // A successful removal takes the task out of the list and out of each computer's list as well,
    // so later queries agree with each other. With a non-zero removeResult both stay as they were.
    if (removeResult == 0) {
        const QString id = Text(taskId.id, 40);
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [&](const _tagHVK_TASK_BASE& task) { return Text(task.TaskID, 40) == id; }),
                  all.end());
        for (auto& list : tasksOnPc) {
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const _tagHVK_TASK_STATUS& task) { return Text(task.TaskID.id, 40) == id; }),
                       list.end());
        }
    }
    return removeResult;
}

RESULT64 Task::GetFirstTasks(_tagHVK_TASK_BASE* tasks, uint32_t* count, uint64_t* handle)
{
    {
        // The lock is held in this inner block alone, because GetNextTasks takes the same
        // non-recursive mutex and would deadlock if it were still held.
        std::lock_guard<std::mutex> guard(lock);
        ++listings;
        *handle = ++m_handles;
        // Each listing has its own position under its own handle, so two listings can be paged
        // independently.
        m_positions[*handle] = 0;
    }
    return GetNextTasks(*handle, tasks, count);
}

RESULT64 Task::GetNextTasks(uint64_t handle, _tagHVK_TASK_BASE* tasks, uint32_t* count)
{
    std::lock_guard<std::mutex> guard(lock);
    ++taskPages;
    // A handle that is unknown or already finished writes nothing and, for a non-zero count, gets
    // the end code instead of an error.
    auto it = m_positions.find(handle);
    uint32_t written = 0;
    while (it != m_positions.end() && written < *count && it->second < all.size()) {
        tasks[written++] = all[it->second++];
    }
    // As the service: a short page is the last one, answered with the end code.
    if (written < *count) {
        m_positions.erase(handle);
        *count = written;
        return MakeResult(0x7ea, KIND_NO_MORE);
    }
    return 0;
}

RESULT64 Task::GetTaskInfo(NETHOSTID taskId, _tagHVK_TASK_BASE* info)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const _tagHVK_TASK_BASE& task : all) {
            if (Text(task.TaskID, 40) == Text(taskId.id, 40)) {
                *info = task;
                return 0;
            }
        }
    }
    // Tasks missing from the list are left to the base class, called after the lock is released so
    // that it is free to take it.
    return uifakes::FakeTask::GetTaskInfo(taskId, info);
}

RESULT64 Task::GetTaskDetail(NETHOSTID taskId, uint8_t* buffer, uint32_t* bytes)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Counts calls, not documents: a caller that asks for the size first and then for the text
        // adds two.
        ++detailCalls;
    }
    return uifakes::FakeTask::GetTaskDetail(taskId, buffer, bytes);
}

RESULT64 Task::CheckTaskName(const char16_t*, const char16_t*, const char16_t*)
{
    std::lock_guard<std::mutex> guard(lock);
    return checkNameResult;
}

RESULT64 Task::UnDeploy(const NETHOSTID* taskId, const NETHOSTID* hosts, uint32_t count, bool removeImages)
{
    // With computers given, the base class does the work. Without them the call is recorded here,
    // a null task id as a null string, and undeployResult is the answer.
    if (count > 0)
        return uifakes::FakeTask::UnDeploy(taskId, hosts, count, removeImages);
    std::lock_guard<std::mutex> guard(lock);
    undeployedAll.emplace_back(taskId ? Text(taskId->id, 40) : QString(), removeImages);
    return undeployResult;
}

bool FileOp::HasFile(const QString& path)
{
    std::lock_guard<std::mutex> guard(lock);
    return files.count(path.toStdU16String()) != 0;
}

std::vector<uint8_t> FileOp::File(const QString& path)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = files.find(path.toStdU16String());
    // A missing file and an empty one both give an empty vector; HasFile tells them apart.
    return it == files.end() ? std::vector<uint8_t>() : it->second;
}

void FileOp::PutFile(const QString& path, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    files[path.toStdU16String()] = std::move(bytes);
}

int64_t FileOp::Open(const char16_t* path, uint32_t access, uint32_t, uint32_t disposition)
{
    std::lock_guard<std::mutex> guard(lock);
    const std::u16string name(path);
    // Create-always with write access empties or creates the file and counts in writesOpened.
    // Other combinations need the file to exist already and leave its bytes alone.
    if (disposition == FIO_CREATE_ALWAYS && (access & FIO_GENERIC_WRITE)) {
        files[name].clear();
        ++writesOpened;
    } else if (files.count(name) == 0) {
        return FIO_INVALID_HANDLE;
    }
    const int64_t handle = ++m_next;
    m_open[handle] = Open_{name, 0};
    return handle;
}

RESULT64 FileOp::Read(int64_t handle, void* buffer, uint32_t size, uint32_t* read)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = m_open.find(handle);
    if (it == m_open.end())
        return MakeResult(0x7eb, KIND_BAD_ARGUMENT);
    const std::vector<uint8_t>& data = files[it->second.path];
    // The start is clamped to the file's size, so reading at or past the end succeeds with 0
    // bytes. At position 8 of a 10-byte file, a request for 4 bytes copies 2.
    const size_t from = std::min<size_t>(static_cast<size_t>(it->second.position), data.size());
    const size_t n = std::min<size_t>(size, data.size() - from);
    std::memcpy(buffer, data.data() + from, n);
    it->second.position += static_cast<int64_t>(n);
    *read = static_cast<uint32_t>(n);
    return 0;
}

RESULT64 FileOp::Write(int64_t handle, const void* buffer, uint32_t size, uint32_t* written)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = m_open.find(handle);
    if (it == m_open.end())
        return MakeResult(0x7ec, KIND_BAD_ARGUMENT);
    std::vector<uint8_t>& data = files[it->second.path];
    const size_t at = static_cast<size_t>(it->second.position);
    // The file grows only when the write passes its end, and a gap left by a seek is filled with
    // zeros: 2 bytes written at position 6 of a 4-byte file make it 8 bytes long, with bytes 4 and
    // 5 zero.
    if (data.size() < at + size)
        data.resize(at + size);
    std::memcpy(data.data() + at, buffer, size);
    it->second.position += size;
    *written = size;
    return 0;
}

RESULT64 FileOp::Seek(int64_t handle, int64_t distance, int64_t* position, uint32_t origin)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = m_open.find(handle);
    if (it == m_open.end())
        return MakeResult(0x7ed, KIND_BAD_ARGUMENT);
    const int64_t size = static_cast<int64_t>(files[it->second.path].size());
    // An origin other than end or current counts from the start. The file's size is not changed
    // here, even by a seek past its end.
    const int64_t base = origin == FIO_SEEK_END ? size : origin == FIO_SEEK_CURRENT ? it->second.position : 0;
    it->second.position = base + distance;
    if (position)
        *position = it->second.position;
    return 0;
}

RESULT64 FileOp::Close(int64_t handle)
{
    std::lock_guard<std::mutex> guard(lock);
    return m_open.erase(handle) ? 0 : MakeResult(0x7ee, KIND_BAD_ARGUMENT);
}

RESULT64 FileOp::GetSpecialFolder(char16_t* buffer, int32_t folder, bool)
{
    if (folder != FIO_FOLDER_COMMON_APPDATA)
        return MakeResult(0x7ef, KIND_BAD_ARGUMENT);
    const std::u16string path = u"/srv/hvk-data";
    // FIO_MAX_PATH units are cleared whatever the path's length, so the caller's buffer must be at
    // least that large.
    std::fill(buffer, buffer + FIO_MAX_PATH, u'\0');
    std::copy(path.begin(), path.end(), buffer);
    return 0;
}

// All three fakes are created even when a flag leaves one unbound, so the public references stay
// valid and a test can still set their fields.
Bound::Bound(bool withTask, bool withFiles)
    : nodeMgr(*new NodeMgr()), task(*new Task()), files(*new FileOp()), m_shared(CUIPublic::GetInstance()),
      m_nodeMgr(&nodeMgr), m_task(&task), m_files(&files)
{
    m_shared->InitOsNames();
    m_shared->BindForTests(m_nodeMgr, withTask ? m_task : nullptr);
    // Page services start from a fresh value before they are connected, so nothing set by an
    // earlier test carries over.
    GetPageServices() = PageServices();
    ConnectPageServicesToShell();
    FileOp* files = m_files;
    CAddTaskWnd::SetFileOpSource([files, withFiles]() -> IFileOP* {
        if (!withFiles)
            return nullptr;
        // Each caller gets a reference of its own to release; Bound keeps the one it drops in its
        // destructor.
        files->AddRef();
        return files;
    });
}

Bound::~Bound()
{
    // The hooks are cleared before the references are released, so neither the wizard's source nor
    // the shared object still points to a fake that may be gone.
    CAddTaskWnd::SetFileOpSource(nullptr);
    m_shared->BindForTests(nullptr, nullptr);
    GetPageServices() = PageServices();
    m_shared->Release();
    m_nodeMgr->Release();
    m_task->Release();
    m_files->Release();
}

}  // namespace tasktest
