// The object model shared by every module: the reference-counted root, the message
// handler base, the console plug-in base, the owning holder and 64-bit result codes.
#pragma once

#include <atomic>
#include <cstdint>

#include "ResultCode.h"

class IMsgCenterImp;

// Root of every interface object. A new object has count 1, owned by its creator.
// Deletion always runs in the module that created the object (deleting destructor).
class IOVObject {
public:
    IOVObject();
    virtual int32_t AddRef();
    virtual int32_t Release();
    virtual void OnFinalRelease();
    virtual ~IOVObject();

    IOVObject(const IOVObject&) = delete;
    IOVObject& operator=(const IOVObject&) = delete;

private:
    std::atomic<int32_t> m_refCount;
};

// A handler that the message centre calls for one module id. The id is fixed at
// construction; the centre reads it through GetModuleId when the handler registers.
class IFuncLocalImp : public virtual IOVObject {
public:
    explicit IFuncLocalImp(uint32_t moduleId) : m_moduleId(moduleId) {}
    // json: UTF-16 text of jsonBytes bytes, not necessarily terminated (null, 0 when no body).
    // *replyBytes: in the capacity in bytes, out the bytes written (unchanged when no reply).
    virtual RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type,
                            const char16_t* json, uint32_t jsonBytes,
                            char16_t* reply, uint32_t* replyBytes) = 0;
    uint32_t GetModuleId() const { return m_moduleId; }

protected:
    const uint32_t m_moduleId;
};

// Base of the console-side plug-in interfaces.
class IFuncNetImp : public virtual IOVObject {
public:
    virtual RESULT64 Init(IMsgCenterImp* msgCenter) = 0;
    virtual RESULT64 UnInit() = 0;
};

// Adopts the reference it is given; never adds one. Built from a library name it binds
// "GetImp" of that library.
template <class T>
class COvAutoPtr {
public:
    COvAutoPtr() = default;
    explicit COvAutoPtr(T* p) : m_p(p) {}
    explicit COvAutoPtr(const char* libraryName);
    virtual ~COvAutoPtr() { Release(); }

    COvAutoPtr(const COvAutoPtr&) = delete;
    COvAutoPtr& operator=(const COvAutoPtr&) = delete;
    // The reference moves with the holder.
    COvAutoPtr(COvAutoPtr&& other) noexcept : m_p(other.Detach()) {}
    COvAutoPtr& operator=(COvAutoPtr&& other) noexcept
    {
        if (this != &other)
            Attach(other.Detach());
        return *this;
    }

    void Release()
    {
        if (m_p) {
            T* p = m_p;
            m_p = nullptr;
            static_cast<IOVObject*>(p)->Release();
        }
    }
    T* Attach(T* p)
    {
        Release();
        m_p = p;
        return p;
    }
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

#include "ModuleBinding.h"

template <class T>
COvAutoPtr<T>::COvAutoPtr(const char* libraryName)
    : m_p(static_cast<T*>(LoadImp(libraryName, nullptr)))
{
}
