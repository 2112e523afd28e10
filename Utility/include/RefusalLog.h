// The log lines of what peers did that this side refused or closed them for. Such a peer
// can do it as fast as the network carries it; with a line for each it would push the older
// lines (an attack's first trace among them) out of the rotated logs. So such events are
// counted per source address and kind, and only the first of each is written and then at
// most one per kRefusalLogEvery and per kRefusalPairGap, with the count so far; all sources
// together write kRefusalLinesPerSecond such lines a second after a burst of
// kRefusalLinesBurst. Past kRefusalCountsKept pairs, a pair quiet for kRefusalPairAge makes
// room for a new one; while none is, the new pairs share one count, written in a line of its
// own that gives the count as that of all of them (RefusalCounts.h). A pair quiet for
// kRefusalPairQuiet is written again at its next line, with how many were left out since its
// last: an occasional line is never lost. Peers something vouches for are counted apart from
// strangers, and logged-in consoles apart from pinned keys (computers), each with a table and
// lines of their own under the same bounds, so that neither strangers nor a reconnect storm of
// computers use up the lines of an administrator's console.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "PeerStanding.h"
#include "ResultCode.h"

class IMsgCenterImp;

// Refusals written per source address and kind: the first, then at most one per this many...
constexpr uint64_t kRefusalLogEvery = 1000;
// ...and at most one per this time.
constexpr std::chrono::milliseconds kRefusalPairGap{1000};
// All sources and kinds together: this many lines a second after a burst of up to
// kRefusalLinesBurst (and a line a second at most that tells how many were left out).
constexpr uint32_t kRefusalLinesPerSecond = 5;
constexpr uint32_t kRefusalLinesBurst = 50;
// Pairs of address and kind counted apart; refusals of any further pair share one count...
constexpr size_t kRefusalCountsKept = 4096;
// ...until the least recently seen pair has been quiet this long and gives up its place.
constexpr std::chrono::milliseconds kRefusalPairAge{5 * 60 * 1000};
// A pair not seen for this long is written again at its next line.
constexpr std::chrono::milliseconds kRefusalPairQuiet{60 * 1000};

// Kinds of counted events that are not result codes, apart from every RESULT64 (whose high
// half is 0 in the kinds counted here).
constexpr uint64_t kPeerEventKinds = 0xffffffff00000000ull;
enum PeerEventKind : uint64_t {
    kPeerEventUntrustedEnds = kPeerEventKinds + 1,     // the deployment server: a stranger's connection ended
    kPeerEventNoHandshake = kPeerEventKinds + 2,       // the centre: no TLS handshake or no certificate
    kPeerEventDelayedAnswers = kPeerEventKinds + 3,    // the centre: too many delayed answers waited
    kPeerEventHelloLate = kPeerEventKinds + 4,         // the centre: handshake and hello not done in time
    kPeerEventFrameStalled = kPeerEventKinds + 5,      // the centre: a frame stopped or came too slowly
    kPeerEventNotVouched = kPeerEventKinds + 6,        // the centre: no login or pin in time
    kPeerEventSilent = kPeerEventKinds + 7,            // the centre: a stranger fell silent
    kPeerEventNoReading = kPeerEventKinds + 8,         // the centre: a stranger does not read its answers
    kPeerEventKeyUpdates = kPeerEventKinds + 9,        // the centre: too many TLS key updates
    kPeerEventMalformedFrame = kPeerEventKinds + 10,   // the centre: a malformed frame
    kPeerEventFrameTooLarge = kPeerEventKinds + 11,    // the centre: a stranger's frame over its bound
    kPeerEventRefusedHello = kPeerEventKinds + 12,     // the centre: a hello refused (key, name)
    kPeerEventLoginFailures = kPeerEventKinds + 13,    // the host server: failed logins begin to wait
    kPeerEventHelloPending = kPeerEventKinds + 14,     // the centre: too many connections before their hello
    kPeerEventUntrustedPerSource = kPeerEventKinds + 15,  // the centre: too many strangers from the address
    kPeerEventReserveFull = kPeerEventKinds + 16,      // the centre: the descriptor reserve refused a peer
    kPeerEventTokenInvalid = kPeerEventKinds + 17,     // lease tokens: a malformed request
    kPeerEventTokenNotTheSender = kPeerEventKinds + 18,  // lease tokens: a caller not on its own connection
    kPeerEventTokenNoComputer = kPeerEventKinds + 19,  // lease tokens: a caller that is no computer here
    kPeerEventTokenLongName = kPeerEventKinds + 20,    // lease tokens: a name over its bound (per computer)
    kPeerEventTokenTooMany = kPeerEventKinds + 21,     // lease tokens: more tokens than one holder may have
    kPeerEventReplaced = kPeerEventKinds + 22,         // the centre: a stranger's name connected again
    kPeerEventTrustedEnds = kPeerEventKinds + 23,      // the deployment server: a trusted peer's connection ended
    kPeerEventBackoffStarted = kPeerEventKinds + 24,   // the centre: an address passed its rate
    kPeerEventBackoffEnded = kPeerEventKinds + 25,     // the centre: an address's back-off ended
};

// Counts one more refusal of this kind from source (in this process): how many came from
// there, this one included, when the caller is to write its line; 0 when it is only counted.
// A refusal counted in the shared count writes the shared count's line itself (naming the
// latest source and kind, the count as that of all of them together) and returns 0; lines
// left out by the all-sources bound are told in a line before the next one.
// standing: how far the source is vouched for (each standing is counted apart);
// unwritten (when given) gets, with a line to write, how many of the pair's were counted
// since its last line and not written.
uint64_t RefusalToWrite(const std::string& source, uint64_t kind, PeerStanding standing = PeerStanding::Stranger,
                        uint64_t* unwritten = nullptr);

// The standing of a connection's peer from its flags (PEERCONN_* of IMsgCenterTrust.h): a
// console once it logged in, any other trusted peer a pinned key, else a stranger.
PeerStanding StandingOf(uint32_t peerConnFlags);

// The end of a line written with a count of RefusalToWrite: " (N from there so far)"; empty
// for 0 (a line written without a count, e.g. about a trusted peer).
std::string RefusalCountNote(uint64_t count);

// The remote address of a connection of the centre, as text; empty when it is not known.
std::string ConnectionSource(IMsgCenterImp* centre, uint64_t connection);

// RaiseFailure for a request refused to a peer that nothing vouches for, from source (its
// address; empty when unknown): the failure line, with the source and the count so far, is
// written only for the first refusal of that code from that source and every thousandth
// after it. Returns code.
RESULT64 RaiseRefusal(const char* file, uint32_t place, RESULT64 code, const std::string& source);
