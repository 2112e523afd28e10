// The task states of a list's computers, read from the task service in calls of a few hundred
// computers each, several calls at once: a group of thousands of computers takes the time of
// about one call instead of one after another.
#pragma once

#include <QString>
#include <vector>

#include "interfaces/IHVKTask.h"

// What ReadTaskStatesInCalls found.
enum class StatesRead {
    // Every call answered: perCall holds each computer's records as the service sent them.
    Whole,
    // The first call was answered "no such call": an older service, without the batched call.
    NotServed,
    // A call failed otherwise (the service went away or did not answer in time, the program is
    // ending): perCall holds only some computers, perhaps none.
    Partial,
};

// The task service's answer to a function it does not have (its dispatcher's code).
constexpr RESULT64 kTaskCallUnknown = 0x660003;

// Whether a call's result says the service does not know the call: its dispatcher found no
// such function, or the receiver has no task module at all.
bool TaskCallNotServed(RESULT64 result);

// Computers of one call, and the most records one reply may hold.
constexpr int kStatesPcsPerCall = 500;
constexpr uint32_t kMaxStatesPerCall = 64 * 1024;
// Calls in flight at once for one read.
constexpr int kStatesCallsAtOnce = 4;

// The records of the computers of ids (their host id texts): perCall[k] holds what call k
// answered for ids[k * kStatesPcsPerCall ...], so that reading them in order gives the
// records in the order calls made one after another would. The calls are made on the
// calling thread and on up to three threads of their own, all ended before it returns.
// A read that failed writes one line to the log, with the first failed call's code.
StatesRead ReadTaskStatesInCalls(IHVKTask* task, const std::vector<QString>& ids,
                                 std::vector<std::vector<_tagHVK_TASK_STATUS>>& perCall);
