// How far the disk picker's query of the computer's disks has come, for the remote file
// source that may use the disk list the picker prepared: 0 no query has ended (also after
// the picker went), 1 the last one succeeded, 2 it failed. Written by the picker's worker
// and destructor, read by the source's thread.
#pragma once

#include <atomic>
#include <cstdint>

enum : int32_t { DISKQUERY_PENDING = 0, DISKQUERY_DONE = 1, DISKQUERY_FAILED = 2 };

std::atomic<int32_t>& DiskQueryState();
