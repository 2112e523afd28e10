// The message centre's settings: where they come from and the peer's own id.
#pragma once

#include <cstdint>
#include <string>

#include "AddressRate.h"
#include "StrangerHandshakes.h"

namespace hvkmc {

enum class CenterRole { Server, Console, Agent };

struct CenterSettings {
    CenterRole role = CenterRole::Console;
    bool listen = false;
    std::string listenAddress = "127.0.0.1";
    uint16_t listenPort = 0;    // 0 with listen set: any free port
    std::string sourceAddress;  // local address of outgoing connections; empty: the system's
    std::string dataFolder;     // keeps the id; empty: the product data folder
    std::string identityFolder; // keeps the key and certificate; empty: see IdentityFolderFor
    uint32_t maxPayload = 0;    // 0: the default limit
    // Time limits (milliseconds): handshake and hello; a frame whose bytes stop arriving;
    // the keep-alive period of a quiet link (a peer silent for three periods is closed).
    uint32_t helloMs = 10000;
    uint32_t frameStallMs = 30000;
    uint32_t keepAliveMs = 20000;
    // A frame must also arrive at this average rate at least (bytes a second, counted
    // from its first byte), however often its bytes come: 64 KiB a minute.
    uint32_t frameMinBytesPerSecond = 1093;
    // A connection a peer opened that is not trusted this long after its hello is closed,
    // whatever it sends: a console that has not logged in, a computer whose key nothing has
    // pinned (a stored computer's first check-in, which comes at once, pins it), a stranger.
    uint32_t loginMs = 60000;
    // Connections from one source address that have not finished their hello.
    uint32_t helloPendingPerSource = 32;
    // Connections from one source address admitted but not trusted yet (see MsgCenter.h).
    uint32_t untrustedPerSource = 64;
    // Descriptors no connection takes, so that the process can still open its own files
    // (its databases and their journals, logs, settings, modules) however many peers come:
    // a new connection past that bound makes the oldest one not trusted close (one still in
    // its handshake too), or is closed itself when none may go.
    uint32_t fileDescriptorReserve = 64;
    // Descriptors kept free of connections that are not trusted and of peers other than
    // consoles, so that a console can always connect and log in, also while computers that
    // do not fit retry: past that bound a new connection makes the oldest peer close that
    // said another hello and is not trusted, and a peer that is not a console is refused at
    // its hello (unless it replaces its own older connection, or takes the place of such an
    // untrusted one). Consoles that said hello and have not logged in yet are not closed to
    // make room, up to descriptorReserve - fileDescriptorReserve of them. Counted from the
    // limit like fileDescriptorReserve, and at least as large.
    uint32_t descriptorReserve = 128;
    // Threads that run the handlers and call-backs of the connections peers opened.
    uint32_t handlerThreads = 64;
    // The work a source address may cause while nothing vouches for its peers, a second
    // and at once (see AddressRate.h): lifted only where a test needs a stranger's flood.
    uint32_t addressRatePerSecond = kAddressRatePerSecond;
    uint32_t addressBurst = kAddressBurst;
    // The TLS handshakes that strangers of all addresses together may start a second (twice
    // as many at once; see StrangerHandshakes.h).
    uint32_t strangerHandshakesPerSecond = kStrangerHandshakesPerSecond;
};

// Reads the ini file (absent file: defaults) and then the environment overrides.
// False with a reason when a value is unusable.
bool LoadCenterSettings(const std::string& iniPath, CenterSettings& out, std::string& error);

// A relative name lies in the program's folder.
std::string ResolveConfigPath(const std::u16string& configFile);

// The id of this peer, created once (30 upper-case hexadecimal digits) and kept in
// "HostId.ini" of the folder. Empty when the folder cannot be used.
std::u16string LoadOrCreateHostId(const std::string& folder);

// "{server}" + id, "{manager}" + id, or the id itself for an agent.
std::u16string PeerNameFor(CenterRole role, const std::u16string& id);

const char* RoleName(CenterRole role);

}  // namespace hvkmc
