// The registry of open enumerations. Handles are 64-bit values from 1 that are never given
// out twice in a process; each belongs to the connection that opened it, a connection holds
// a bounded number, and closing the connection frees them. The registry hands out shared
// references, so ending a handle while another call still reads its page is safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "interfaces/IHVKTask.h"

class CHandleObj {
public:
    virtual ~CHandleObj() = default;
    // One page at a time per handle.
    std::mutex pageLock;
};

// A task enumeration: the largest task row id handed out so far.
class CTaskGetHandle : public CHandleObj {
public:
    uint64_t lastId = 0;
};

// A per-computer enumeration: the last deployment row id and the filter.
class CTaskOnPcGetHandle : public CHandleObj {
public:
    uint64_t lastId = 0;
    _tagTaskStausFilter filter{};
};

class CHandleMgr {
public:
    static constexpr size_t kMaxPerConnection = 64;

    // The new handle, or 0 when the connection already holds kMaxPerConnection.
    uint64_t Add(std::shared_ptr<CHandleObj> object, uint64_t owner);
    void Remove(uint64_t handle, uint64_t owner);
    // The object of an open handle that the owner opened, else null.
    std::shared_ptr<CHandleObj> Find(uint64_t handle, uint64_t owner);
    void RemoveOwner(uint64_t owner);
    size_t Count();

    template <class T>
    std::shared_ptr<T> FindAs(uint64_t handle, uint64_t owner)
    {
        return std::dynamic_pointer_cast<T>(Find(handle, owner));
    }

private:
    struct Entry {
        std::shared_ptr<CHandleObj> object;
        uint64_t owner;
    };
    std::mutex m_lock;
    std::map<uint64_t, Entry> m_map;
};
