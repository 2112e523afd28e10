// The console service's handler of the remote file service (module FIO_MODULE, export
// "GetRemoteFIOSvrImp"): the requests of consoles on this process's handle table, so that
// a console writes into a handle that another module of the service opened.
//
// Only connections with the console login mark are served (DISKIO_E_NOT_LOGGED_IN
// otherwise, nothing done). Open and CreateFolder reach only what PathRules allows; the
// handles a console opened are closed when its connection closes.
#pragma once

#include <functional>
#include <string>

#include "interfaces/IMsgCenter.h"

namespace hvkdiskio {

class CRemoteFileServer : public IFuncLocalImp {
public:
    // centre may be null (no connection events then). loggedIn: the gate (default: NodeMgr's
    // console login mark).
    explicit CRemoteFileServer(IMsgCenterImp* centre, std::function<bool(uint64_t)> loggedIn = nullptr);
    ~CRemoteFileServer() override;

    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json, uint32_t jsonBytes,
                    char16_t* reply, uint32_t* replyBytes) override;

    // A connection closed: its handles go.
    void ConnectionClosed(uint64_t connection);

private:
    class CStateCallBack;

    RESULT64 Serve(uint64_t connection, uint32_t type, const void* request, uint32_t bytes, uint32_t capacity,
                   std::string& out);

    IMsgCenterImp* m_centre = nullptr;
    CStateCallBack* m_states = nullptr;
    std::function<bool(uint64_t)> m_loggedIn;
};

}  // namespace hvkdiskio
