/*
 * An intrusive reference count that starts at 1 for the creator; the release that brings it to 0
 * runs OnFinalRelease, then deletes the object.
 */
#include "OVObject.h"

IOVObject::IOVObject() : m_refCount(1) {}

IOVObject::~IOVObject() = default;

int32_t IOVObject::AddRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t IOVObject::Release()
{
    const int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count != 0) {
        return count;
    }
    OnFinalRelease();
    delete this;
    return 0;
}

void IOVObject::OnFinalRelease() {}
