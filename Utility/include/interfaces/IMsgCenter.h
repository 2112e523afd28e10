// The message centre (module HVKInit, export "GetImp" -> IHVKInitImp): peers, connections,
// handlers and messages. Lengths are in bytes, time-outs in seconds.
//
// One centre per process, however often the module is bound. Peers talk over TCP; a
// payload is an opaque byte string of exact length (odd lengths too) that the centre never
// re-encodes. Peer names: a server "{server}" + id, a console "{manager}" + id, an agent
// its host id (ids at most 30 units). Handlers and call-backs run on the centre's own
// threads, never on a socket reader, so a handler may call back over the same connection.
// A handler receives the payload followed by a spare zero unit (safe for text readers).
#pragma once

#include <cstdint>

#include "OVObject.h"

// A peer's id: 40 UTF-16 units, zero-terminated (ids are at most 30 units, so every
// peer name "{server}"/"{manager}" + id fits 39).
struct NETHOSTID {
    char16_t id[40];
};
static_assert(sizeof(NETHOSTID) == 80, "NETHOSTID is 80 bytes");

struct NETHOSTCONN {
    NETHOSTID host;
    uint64_t connection;
};
static_assert(sizeof(NETHOSTCONN) == 88, "NETHOSTCONN is 88 bytes");

// Failure kinds of the centre itself (distinct and immediate).
constexpr uint32_t KIND_MC_NO_PEER = 0x16;        // unknown or unconnected peer / connection
constexpr uint32_t KIND_MC_TIMEOUT = 0x17;        // no reply within the time-out
constexpr uint32_t KIND_MC_CONNECTION_LOST = 0x18;  // the connection dropped while waiting
constexpr uint32_t KIND_MC_NOT_STARTED = 0x19;    // the centre is not initialised or stopped
constexpr uint32_t KIND_MC_NO_HANDLER = 0x1a;     // no handler for that module at the receiver
// The reply lies behind more of the peer's requests and posts than this side holds unhandled
// for it (InboundBacklog's bound, again as much held apart): reading waits for the handlers,
// and the call fails at once instead of at its time-out.
constexpr uint32_t KIND_MC_BEHIND_BACKLOG = 0x1e;

class INetHostStateCallBack : public virtual IOVObject {
public:
    virtual void OnConnect(NETHOSTCONN conn) = 0;
    virtual void OnDisconnect(NETHOSTCONN conn) = 0;
};

class IMsgCenterImp : public virtual IOVObject {
public:
    virtual RESULT64 GetDefaultConnection(uint64_t* connection) = 0;
    virtual RESULT64 GetDefaultPeer(NETHOSTID* peer) = 0;
    virtual RESULT64 GetLocalHostId(NETHOSTID* id) = 0;
    virtual RESULT64 CheckConnection(uint64_t connection, const NETHOSTID* peer) = 0;
    virtual RESULT64 GetPeerConnection(NETHOSTID peer, uint64_t* connection) = 0;
    // ip: at least 18 units. Also answered for the connection whose request or call-back
    // runs on the calling thread after it has gone; KIND_MC_NO_PEER (no log line) for any
    // other connection that is not open.
    virtual RESULT64 QueryIPByConn(uint64_t connection, char16_t* ip) = 0;
    virtual RESULT64 RegisterHostStateCallBack(INetHostStateCallBack* callBack) = 0;
    virtual RESULT64 UnregisterHostStateCallBack(INetHostStateCallBack* callBack) = 0;
    // Register adds a reference and registers a call-back once (a second Register of the
    // same object changes nothing); connections that are already open are not announced to
    // it. Unregister waits for the call-backs of it that are running (except on the calling
    // thread) and releases the reference. The connect call-back of a connection finishes
    // before its first message is handled; the disconnect call-back follows once.
    //
    // Sends: the receiver's handler gets the caller's reply capacity; the caller gets the
    // handler's result, also when it is a failure, with the reply bytes (never more than the
    // capacity) and their length. A handler that writes no reply leaves the caller's buffer
    // and length as they were. A handler result of kind KIND_BUFFER_TOO_SMALL whose reply
    // length is above the capacity comes back with that length and no bytes (the buffer is
    // left as it was), so that the caller can send again with a buffer that large. timeoutSeconds 0 waits without a limit (until the reply or the
    // loss of the connection). The centre's own failures are immediate and of the kinds above.
    virtual RESULT64 SendSyncMsgTo(uint32_t module, uint32_t type, uint64_t connection,
                                   const void* data, uint32_t bytes,
                                   void* reply, uint32_t* replyBytes, uint32_t timeoutSeconds) = 0;
    // peer1 and peer2 are always equal: a peer id, or null for the default peer.
    virtual RESULT64 SendSyncMsg(uint32_t module, uint32_t type,
                                 const NETHOSTID* peer1, const NETHOSTID* peer2,
                                 const void* data, uint32_t bytes,
                                 void* reply, uint32_t* replyBytes, uint32_t timeoutSeconds) = 0;
    // Never blocks; posts to one target are handled there in the order they were sent. No
    // target: from a server to every "{manager}" peer (0 also when there is none), from a
    // console or agent to its server. The own id: delivered to this process's handler.
    virtual RESULT64 PostMsg(uint32_t module, uint32_t type,
                             const NETHOSTID* peer1, const NETHOSTID* peer2,
                             const void* data, uint32_t bytes) = 0;
    // Closes every connection (call-backs fire); the centre can start again afterwards.
    virtual RESULT64 Stop() = 0;
};

class INetBuilder : public virtual IOVObject {
public:
    // address: a computer name or IPv4 text (resolved through the names table first).
    // Synchronous: returns once both sides' connect call-backs have run; a console's
    // connection becomes its default peer.
    virtual RESULT64 Connect(const char16_t* address, uint16_t port, NETHOSTID* peer,
                             uint64_t* connection) = 0;
    virtual RESULT64 Disconnect(uint64_t connection) = 0;
    // Returns at once (peer id empty, the connection id to check); connects in the
    // background until connected or disconnected, and the connection becomes the default
    // peer of a console or agent. CheckConnection gives 0 once it is usable. A link that
    // drops later is not made again by the centre.
    virtual RESULT64 ConnectToServer(const char16_t* address, uint16_t port, NETHOSTID* peer,
                                     uint64_t* connection) = 0;
    // Takes the module id from the handler, adds a reference, replaces (and releases) an
    // earlier handler of that id.
    virtual RESULT64 RegisterFuncLocal(IFuncLocalImp* handler) = 0;
    virtual IMsgCenterImp* GetMsgCenter() = 0;
    // Releases the handler after every running call of it has returned.
    virtual RESULT64 UnregisterFuncLocal(IFuncLocalImp* handler) = 0;
};

class IHVKInitImp : public virtual IOVObject {
public:
    // configFile: an ini file name; a relative name lies in the program's folder.
    virtual RESULT64 Init(const char16_t* configFile) = 0;
    virtual INetBuilder* GetNetBuilder() = 0;
};
