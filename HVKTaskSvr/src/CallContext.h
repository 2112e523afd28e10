// The connection of the packet being served on this thread (0 for in-process calls), so
// that the operations can bind agent calls to their sender and handles to their owner.
#pragma once

#include <cstdint>

struct TaskCallContext {
    uint64_t connection = 0;
    bool fromPacket = false;
};

TaskCallContext& CurrentTaskCall();

class CTaskCallScope {
public:
    explicit CTaskCallScope(uint64_t connection) : m_saved(CurrentTaskCall())
    {
        CurrentTaskCall() = TaskCallContext{connection, true};
    }
    ~CTaskCallScope() { CurrentTaskCall() = m_saved; }
    CTaskCallScope(const CTaskCallScope&) = delete;
    CTaskCallScope& operator=(const CTaskCallScope&) = delete;

private:
    TaskCallContext m_saved;
};
