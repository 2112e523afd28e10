/*
 * Decides which server key the agent accepts and what role a peer has, from the pin file, a copy
 * of it in memory and the message centre. LoadPin carries a stored pin into the other two, PinJoin
 * and PinFirstLink set a new one through Pin, and ClearPin removes it from all three. LoadPin has
 * to come first: until it has run the state is Absent, in which PinFirstLink accepts a key. The
 * mutex guards only m_file and m_pin and is released before the centre is called.
 */
#include "client/ServerTrust.h"

#include <cstring>

#include "KstString.h"
#include "WriteLog.h"

namespace nodeclient {

namespace {
// No trust interface, or a key the centre would not take.
constexpr RESULT64 TRUST_E_NONE = 0x3f00006;
constexpr RESULT64 TRUST_E_NO_KEY = 0x3f10002;
constexpr RESULT64 TRUST_E_PIN_FILE = 0x3f20001;

std::string FingerprintOf(const PEERKEYINFO& info)
{
    return std::string(info.fingerprint, strnlen(info.fingerprint, sizeof info.fingerprint));
}
}  // namespace

CServerTrust::CServerTrust(IMsgCenterTrust* trust)
{
    if (trust != nullptr) {
        trust->AddRef();
        m_trust.Attach(trust);
    }
}

void CServerTrust::LoadPin()
{
    std::string pin;
    const PinFile file = LoadServerPin(pin);
    {
        // The file is read before the lock is taken, so PinDamaged never waits for the disk.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file = file;
        m_pin = pin;
    }
    if (file == PinFile::Damaged) {
        WriteLog(u"%S holds no server key: no server is trusted until one joins again\n",
                 GetServerPinPath().c_str());
        return;
    }
    if (file == PinFile::Valid && m_trust) {
        const std::u16string name = MC_SERVER_PIN_NAME;
        const RESULT64 r = m_trust->SetPin(name.c_str(), pin.c_str());
        if (r != 0) {
            WriteLog(u"the server key %S could not be pinned, err = 0x%I64x\n", pin.c_str(),
                     static_cast<unsigned long long>(r));
        }
    }
}

bool CServerTrust::PinDamaged()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file == PinFile::Damaged;
}

bool CServerTrust::KeyOf(uint64_t connection, PEERKEYINFO& info)
{
    std::memset(&info, 0, sizeof info);
    if (!m_trust || m_trust->GetConnectionKey(connection, &info) != 0) {
        return false;
    }
    // Forces a terminator into the last place, so the fingerprint can be read as a C string
    // whatever the centre filled in.
    info.fingerprint[kFingerprintChars - 1] = 0;
    return info.state != PEERKEY_NONE;
}

PeerRole CServerTrust::RoleOf(uint64_t connection)
{
    PEERKEYINFO info;
    if (!KeyOf(connection, info)) {
        return PeerRole::None;
    }
    // The flag is tested before the key's state, so a candidate is reported as Candidate whatever
    // that state is, and cannot pass for Server or Local.
    if ((info.flags & PEERCONN_CANDIDATE) != 0) {
        return PeerRole::Candidate;
    }
    switch (info.state) {
    case PEERKEY_LOCAL:
        return PeerRole::Local;
    case PEERKEY_PINNED:
        return PeerRole::Server;
    default:
        return PeerRole::Unpinned;
    }
}

RESULT64 CServerTrust::Pin(const std::string& fingerprint)
{
    bool saved = SaveServerPin(fingerprint);
    {
        // The copy in memory changes even when the file could not be written, because the new key
        // is the one that counts for this run.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file = PinFile::Valid;
        m_pin = fingerprint;
    }
    const std::u16string name = MC_SERVER_PIN_NAME;
    RESULT64 r = m_trust->SetPin(name.c_str(), fingerprint.c_str());
    if (r != 0) {
        return RaiseFailure(__FILE__, __LINE__, r);
    }
    WriteLog(u"server key pinned: %S\n", fingerprint.c_str());
    if (!saved) {
        // Pinned for this run; the next start finds the earlier pin or none.
        return HVK_RAISE_CODE(TRUST_E_PIN_FILE);
    }
    return 0;
}

RESULT64 CServerTrust::PinJoin(uint64_t connection, bool candidate)
{
    PEERKEYINFO info;
    if (!KeyOf(connection, info)) {
        return HVK_RAISE_CODE(TRUST_E_NONE);
    }
    const std::string fingerprint = FingerprintOf(info);
    if (!IsFingerprint(fingerprint)) {
        return HVK_RAISE_CODE(TRUST_E_NO_KEY);
    }
    RESULT64 result = 0;
    bool same = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A join with the key that is already pinned changes nothing, so neither the file nor the
        // centre's pin is written again.
        same = m_file == PinFile::Valid && m_pin == fingerprint;
    }
    if (!same) {
        result = Pin(fingerprint);
    }
    // The key is pinned before the promotion, so the copy in memory already names the new server
    // when the call-back runs. A pin file that could not be written does not hold the promotion
    // back; its code is returned at the end.
    if (candidate) {
        // Announces the connection: the agent's own call-back takes it as its server.
        const RESULT64 r = m_trust->PromoteCandidate(connection);
        if (r != 0) {
            return RaiseFailure(__FILE__, __LINE__, r);
        }
    }
    return result;
}

bool CServerTrust::PinFirstLink(uint64_t connection)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A damaged file does not qualify: it may be what is left of an earlier pin, and pinning
        // here would replace that pin without a join.
        if (m_file != PinFile::Absent) {
            return false;
        }
    }
    PEERKEYINFO info;
    // Only a link the agent opened itself qualifies, since its address came from the agent's side;
    // a peer that connected inwards chose to come.
    if (!KeyOf(connection, info) || info.state != PEERKEY_UNPINNED || (info.flags & PEERCONN_OUTGOING) == 0 ||
        (info.flags & PEERCONN_CANDIDATE) != 0) {
        return false;
    }
    const std::string fingerprint = FingerprintOf(info);
    if (!IsFingerprint(fingerprint)) {
        return false;
    }
    WriteLog(u"the server of this computer's binding has no pinned key yet: its key is pinned on this first link\n");
    Pin(fingerprint);
    return true;
}

RESULT64 CServerTrust::ClearPin()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file = PinFile::Absent;
        m_pin.clear();
    }
    RESULT64 result = 0;
    // A file that cannot be deleted does not keep the centre's pin alive: the code is held back
    // and returned once the centre has been cleared.
    if (!DeleteServerPin()) {
        result = HVK_RAISE_CODE(TRUST_E_PIN_FILE);
    }
    if (!m_trust) {
        return HVK_RAISE_CODE(TRUST_E_NONE);
    }
    const std::u16string name = MC_SERVER_PIN_NAME;
    const RESULT64 r = m_trust->ClearPin(name.c_str());
    if (r != 0) {
        return RaiseFailure(__FILE__, __LINE__, r);
    }
    if (result == 0) {
        WriteLog(u"server key forgotten\n");
    }
    return result;
}

}  // namespace nodeclient
