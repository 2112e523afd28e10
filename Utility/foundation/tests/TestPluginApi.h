// The interface of the two test plug-ins (built from one source under two names).
#pragma once

#include <atomic>
#include <cstdint>

#include "OVObject.h"

class ITestPlugin : public IOVObject {
public:
    // "singleton" for the object of "GetImp", "other" for the one of "GetOtherImp".
    virtual const char* Kind() = 0;
    // The address of this module's process singleton slot.
    virtual const void* SingletonSlot() = 0;
    // Keeps a CEventLock of the create form alive inside this module (true when valid).
    virtual bool CreateProcessLock() = 0;
    virtual void DropProcessLock() = 0;
    // Whether CEventLock's open form finds the event from inside this module.
    virtual bool CanOpenProcessLock() = 0;
    // Runs one CAutoEventLock section inside this module: counts itself into inside and
    // records the largest number of sections seen at once in maxInside.
    virtual void GuardedSection(std::atomic<int>* inside, std::atomic<int>* maxInside,
                                int holdMs) = 0;
    // WriteLog and the usage counters as this module's copy of the foundation does them.
    virtual void Log(const char16_t* text) = 0;
    virtual int32_t CountUsage(uint32_t counterId, int32_t amount) = 0;
};
