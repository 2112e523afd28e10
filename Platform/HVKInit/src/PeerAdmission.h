// Who may be on a connection: the pins of peer names and the rules a hello must pass,
// decided from the name the peer gave and the fingerprint of the certificate it showed.
// Not locked: the centre holds its own lock around every use.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CenterSettings.h"
#include "IMsgCenterTrust.h"

namespace hvkmc {

// Names the centre treats apart (letter case does not matter).
bool IsServerName(const std::u16string& name);
bool IsManagerName(const std::u16string& name);
bool IsPipeName(const std::u16string& name);
// ASCII letters in lower case and blanks left out: the form in which names are pinned and
// compared.
std::u16string FoldName(const std::u16string& name);

struct HelloFacts {
    std::u16string name;
    std::string key;  // the peer's fingerprint
    bool outgoing = false;
    bool add = false;  // opened by ConnectForAdd
};

// A live connection that already holds the name.
struct NameHolder {
    uint64_t id = 0;
    std::string key;
};

struct Verdict {
    bool admit = false;
    uint32_t refusedKind = 0;  // KIND_MC_PEER_KEY_CHANGED or KIND_MC_NO_PEER
    std::string reason;
    bool candidate = false;
    std::vector<uint64_t> replaces;  // older connections of the name, to be closed
};

class PeerAdmission {
public:
    void Configure(CenterRole role, const std::u16string& localName, const std::string& localKey);
    const std::string& LocalKey() const { return m_localKey; }

    // fingerprint: already normalised (64 lower-case hexadecimal digits).
    void SetPin(const std::u16string& pinName, const std::string& fingerprint);
    void ClearPin(const std::u16string& pinName);
    // The pin a peer of that name must match: a server's own for a "{server}" peer, else
    // that of its name.
    std::u16string PinNameFor(const std::u16string& peerName) const;
    std::string PinFor(const std::u16string& peerName) const;

    PeerKeyState StateOf(const std::u16string& peerName, const std::string& key) const;
    // Server: an agent id has one connection at a time (NameHolder lists are needed).
    bool OnePerName(const std::u16string& peerName) const;

    Verdict Decide(const HelloFacts& hello, const std::vector<NameHolder>& holders) const;

private:
    CenterRole m_role = CenterRole::Console;
    std::u16string m_localName;
    std::string m_localKey;
    std::map<std::u16string, std::string> m_pins;  // folded name -> fingerprint
};

}  // namespace hvkmc
