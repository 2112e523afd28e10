// The console's usage interface (module UsageGather, export "GetUIImp" -> ITrackDeploy):
// single events and the values and texts of one operation, sent as one report.
//
// The module keeps reports on this computer only, and only while the user takes part
// ("uxmeter.ini" [UserExperience] "JOIN" beside the module); nothing leaves the machine.
// No result of these operations is examined by the console.
#pragma once

#include <cstdint>

#include "OVObject.h"

class IMsgCenterImp;

class ITrackDeploy : public virtual IOVObject {
public:
    // The console's message centre (may be null); kept with a reference of its own.
    virtual int32_t Init(IMsgCenterImp* centre) = 0;
    // One event, reported at once.
    virtual int32_t SendEvent(int32_t id) = 0;
    // One value of the report being collected; a later value of the same id replaces it.
    virtual int32_t SetValue(int32_t id, uint32_t low, uint32_t high) = 0;
    // One text of the report being collected (null counts as empty).
    virtual int32_t SetText(int32_t id, const char16_t* text) = 0;
    // The usage server's name as the console's settings give it.
    virtual int32_t SetServer(const char16_t* server) = 0;
    // Writes what was collected as one report and starts a new one.
    virtual int32_t Send() = 0;
};

// "GetUIImp": a new object with one reference for the caller, or null.
using GetUIImpProc = void* (*)();
