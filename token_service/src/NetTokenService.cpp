/*
 * Grants, renews and closes named tokens, and expires those left alone. OnCall checks a request in
 * a fixed order: format, then whether the caller id belongs to the connection, then the holder
 * check, and only then DoCommand touches the token map. A malformed request gets no answer, while
 * one that fails a later check is answered 0. The ageing thread calls AgeOnce on the same map, so
 * both sides take m_lock. Refusals that a peer could repeat at will go through RefusalToWrite,
 * which decides whether a line is written.
 */
#include "NetTokenService.h"

#include <cstdlib>
#include <cstring>

#include "KstString.h"
#include "ModuleBinding.h"
#include "RefusalLog.h"
#include "TokenRequest.h"
#include "WriteLog.h"
#include "interfaces/IMsgCenterTrust.h"

namespace nettoken {

namespace {

constexpr uint32_t kDefaultTickMs = 1000;

// Folds A to Z only; other letters, such as accented ones, keep their case and so make different
// names.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Copied bytewise because the reply is typed as 16-bit units, which need not be aligned for a
// 32-bit write.
void WriteAnswer(char16_t* reply, int32_t answer) { std::memcpy(reply, &answer, sizeof(answer)); }

}  // namespace

// Compares folded units up to the shorter length, and on a tie puts the longer name first: "b"
// comes before "A", and "ab" before "a". Names that differ only in ASCII case are equal here, so
// "Lock" and "LOCK" are one key of the token map.
bool TokenNameDescending::operator()(const std::u16string& a, const std::u16string& b) const
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = FoldAscii(a[i]);
        const char16_t y = FoldAscii(b[i]);
        if (x != y) {
            return x > y;
        }
    }
    return a.size() > b.size();
}

bool PinnedOrLocal(uint64_t connection)
{
    if (connection == 0) {
        return true;  // a call of this process
    }
    COvAutoPtr<IMsgCenterTrust> trust(static_cast<IMsgCenterTrust*>(LoadImp("HVKInit.dll", "GetTrustImp")));
    PEERKEYINFO info{};
    // Fails closed: no trust interface, no key for the connection, or the PEERCONN_ADD flag each
    // refuse the peer, the flag even when the key's state would pass.
    if (!trust || trust->GetConnectionKey(connection, &info) != 0 || (info.flags & PEERCONN_ADD) != 0) {
        return false;
    }
    return info.state == PEERKEY_PINNED || info.state == PEERKEY_LOCAL;
}

// Replaces control characters by \x and two hex digits, so a line feed shows as \x0A and a name
// cannot break a log line in two. The backslash becomes \x5C, which keeps a name that spells out
// "\x0A" distinct from a real line feed. Of a 300-unit name the first 64 units appear, followed by
// "... (300 units)".
std::u16string NameForLog(const std::u16string& name)
{
    constexpr size_t kShown = 64;
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    for (size_t i = 0; i < name.size() && i < kShown; ++i) {
        const char16_t c = name[i];
        if (c < 0x20 || c == 0x7f || c == u'\\') {
            out += u"\\x";
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
        } else {
            out += c;
        }
    }
    if (name.size() > kShown) {
        out += u"... (" + Utf8ToUtf16(std::to_string(name.size())) + u" units)";
    }
    return out;
}

uint32_t TokenTickFromEnvironment()
{
    const char* text = std::getenv("HVK_TOKEN_TICK_MS");
    if (text == nullptr) {
        return kDefaultTickMs;
    }
    char* end = nullptr;
    const long long ms = std::strtoll(text, &end, 10);
    // The whole text must be a number: "500" is taken, "500ms" falls back to the default. The
    // upper bound is one day in milliseconds, which also fits the 32-bit result.
    return end != text && *end == 0 && ms > 0 && ms <= 86400000 ? static_cast<uint32_t>(ms) : kDefaultTickMs;
}

