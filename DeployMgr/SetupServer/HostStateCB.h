// The server's connection events from the message centre: consoles that come and go.
#pragma once

#include "interfaces/IMsgCenter.h"

class CSetupServer;

class CNetHostStateCB : public INetHostStateCallBack {
public:
    explicit CNetHostStateCB(CSetupServer* server) : m_server(server) {}
    void OnConnect(NETHOSTCONN conn) override;
    void OnDisconnect(NETHOSTCONN conn) override;

private:
    CSetupServer* m_server;
};
