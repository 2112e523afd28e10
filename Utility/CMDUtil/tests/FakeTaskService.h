// A stand-in for the task service: members with the task interface's names and parameter
// types that record what reached them and touch every byte the real service would
// (reading inputs up to their counts, writing outputs up to their counts), so that a
// missing size check shows up under AddressSanitizer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "IMsgCenter.h"
#include "ResultCode.h"

// Each service method notes its own name in called, stores selected arguments in the shared record
// fields, folds input arrays into sum through Read and overwrites output arrays through Fill. It
// then returns the preset result, unless an argument check returns an error first. The record
// structs give those reads and writes their exact extents, with sizes pinned at compile time.
// Nothing is reset between calls, so a field a method doesn't set still holds what an earlier call
// left there.
struct TestTaskBase {
    NETHOSTID id;
    uint32_t type;
    char16_t name[80];
    uint32_t backupMode;
};
// 80 bytes of id, 4 of type, 160 of name (80 two-byte units) and 4 of backupMode. Fill multiplies
// by this size, so a different layout would shift the end of every write.
static_assert(sizeof(TestTaskBase) == 248, "task base is 248 bytes");

struct TestTaskStatus {
    NETHOSTID task;
    NETHOSTID computer;
    // Pads the record after its two 80-byte ids: 80 + 80 + 196 = 356.
    uint8_t rest[196];
};
static_assert(sizeof(TestTaskStatus) == 356, "task status is 356 bytes");

struct TestTaskFilter {
    NETHOSTID computer;
    NETHOSTID task;
};

struct TestTaskCheck {
    NETHOSTID task;
    uint64_t version;
};
// The 80-byte id already ends on a multiple of 8, so version follows without padding.
static_assert(sizeof(TestTaskCheck) == 88, "task check is 88 bytes");

class FakeTaskService {
public:
    virtual ~FakeTaskService() = default;

    std::u16string called;
    uint64_t sum = 0;      // folds every byte read, so the reads cannot be optimised away
    uint32_t u32a = 0, u32b = 0;
    uint64_t u64a = 0;
    bool flag = false;
    NETHOSTID id{};
    // Holds an address the method received, for comparison only; what it points to may be gone
    // after the call.
    const void* pointer = nullptr;
    // Set before a call to choose its return code. Methods return it after writing their outputs,
    // so a failure code can come with filled outputs.
    RESULT64 result = 0;

    // A null pointer reads nothing, even with a nonzero count.
    void Read(const void* p, uint64_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        for (uint64_t i = 0; p && i < n; ++i) {
            sum += b[i];
        }
    }
    // Methods that fill arrays pass different byte values, so the contents show which one wrote
    // them.
    static void Fill(void* p, uint64_t n, uint8_t value)
    {
        if (p && n) {
            std::memset(p, value, n);
        }
    }