namespace {

// The kinds of refusal whose lines are counted per source address (anyone may send them),
// or per computer for what a managed computer's programs ask.
constexpr uint64_t kInvalidRequest = kPeerEventTokenInvalid;
constexpr uint64_t kNotTheSender = kPeerEventTokenNotTheSender;
constexpr uint64_t kNoComputer = kPeerEventTokenNoComputer;
constexpr uint64_t kLongName = kPeerEventTokenLongName;
constexpr uint64_t kTooManyTokens = kPeerEventTokenTooMany;

}  // namespace

void LogInvalidRequest(const std::string& source, uint32_t type, uint32_t requestBytes, uint32_t replyBytes)
{
    // A zero count means that this refusal gets no line.
    if (const uint64_t count = RefusalToWrite(source, kInvalidRequest)) {
        WriteLog(u"[NetTokenAgent] Invalid parameter,%d,(%d ==> %d) from %S (%I64u from there so far)\n",
                 static_cast<int>(type), static_cast<int>(requestBytes), static_cast<int>(replyBytes), source.c_str(),
                 static_cast<unsigned long long>(count));
    }
}

CHVKNetToken::CHVKNetToken(IMsgCenterImp* centre, uint32_t tickMs) : IFuncLocalImp(TOKEN_MODULE), m_centre(centre)
{
    if (m_centre) {
        m_centre->AddRef();
    }
    if (tickMs != 0) {
        // Started at the end of construction because the first tick may come while the caller is
        // still setting up; by then the map and lock that AgeOnce uses exist.
        m_business = std::make_unique<CTokenBusiness>(tickMs, [this] { AgeOnce(); });
    }
}

CHVKNetToken::~CHVKNetToken()
{
    // Waits for a tick in progress and ends the thread, so AgeOnce cannot run on members that are
    // being destroyed. m_lock must not be held here, or that tick could not finish.
    m_business.reset();
    if (m_centre) {
        m_centre->Release();
    }
}

RESULT64 CHVKNetToken::OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json,
                              uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes)
{
    try {
        if (module != TOKEN_MODULE) {
            return 0;
        }
        const uint32_t replyLength = replyBytes ? *replyBytes : 0;
        TokenRequest request;
        // The reply is checked before anything is written to it; a null replyBytes counts as
        // length 0 and is refused too.
        if (type > TOKEN_CMD_CLOSE || reply == nullptr || replyLength != kReplyBytes ||
            !ParseForwardedRequest(json, jsonBytes, type, request)) {
            LogInvalidRequest(ConnectionSource(m_centre, connection), type, jsonBytes, replyLength);
            return 0;
        }
        const std::u16string caller = HostIdText(request.caller);
        // The caller id is only a claim in the request until CheckConnection confirms it for this
        // connection. Everything after this relies on it, since tokens are owned by that id's
        // text.
        if (m_centre == nullptr || m_centre->CheckConnection(connection, &request.caller) != 0) {
            const std::string source = ConnectionSource(m_centre, connection);
            if (const uint64_t count = RefusalToWrite(source, kNotTheSender)) {
                WriteLog(u"[NetToken] %s is not the sender on connection %I64u from %S, cmd : %d (%I64u from there "
                         u"so far)\n",
                         NameForLog(caller).c_str(), static_cast<unsigned long long>(connection), source.c_str(),
                         static_cast<int>(type), static_cast<unsigned long long>(count));
            }
            WriteAnswer(reply, 0);
            return 0;
        }
        if (m_holderCheck && !m_holderCheck(connection)) {
            const std::string source = ConnectionSource(m_centre, connection);
            if (const uint64_t count = RefusalToWrite(source, kNoComputer)) {
                WriteLog(u"[NetToken] %s on connection %I64u from %S is no computer of this service; cmd : %d refused "
                         u"(%I64u from there so far)\n",
                         NameForLog(caller).c_str(), static_cast<unsigned long long>(connection), source.c_str(),
                         static_cast<int>(type), static_cast<unsigned long long>(count));
            }
            WriteAnswer(reply, 0);
            return 0;
        }
        WriteAnswer(reply, DoCommand(request.name, caller, request.command));
    } catch (...) {
        // Nothing is answered; the caller keeps what its reply held.
    }
    return 0;
}

