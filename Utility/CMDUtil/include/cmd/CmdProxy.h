// What the console-side proxies share: one object per process and per interface, made by the
// module's "GetImp", holding the message centre with one reference and sending every interface
// call as one named-argument call to the service of its mode. The centre never hands such a
// proxy a call it serves: OnCall checks the packet and refuses it.
#pragma once

#include <cstdint>
#include <new>

#include "IMsgCenter.h"
#include "Locks.h"
#include "OVObject.h"
#include "ResultCode.h"
#include "cmd/CmdRequest.h"

// The codes a proxy answers OnCall with.
struct CmdProxyCodes {
    RESULT64 wrongMode;  // not the proxy's mode
    RESULT64 badPacket;  // the packet fails the checks
    RESULT64 notServed;  // the proxy serves no call
};

// The centre held with one reference, the mode the calls go to and the refusal of OnCall.
class CCmdProxyLink {
public:
    CCmdProxyLink(uint32_t mode, const CmdProxyCodes& codes);
    ~CCmdProxyLink();
    CCmdProxyLink(const CCmdProxyLink&) = delete;
    CCmdProxyLink& operator=(const CCmdProxyLink&) = delete;

    void TakeCentre(IMsgCenterImp* centre);
    // The service of the mode over the centre's default peer, waiting for the reply.
    CCmdTarget Target() const;
    RESULT64 RefuseCall(uint32_t module, const char16_t* json, uint32_t jsonBytes) const;

private:
    IMsgCenterImp* m_centre = nullptr;
    const uint32_t m_mode;
    const CmdProxyCodes m_codes;
};

template <class Interface>
class CCmdProxy : public Interface {
public:
    CCmdProxy(uint32_t mode, const CmdProxyCodes& codes) : m_link(mode, codes) {}
    ~CCmdProxy() override
    {
        if (Living() == this) {
            Living() = nullptr;
        }
    }

    // The last release and "GetImp" are serialised, so "GetImp" never revives a dying object.
    int32_t Release() override
    {
        CAutoLock lock(&Lock());
        return IOVObject::Release();
    }

    RESULT64 OnCall(uint64_t, uint32_t module, uint32_t, const char16_t* json, uint32_t jsonBytes, char16_t*,
                    uint32_t*) override
    {
        try {
            return m_link.RefuseCall(module, json, jsonBytes);
        } catch (...) {
            return HVK_RAISE(KIND_FAILED);
        }
    }

    // The body of the module's "GetImp": the living proxy with one more reference, else a new
    // Proxy holding the centre; null (and noCentre raised) without a centre.
    template <class Proxy>
    static void* GetImp(void* centreArg, RESULT64 noCentre)
    {
        try {
            auto* centre = static_cast<IMsgCenterImp*>(centreArg);
            CAutoLock lock(&Lock());
            if (Living()) {
                Living()->AddRef();
                return static_cast<void*>(static_cast<Interface*>(Living()));
            }
            if (!centre) {
                HVK_RAISE_CODE(noCentre);
                return nullptr;
            }
            auto* proxy = new (std::nothrow) Proxy();
            if (!proxy) {
                return nullptr;
            }
            proxy->m_link.TakeCentre(centre);
            Living() = proxy;
            return static_cast<void*>(static_cast<Interface*>(proxy));
        } catch (...) {
            return nullptr;
        }
    }

protected:
    CCmdTarget Target() const { return m_link.Target(); }

private:
    static CCriticalSection& Lock()
    {
        static CCriticalSection lock;
        return lock;
    }
    static CCmdProxy*& Living()
    {
        static CCmdProxy* living = nullptr;
        return living;
    }

    CCmdProxyLink m_link;
};
