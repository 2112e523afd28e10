// The usage-counter module uxmeter ("uxmeter.dll"), bound by name at each use
// (GetUsageProc). Counts and values are kept in <data folder>/uxmeter/counters.ini,
// reports and named actions appended to <data folder>/uxmeter/reports.log.
#pragma once

#include <cstdint>

// "SpyIncrement": adds amount to the counter; returns the new count (0 when not stored).
using SpyIncrementProc = int32_t (*)(uint32_t counterId, int32_t amount);
// "SpySetValueEx": sets the counter's value and extra value; 0 when stored, 1 otherwise.
using SpySetValueExProc = int32_t (*)(uint32_t counterId, int64_t value, int64_t extra);

// The reporter object of "GetSmartSpy": one per process, never released by its users.
// Values and texts collect until Send writes them as one report.
class ISmartSpy {
public:
    virtual int32_t Send() = 0;
    virtual int32_t SetValue(int32_t id, uint32_t low, uint32_t high) = 0;
    virtual int32_t SetText(int32_t id, const char16_t* text) = 0;

protected:
    ~ISmartSpy() = default;
};
using GetSmartSpyProc = ISmartSpy* (*)();

// "_BeginAction": a new action id (never all ones). "_SetActionData": records one named
// value for the action; 0 when stored.
using BeginActionProc = uint64_t (*)();
using SetActionDataProc = int32_t (*)(uint64_t action, const char16_t* name, uint32_t number,
                                      uint64_t value);
