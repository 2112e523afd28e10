// The lease-token agent (module 50 in hvk-agent): a program of this computer asks for a
// token; the agent puts this computer's host id into the request and forwards it to the
// console service on its own link, and the service's answer lands in the program's reply.
//
// Only programs of this computer are served: a peer whose connection comes from one of
// this computer's own addresses and that is neither a service nor a console.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ConnectionNames.h"
#include "OVObject.h"
#include "interfaces/IMsgCenter.h"

namespace nettoken {

class CHVKNetTokenAgent : public IFuncLocalImp {
public:
    static constexpr uint32_t kForwardSeconds = 5;

    // This computer's own IPv4 addresses, as text.
    using OwnAddresses = std::function<std::vector<std::u16string>()>;

    // centre: a reference is added when not null; the agent registers for the centre's
    // connection call-backs to know who is on each connection.
    CHVKNetTokenAgent(IMsgCenterImp* centre, OwnAddresses ownAddresses);
    ~CHVKNetTokenAgent() override;

    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json, uint32_t jsonBytes,
                    char16_t* reply, uint32_t* replyBytes) override;

private:
    bool FromLocalProgram(uint64_t connection);

    IMsgCenterImp* m_centre;
    OwnAddresses m_ownAddresses;
    CConnectionNames* m_names = nullptr;
};

// The first address of every adapter that NetWire lists (this computer's configured one
// first); empty when NetWire gives none.
std::vector<std::u16string> AdapterAddresses();

}  // namespace nettoken
