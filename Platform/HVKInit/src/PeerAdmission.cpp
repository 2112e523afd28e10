/*
 * Judges a peer by its name and key and answers with a verdict: admitted, refused, or admitted as
 * a candidate. Names are folded both when a pin is stored and when it is looked up, so the two
 * meet on one spelling. Configure has to come first, because the decisions compare with the local
 * key, name and role. Deciding changes no state; closing the connections listed in a verdict is
 * left to the caller.
 */
#include "PeerAdmission.h"

#include "IMsgCenter.h"

namespace hvkmc {

namespace {

const std::u16string kServerPrefix = u"{server}";
const std::u16string kManagerPrefix = u"{manager}";
const std::u16string kPipeName = u"orvane_hvk_pipe_msg";

// foldedPrefix must already be in folded form, since only the name's side is folded here:
// "{SERVER}7" matches "{server}".
bool StartsWithFolded(const std::u16string& name, const std::u16string& foldedPrefix)
{
    return name.size() >= foldedPrefix.size() && FoldName(name.substr(0, foldedPrefix.size())) == foldedPrefix;
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The verdict's admit stays false by default, and it carries no candidate mark and no connections
// to replace.
Verdict Refuse(uint32_t kind, std::string reason)
{
    Verdict v;
    v.refusedKind = kind;
    v.reason = std::move(reason);
    return v;
}

}  // namespace

std::u16string FoldName(const std::u16string& name)
{
    std::u16string out;
    out.reserve(name.size());
    for (char16_t c : name) {
        // No id holds a blank: "ID " and "ID" are one name, not a second one beside a pin.
        if (IsBlank(c)) {
            continue;
        }
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        out.push_back(c);
    }
    return out;
}

bool IsServerName(const std::u16string& name) { return StartsWithFolded(name, kServerPrefix); }
bool IsManagerName(const std::u16string& name) { return StartsWithFolded(name, kManagerPrefix); }
// The whole name must match, unlike the two tests above, which accept anything after the prefix.
bool IsPipeName(const std::u16string& name) { return FoldName(name) == kPipeName; }

void PeerAdmission::Configure(CenterRole role, const std::u16string& localName, const std::string& localKey)
{
    m_role = role;
    m_localName = localName;
    m_localKey = localKey;
}

void PeerAdmission::SetPin(const std::u16string& pinName, const std::string& fingerprint)
{
    m_pins[FoldName(pinName)] = fingerprint;
}

void PeerAdmission::ClearPin(const std::u16string& pinName) { m_pins.erase(FoldName(pinName)); }

std::u16string PeerAdmission::PinNameFor(const std::u16string& peerName) const
{
    // Every server peer answers to the one server pin where there is one (an agent's).
    if (IsServerName(peerName) && m_pins.count(kServerPrefix)) {
        return kServerPrefix;
    }
    return FoldName(peerName);
}

// Empty means that the name has no pin; callers must tell this apart from a pin that differs.
std::string PeerAdmission::PinFor(const std::u16string& peerName) const
{
    auto it = m_pins.find(PinNameFor(peerName));
    return it == m_pins.end() ? std::string() : it->second;
}

// The empty key goes first: a name without a pin yields an empty PinFor, which would equal it and
// report PEERKEY_PINNED. Our own key is reported as local even if it is pinned as well.
PeerKeyState PeerAdmission::StateOf(const std::u16string& peerName, const std::string& key) const
{
    if (key.empty()) {
        return PEERKEY_NONE;
    }
    if (key == m_localKey) {
        return PEERKEY_LOCAL;
    }
    return PinFor(peerName) == key ? PEERKEY_PINNED : PEERKEY_UNPINNED;
}

bool PeerAdmission::OnePerName(const std::u16string& peerName) const
{
    return m_role == CenterRole::Server && !IsServerName(peerName) && !IsManagerName(peerName);
}

Verdict PeerAdmission::Decide(const HelloFacts& hello, const std::vector<NameHolder>& holders) const
{
    if (hello.key.empty()) {
        return Refuse(KIND_MC_NO_PEER, "it showed no certificate");
    }
    const bool local = hello.key == m_localKey;
    if (!local && IsPipeName(hello.name)) {
        return Refuse(KIND_MC_NO_PEER, "that name is kept for programs of this computer, and its key is not ours");
    }
    if (!local && IsPipeName(m_localName)) {
        return Refuse(KIND_MC_NO_PEER, "this program talks only to the program of this computer whose key it shares");
    }
    Verdict v;
    v.admit = true;
    if (hello.add) {
        return v;  // an add vouches for whatever key the computer has; it is served by id only
    }
    const std::string pin = PinFor(hello.name);
    // Must precede the pin test below, which would refuse a server whose key differs from the pin.
    // With pin A, an incoming server with key B becomes a candidate, while an outgoing connection
    // to it is refused.
    if (m_role == CenterRole::Agent && IsServerName(hello.name) && !hello.outgoing && pin != hello.key) {
        v.candidate = true;  // a join may vouch for it
        return v;
    }
    // A name without a pin passes here and is admitted; StateOf then reports its key as unpinned.
    if (!pin.empty() && pin != hello.key) {
        return Refuse(KIND_MC_PEER_KEY_CHANGED, "its key is not the one pinned for that name");
    }
    if (OnePerName(hello.name)) {
        for (const NameHolder& h : holders) {
            // One holder with another key refuses the newcomer outright: with holder 7 of the same
            // key and holder 9 of another, the fresh refusal drops the collected 7, and both stay
            // open.
            if (h.key != hello.key) {
                return Refuse(KIND_MC_NO_PEER, "a connection of that name with another key is open");
            }
            v.replaces.push_back(h.id);
        }
    }
    return v;
}

}  // namespace hvkmc
