// How far the disk picker's query of the computer's disks has come, for the remote file
// source that may use the disk list the picker prepared: 0 no query has ended (also after
// the picker went), 1 the last one succeeded, 2 it failed. Written by the picker's worker
// and destructor, read by the source's thread.
#pragma once

#include <atomic>
#include <cstdint>

enum : int32_t { DISKQUERY_PENDING = 0, DISKQUERY_DONE = 1, DISKQUERY_FAILED = 2 };

// The value the source reads.
std::atomic<int32_t>& DiskQueryState();
// A picker's query has ended with state.
void SetDiskQueryState(int32_t state, const void* picker);
// A picker goes: the state goes back to 0, unless a later query of another picker wrote it
// (a detached picker may go after the next wizard's picker has answered).
void ResetDiskQueryState(const void* picker);