    virtual RESULT64 CreateTask(const uint8_t* pTask, uint32_t bytes, const NETHOSTID* pcs, uint32_t count)
    {
        called = u"CreateTask";
        Read(pTask, bytes);
        // The count is widened before multiplying: in 32-bit arithmetic 53687092 ids of 80 bytes
        // would wrap to 64 bytes and hide an oversized count.
        Read(pcs, uint64_t(count) * sizeof(NETHOSTID));
        pointer = pTask;
        u32a = bytes;
        u32b = count;
        return result;
    }
    virtual RESULT64 UpdateTask(const uint8_t* pTask, uint32_t bytes, uint64_t version)
    {
        called = u"UpdateTask";
        Read(pTask, bytes);
        u32a = bytes;
        u64a = version;
        return result;
    }
    virtual RESULT64 RemoveTask(NETHOSTID taskId, bool removeImages)
    {
        called = u"RemoveTask";
        id = taskId;
        flag = removeImages;
        return result;
    }
    virtual RESULT64 GetFirstTasks(TestTaskBase* tasks, uint32_t* count, uint64_t* handle)
    {
        called = u"GetFirstTasks";
        if (!tasks || !count) return MakeResult(1, KIND_BAD_ARGUMENT);
        // Writes the full capacity given on entry, before the count is lowered. With a count of 3,
        // 744 bytes are written and 2 is reported.
        Fill(tasks, uint64_t(*count) * sizeof(TestTaskBase), 0x5A);
        u32a = *count;
        // The zero test keeps an empty request at 0 instead of wrapping to the largest 32-bit
        // value.
        if (*count) *count -= 1;
        if (handle) *handle = 0x1122334455667788ull;
        return result;
    }
    virtual RESULT64 GetNextTasks(uint64_t handle, TestTaskBase* tasks, uint32_t* count)
    {
        called = u"GetNextTasks";
        // Recorded before the argument check, so the handle can be inspected even when the call is
        // refused.
        u64a = handle;
        if (!tasks || !count) return MakeResult(2, KIND_BAD_ARGUMENT);
        Fill(tasks, uint64_t(*count) * sizeof(TestTaskBase), 0x6B);
        return result;
    }
    virtual RESULT64 EndGetTask(uint64_t handle)
    {
        called = u"EndGetTask";
        u64a = handle;
        return result;
    }
    virtual RESULT64 GetTaskInfo(NETHOSTID taskId, TestTaskBase* info)
    {
        called = u"GetTaskInfo";
        id = taskId;
        Fill(info, info ? sizeof(*info) : 0, 0x7C);
        return result;
    }
    virtual RESULT64 GetTaskDetail(NETHOSTID taskId, uint8_t* buffer, uint32_t* bytes)
    {
        called = u"GetTaskDetail";
        id = taskId;
        // Keeps the address of the length, not of the buffer.
        pointer = bytes;
        if (!bytes) return MakeResult(3, KIND_BAD_ARGUMENT);
        // Must run before the length is overwritten, since it fills the capacity the caller
        // claimed. A capacity of 64 gets 64 bytes written and a length of 10; a capacity of 4 gets
        // 4 bytes, then the too-small code with 10 as the needed length.
        Fill(buffer, *bytes, 0x3D);
        if (!buffer || *bytes < 10) {
            *bytes = 10;
            return MakeResult(0x224, KIND_BUFFER_TOO_SMALL);
        }
        *bytes = 10;
        return result;
    }
    virtual RESULT64 ExcuteTask(NETHOSTID taskId, uint32_t mode, const NETHOSTID* pcs, uint32_t count)
    {
        called = u"ExcuteTask";
        id = taskId;
        u32a = mode;
        u32b = count;
        Read(pcs, uint64_t(count) * sizeof(NETHOSTID));
        return result;
    }
    virtual RESULT64 EnableTask(NETHOSTID taskId, const NETHOSTID* pcs, uint32_t count, bool enable)
    {
        called = u"EnableTask";
        id = taskId;
        u32b = count;
        flag = enable;
        Read(pcs, uint64_t(count) * sizeof(NETHOSTID));
        return result;
    }
    virtual RESULT64 Deploy(NETHOSTID taskId, const NETHOSTID* pcs, uint32_t count)
    {
        called = u"Deploy";
        id = taskId;
        u32b = count;
        Read(pcs, uint64_t(count) * sizeof(NETHOSTID));
        return result;
    }
    virtual RESULT64 UnDeploy(const NETHOSTID* taskId, const NETHOSTID* pcs, uint32_t count, bool removeImages)
    {
        called = u"UnDeploy";
        // The id comes by pointer here; null leaves the id from an earlier call in place.
        if (taskId) id = *taskId;
        u32b = count;
        flag = removeImages;
        Read(pcs, uint64_t(count) * sizeof(NETHOSTID));
        return result;
    }
    virtual RESULT64 GetFisrtTasksOnPC(const TestTaskFilter* filter, TestTaskStatus* tasks, uint32_t* count,
                                       uint64_t* handle)
    {
        called = u"GetFisrtTasksOnPC";
        Read(filter, filter ? sizeof(*filter) : 0);
        if (!tasks || !count) return MakeResult(4, KIND_BAD_ARGUMENT);
        Fill(tasks, uint64_t(*count) * sizeof(TestTaskStatus), 0x11);
        if (handle) *handle = 7;
        return result;
    }
    virtual RESULT64 GetNextTasksOnPC(uint64_t handle, TestTaskStatus* tasks, uint32_t* count)
    {
        called = u"GetNextTasksOnPC";
        u64a = handle;
        if (!tasks || !count) return MakeResult(5, KIND_BAD_ARGUMENT);
        Fill(tasks, uint64_t(*count) * sizeof(TestTaskStatus), 0x22);
        return result;
    }
    virtual RESULT64 EndGetTasksOnPC(uint64_t handle)
    {
        called = u"EndGetTasksOnPC";
        u64a = handle;
        return result;
    }
    virtual RESULT64 CheckUpdates(NETHOSTID pc, const TestTaskCheck* checks, uint32_t count)
    {
        called = u"CheckUpdates";
        id = pc;
        u32b = count;
        for (uint32_t i = 0; checks && i < count; ++i) {
            // Loads version as a whole 64-bit value, unlike the bytewise Read, so the array's
            // alignment matters as well as its length.
            sum += checks[i].version;  // an aligned read of each record
            Read(&checks[i].task, sizeof(NETHOSTID));
        }
        return result;
    }
    virtual RESULT64 NotifyStatusChanged(const TestTaskStatus* changed)
    {
        called = u"NotifyStatusChanged";
        pointer = changed;
        Read(changed, changed ? sizeof(*changed) : 0);
        return result;
    }
    virtual RESULT64 GetTasksOnPCs(const NETHOSTID* pcs, uint32_t count, TestTaskStatus* tasks, uint32_t* taskCount)
    {
        called = u"GetTasksOnPCs";
        u32b = count;
        // The inputs are read before the output pointers are checked, so the id count is exercised
        // even when the call is refused.
        Read(pcs, uint64_t(count) * sizeof(NETHOSTID));
        if (!tasks || !taskCount) return MakeResult(6, KIND_BAD_ARGUMENT);
        Fill(tasks, uint64_t(*taskCount) * sizeof(TestTaskStatus), 0x33);
        return result;
    }
    virtual RESULT64 GetTaskStatesVersion(uint64_t* version)
    {
        called = u"GetTaskStatesVersion";
        if (version) *version = 0x5151;
        return result;
    }
    // Not in the table: a packet naming it is not dispatched.
    virtual RESULT64 CheckTaskName(const char16_t*)
    {
        called = u"CheckTaskName";
        return result;
    }
};

// Text must be non-null. At most 39 units are copied into the zeroed 40-unit id, so longer text is
// cut and a terminating zero always remains.
inline NETHOSTID MakeId(const char16_t* text)
{
    NETHOSTID id{};
    for (int i = 0; text[i] && i < 39; ++i) {
        id.id[i] = text[i];
    }
    return id;
}
