// The log lines of refused requests of peers that nothing vouches for. Such a peer can send
// refused requests as fast as the network carries them; with a line for each it would push
// the older lines (an attack's first trace among them) out of the rotated logs. So refusals
// are counted per source address and kind, and only the first of each and then every
// thousandth after it is written, with the count so far.
#pragma once

#include <cstdint>
#include <string>

#include "ResultCode.h"

class IMsgCenterImp;

// Refusals written per source address and kind: the first, then one per this many.
constexpr uint64_t kRefusalLogEvery = 1000;
// Addresses and kinds counted at once; past that the counts start over.
constexpr size_t kRefusalCountsKept = 4096;

// How many refusals of this kind came from source in this module, this one included.
uint64_t CountRefusal(const std::string& source, uint64_t kind);
// True for the counts whose refusal is written: 1, 1001, 2001, ...
bool IsWrittenRefusal(uint64_t count);

// The remote address of a connection of the centre, as text; empty when it is not known.
std::string ConnectionSource(IMsgCenterImp* centre, uint64_t connection);

// RaiseFailure for a request refused to a peer that nothing vouches for, from source (its
// address; empty when unknown): the failure line, with the source and the count so far, is
// written only for the first refusal of that code from that source and every thousandth
// after it. Returns code.
RESULT64 RaiseRefusal(const char* file, uint32_t place, RESULT64 code, const std::string& source);