int32_t CHVKNetToken::DoCommand(const std::u16string& name, const std::u16string& caller, uint32_t command)
{
    // Checked before the lock is taken, so an overlong name costs no map lookup and does not hold
    // up the ageing.
    if (name.size() > kMaxNameUnits) {
        // Counted under the computer that asked: its program may ask again and again.
        if (const uint64_t count = RefusalToWrite(Utf16ToUtf8(caller), kLongName)) {
            WriteLog(u"[NetToken] %s: a token name of more than %u units is refused (%I64u from %s so far)\n",
                     NameForLog(name).c_str(), static_cast<unsigned>(kMaxNameUnits),
                     static_cast<unsigned long long>(count), NameForLog(caller).c_str());
        }
        return 0;
    }
    CAutoLock guard(&m_lock);
    auto it = m_tokens.find(name);
    if (it != m_tokens.end()) {
        Token& token = it->second;
        // Owners compare exactly, unlike token names, which ignore ASCII case.
        const bool owner = token.owner == caller;
        switch (command) {
        case TOKEN_CMD_GET:
            if (owner) {
                WriteLog(u"[NetToken] %s repeatly get the token of %s\n", NameForLog(caller).c_str(),
                         NameForLog(name).c_str());
            }
            // Taking a token again succeeds for its owner but does not reset inactiveTicks; only
            // TOKEN_CMD_ACTIVE extends the lease.
            return owner ? 1 : 0;
        case TOKEN_CMD_ACTIVE:
            if (!owner) {
                WriteLog(u"[NetToken] %s ActiveToken %s error,owner : %s!\n", NameForLog(caller).c_str(),
                         NameForLog(name).c_str(), NameForLog(token.owner).c_str());
                return 0;
            }
            token.inactiveTicks = 0;
            return 1;
        case TOKEN_CMD_CLOSE:
            if (!owner) {
                return 0;
            }
            WriteLog(u"[NetToken] %s Close the token of %s\n", NameForLog(token.owner).c_str(), NameForLog(name).c_str());
            // Erased after the log line, which still reads the owner through the reference into
            // this entry.
            m_tokens.erase(it);
            return 1;
        default:
            return 0;
        }
    }
    if (command != TOKEN_CMD_GET) {
        WriteLog(u"[NetToken] Can not find specified token named %s,cmd : %d\n", NameForLog(name).c_str(),
                 static_cast<int>(command));
        return 0;
    }
    // Counted by a walk over all tokens, so there is no per-holder counter to keep in step with
    // closing and expiry. A caller with 64 tokens is refused the 65th.
    size_t held = 0;
    for (const auto& item : m_tokens) {
        held += item.second.owner == caller ? 1 : 0;
    }
    if (held >= kMaxTokensPerHolder) {
        if (const uint64_t count = RefusalToWrite(Utf16ToUtf8(caller), kTooManyTokens)) {
            WriteLog(u"[NetToken] %s already holds %u tokens; %s refused (%I64u from there so far)\n",
                     NameForLog(caller).c_str(), static_cast<unsigned>(held), NameForLog(name).c_str(),
                     static_cast<unsigned long long>(count));
        }
        return 0;
    }
    m_tokens.emplace(name, Token{caller, name, 0});
    WriteLog(u"[NetToken] %s Get the token of %s\n", NameForLog(caller).c_str(), NameForLog(name).c_str());
    return 1;
}

void CHVKNetToken::AgeOnce()
{
    CAutoLock guard(&m_lock);
    for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it) {
        // A token taken or renewed at 0 survives ten ticks and goes at the eleventh. The return
        // after the erase leaves later names unaged in that tick: if "b" and "a" were taken
        // together, "b" goes at tick 11 while "a" stays at 10 and goes at tick 12.
        if (++it->second.inactiveTicks >= kExpiryTicks) {
            WriteLog(u"[NetToken] %s Inactive the token of %s\n", NameForLog(it->second.owner).c_str(), NameForLog(it->second.name).c_str());
            m_tokens.erase(it);
            return;
        }
    }
}

size_t CHVKNetToken::TokenCount()
{
    CAutoLock guard(&m_lock);
    return m_tokens.size();
}

}  // namespace nettoken
