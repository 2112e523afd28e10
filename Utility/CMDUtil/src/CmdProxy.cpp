/*
 * Holds one reference to the message centre from TakeCentre until destruction, hands out targets
 * that send through it, and picks the code for refusing a call made on the proxy itself.
 */
#include "cmd/CmdProxy.h"

#include "cmd/CmdReceiver.h"

CCmdProxyLink::CCmdProxyLink(uint32_t mode, const CmdProxyCodes& codes) : m_mode(mode), m_codes(codes) {}

CCmdProxyLink::~CCmdProxyLink()
{
    if (m_centre) {
        m_centre->Release();
    }
}

void CCmdProxyLink::TakeCentre(IMsgCenterImp* centre)
{
    centre->AddRef();
    m_centre = centre;
}

CCmdTarget CCmdProxyLink::Target() const { return CCmdTarget(m_centre, m_mode, nullptr, nullptr, true); }

RESULT64 CCmdProxyLink::RefuseCall(uint32_t module, const char16_t* json, uint32_t jsonBytes) const
{
    // Tested before the packet is parsed, so a wrong module wins over a bad packet.
    if (module != m_mode) {
        return HVK_RAISE_CODE(m_codes.wrongMode);
    }
    CCmdReceiver receiver(json, jsonBytes);
    if (!receiver.GetFuncName()) {
        return m_codes.badPacket;
    }
    return m_codes.notServed;
}
