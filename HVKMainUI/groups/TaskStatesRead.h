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
    // The first call failed: a service without the batched call, or none at all.
    FirstCallFailed,
    // A later call failed (or the program is ending): perCall holds only some computers.
    Partial,
};

// Computers of one call, and the most records one reply may hold.
constexpr int kStatesPcsPerCall = 500;
constexpr uint32_t kMaxStatesPerCall = 64 * 1024;
// Calls in flight at once for one read.
constexpr int kStatesCallsAtOnce = 4;

// The records of the computers of ids (their host id texts): perCall[k] holds what call k
// answered for ids[k * kStatesPcsPerCall ...], so that reading them in order gives the
// records in the order calls made one after another would. The calls are made on the
// calling thread and on up to three threads of their own, all ended before it returns.
StatesRead ReadTaskStatesInCalls(IHVKTask* task, const std::vector<QString>& ids,
                                 std::vector<std::vector<_tagHVK_TASK_STATUS>>& perCall);
