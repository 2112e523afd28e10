// Who is on the other end of a connection of the message centre (module HVKInit, export
// "GetTrustImp" -> IMsgCenterTrust; the same process-wide centre as "GetImp").
//
// Every connection runs TLS 1.3 with both ends presenting a certificate. Each process keeps
// a private key and a self-signed certificate in its data folder, made on first start; the
// SHA-256 of a certificate (DER) is the identity of its holder. The centre checks a peer's
// name against that identity at the hello:
//
// Server role
//   - a name with a pin (an agent's host id) is admitted only with the pinned key, except on
//     a connection opened by ConnectForAdd;
//   - one connection per agent id: a second with the same key replaces the first, one with
//     another key is refused (add connections do not count);
//   - consoles are admitted and become trusted once the login service marks them
//     (SetConsoleLogin); untargeted posts reach logged-in consoles only.
// Agent role
//   - a "{server}" peer with the pinned server key is the server; any other "{server}" peer
//     is a join candidate: only module 5 type 7 is delivered from it and it is announced to
//     no call-back until PromoteCandidate;
//   - an outgoing link to a "{server}" with another key than the pinned one is refused;
//     without any server pin it is admitted unpinned.
// Every role
//   - the name "ORVANE_HVK_PIPE_MSG" is admitted only from a peer holding this process's own
//     key (state PEERKEY_LOCAL): programs on the same computer that share the data folder.
//
// Until a connection is trusted (handshake, hello and, for a console, its login) its frames
// and reply capacities are capped at 64 KiB and it receives no untargeted post.
#pragma once

#include <cstdint>

#include "IMsgCenter.h"
#include "OVObject.h"

// The pin that stands for every server peer on an agent.
#define MC_SERVER_PIN_NAME u"{server}"

// A key other than the one pinned for that peer (a console meeting a changed service key).
constexpr uint32_t KIND_MC_PEER_KEY_CHANGED = 0x1b;

enum PeerKeyState : uint32_t {
    PEERKEY_NONE = 0,      // no such connection, or its handshake is not through
    PEERKEY_UNPINNED = 1,  // a key nobody has vouched for
    PEERKEY_PINNED = 2,    // the key pinned for the name the peer gave
    PEERKEY_LOCAL = 3,     // this process's own key: a program of the same computer and folder
};

// Flags of a connection.
constexpr uint32_t PEERCONN_OUTGOING = 0x1;    // opened by this process
constexpr uint32_t PEERCONN_ADD = 0x2;         // opened by ConnectForAdd
constexpr uint32_t PEERCONN_CANDIDATE = 0x4;   // an agent's join candidate, not yet promoted
constexpr uint32_t PEERCONN_LOGGED_IN = 0x8;   // a console marked by SetConsoleLogin
constexpr uint32_t PEERCONN_TRUSTED = 0x10;    // past every step; the small limits no longer apply

// 64 lower-case hexadecimal digits and a terminating zero.
constexpr uint32_t kFingerprintChars = 65;

struct PEERKEYINFO {
    char fingerprint[kFingerprintChars];  // empty when state is PEERKEY_NONE
    uint8_t reserved[3];
    uint32_t state;  // PeerKeyState
    uint32_t flags;  // PEERCONN_*
};
static_assert(sizeof(PEERKEYINFO) == 76, "PEERKEYINFO is 76 bytes");

class IMsgCenterTrust : public virtual IOVObject {
public:
    // This process's own fingerprint (out: kFingerprintChars bytes). Fails before Init.
    virtual RESULT64 GetLocalFingerprint(char* fingerprint) = 0;
    // The folder that holds this process's key and certificate (and a console's pins);
    // out: a UTF-8 path, zero-terminated, within bytes.
    virtual RESULT64 GetIdentityFolder(char* folder, uint32_t bytes) = 0;
    // The key, its state and the flags of a connection; also inside the connection's own
    // disconnect call-back, as they were when it ended. KIND_MC_NO_PEER (no log line) for
    // one that has gone.
    virtual RESULT64 GetConnectionKey(uint64_t connection, PEERKEYINFO* info) = 0;

    // Pins the key of a peer name (on an agent, MC_SERVER_PIN_NAME for every server peer),
    // replacing an earlier pin. Live connections of that name with another key are closed
    // (add connections excepted). fingerprint: 64 hexadecimal digits.
    virtual RESULT64 SetPin(const char16_t* peerName, const char* fingerprint) = 0;
    virtual RESULT64 ClearPin(const char16_t* peerName) = 0;

    // Connect (INetBuilder) for a running add: the connection is admitted whatever key the
    // agent holds, served only through its connection id (never found by name, never a
    // default peer), announced to no call-back, and it neither replaces nor is replaced by
    // the agent's own link.
    virtual RESULT64 ConnectForAdd(const char16_t* address, uint16_t port, NETHOSTID* peer,
                                   uint64_t* connection) = 0;

    // Agent: the join of this candidate passed its account check. Pins its key under
    // MC_SERVER_PIN_NAME, lifts the candidate limits and announces the connection to the
    // call-backs (it finishes before this returns).
    virtual RESULT64 PromoteCandidate(uint64_t connection) = 0;

    // Server: the login service marks (or, at logout, unmarks) a console connection.
    virtual RESULT64 SetConsoleLogin(uint64_t connection, bool loggedIn) = 0;

    // Called by a handler inside OnCall: its reply leaves only after this many milliseconds,
    // without holding a thread meanwhile (a timer sends it).
    virtual RESULT64 DelayReply(uint32_t milliseconds) = 0;
};
