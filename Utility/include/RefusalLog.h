// The log lines of refused requests of peers that nothing vouches for. Such a peer can send
// refused requests as fast as the network carries them; with a line for each it would push
// the older lines (an attack's first trace among them) out of the rotated logs. So refusals
// are counted per source address and kind, and only the first of each and then every
// thousandth after it is written, with the count so far. Past kRefusalCountsKept pairs, the
// refusals of pairs not yet counted share one count, written the same way after a line that
// says so (RefusalCounts.h): the table is never emptied.
#pragma once

#include <cstdint>
#include <string>

#include "ResultCode.h"

class IMsgCenterImp;

// Refusals written per source address and kind: the first, then one per this many.
constexpr uint64_t kRefusalLogEvery = 1000;
// Pairs of address and kind counted apart; refusals of any further pair share one count.
constexpr size_t kRefusalCountsKept = 4096;

// Counts one more refusal of this kind from source (per module): how many came from there,
// this one included, when its line is to be written (the first, 1001st, 2001st, ...); 0
// when it is only counted. For a pair beyond kRefusalCountsKept it is the shared count, and
// a line saying so is written before.
uint64_t RefusalToWrite(const std::string& source, uint64_t kind);

// The remote address of a connection of the centre, as text; empty when it is not known.
std::string ConnectionSource(IMsgCenterImp* centre, uint64_t connection);

// RaiseFailure for a request refused to a peer that nothing vouches for, from source (its
// address; empty when unknown): the failure line, with the source and the count so far, is
// written only for the first refusal of that code from that source and every thousandth
// after it. Returns code.
RESULT64 RaiseRefusal(const char* file, uint32_t place, RESULT64 code, const std::string& source);
