// The two roles of the lease-token module; each call makes a new object.
//   "GetImp"      (centre) -> IFuncLocalImp   the service, module 50 in hvk-service
//   "GetImpAgent" (centre) -> IFuncLocalImp   the agent, module 50 in hvk-agent
#include "NetTokenAgent.h"
#include "NetTokenService.h"

using namespace nettoken;

#define HVK_EXPORT extern "C" __attribute__((visibility("default")))

HVK_EXPORT void* GetImp(void* centre)
{
    try {
        auto* service = new CHVKNetToken(static_cast<IMsgCenterImp*>(centre), TokenTickFromEnvironment());
        service->SetHolderCheck(PinnedOrLocal);
        return static_cast<IFuncLocalImp*>(service);
    } catch (...) {
        return nullptr;
    }
}

HVK_EXPORT void* GetImpAgent(void* centre)
{
    try {
        IFuncLocalImp* agent = new CHVKNetTokenAgent(static_cast<IMsgCenterImp*>(centre), AdapterAddresses);
        return agent;
    } catch (...) {
        return nullptr;
    }
}
