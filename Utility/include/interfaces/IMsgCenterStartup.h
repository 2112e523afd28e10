// How a host program opens its message centre to peers only once its modules are in place
// (module HVKInit, export "GetStartupImp" -> IMsgCenterStartup; the same process-wide centre
// as "GetImp").
//
// Init binds and listens at once, so that a port in use fails the start and the port a
// system-chosen listener got is written down; a host then binds and registers its modules,
// and a peer that came in meanwhile would meet a centre without them: its call would be
// refused as unserved and its connection announced to no module's call-back. A host that
// holds the listener keeps such peers waiting instead: their connections stay queued at the
// listener (their TLS handshake and hello have not begun) until AcceptIncoming.
//
// Connections this process opens itself are not affected. Programs that never hold (the
// console, tools) accept from the start, as before.
#pragma once

#include "OVObject.h"
#include "ResultCode.h"

class IMsgCenterStartup : public virtual IOVObject {
public:
    // Before Init: the listener of the next Init takes no connection until AcceptIncoming.
    // Fails (KIND_BAD_ARGUMENT) once the centre runs: it accepts already.
    virtual RESULT64 HoldIncoming() = 0;
    // Takes the waiting connections and every later one. Harmless without a hold, before
    // Init (nothing is held then) and a second time.
    virtual RESULT64 AcceptIncoming() = 0;
};
