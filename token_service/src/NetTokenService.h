// The lease-token service (module 50 in hvk-service): named tokens held by one managed
// computer at a time. The holder keeps its token alive with a keep-active at least every
// ten ticks and gives it back with a close; a token left alone for eleven ticks expires.
//
// The caller of a request is the host id the agent wrote into it; the service acts only
// when that id is the peer on the connection the request came on, so no computer can take,
// keep or close a token in another's name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Locks.h"
#include "OVObject.h"
#include "TokenBusiness.h"
#include "interfaces/IMsgCenter.h"

namespace nettoken {

// Token names compare without regard to ASCII letter case, in descending order: the order
// in which the ageing walk meets them.
struct TokenNameDescending {
    bool operator()(const std::u16string& a, const std::u16string& b) const;
};

class CHVKNetToken : public IFuncLocalImp {
public:
    static constexpr uint32_t kExpiryTicks = 11;
    // Longer names are refused; one holder holds at most kMaxTokensPerHolder tokens.
    static constexpr size_t kMaxNameUnits = 256;
    static constexpr size_t kMaxTokensPerHolder = 64;
    // Whether the peer on a connection may hold tokens at all (a computer whose key is
    // pinned, or this process); unset: every sender that names itself.
    using HolderCheck = std::function<bool(uint64_t connection)>;
    void SetHolderCheck(HolderCheck check) { m_holderCheck = std::move(check); }

    // centre: a reference is added when not null. tickMs: the ageing period; 0 starts no
    // ageing thread (the owner calls AgeOnce).
    CHVKNetToken(IMsgCenterImp* centre, uint32_t tickMs);
    ~CHVKNetToken() override;

    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json, uint32_t jsonBytes,
                    char16_t* reply, uint32_t* replyBytes) override;

    // 1 granted or done, 0 refused or no such token.
    int32_t DoCommand(const std::u16string& name, const std::u16string& caller, uint32_t command);
    // One tick: every token grows one tick older, in the map's order; the first that reaches
    // kExpiryTicks is removed and ends the tick.
    void AgeOnce();

    size_t TokenCount();

private:
    struct Token {
        std::u16string owner;
        std::u16string name;  // as the taker spelled it
        uint32_t inactiveTicks = 0;
    };

    IMsgCenterImp* m_centre;
    HolderCheck m_holderCheck;
    CCriticalSection m_lock;
    std::map<std::u16string, Token, TokenNameDescending> m_tokens;
    std::unique_ptr<CTokenBusiness> m_business;  // started last, stopped first
};

// Only computers whose key the service pinned, and the service itself, through the
// centre's trust interface.
bool PinnedOrLocal(uint64_t connection);
// A name as a log line shows it: cut after a few dozen units, control characters escaped.
std::u16string NameForLog(const std::u16string& name);
// HVK_TOKEN_TICK_MS, or 1000 when it is unset or no positive number.
uint32_t TokenTickFromEnvironment();

// The line of a request that breaks the format (type, request bytes, reply bytes), from the
// source address: anyone may send one, so the lines are counted per address (RefusalLog.h).
void LogInvalidRequest(const std::string& source, uint32_t type, uint32_t requestBytes, uint32_t replyBytes);

}  // namespace nettoken
