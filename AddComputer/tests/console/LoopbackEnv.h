// The loopback stage of the console tests: one console service (hvk-service with the
// server role of NodeMgr) in its own process with its own data, network and names
// settings, and this program as the console (real message centre, real NodeMgr.so).
// Scripted managed computers are started on demand.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ConsoleTestSupport.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"

namespace consoletest {

constexpr const char* kAgentAddress = "127.0.0.46";

// Polls pred until it holds or the time is up; the last answer is the result.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 20000);

class Loopback : public ::testing::Environment {
public:
    // realLogProxy: the console binds the real log proxy; otherwise the stand-in, whose
    // records the tests read through log.
    // basePort: the service's LAN announcement port; the console's is the next one.
    // listenAddress, listenPort: where the service listens (port 0: one the system picks).
    Loopback(bool realLogProxy, uint16_t basePort, std::string listenAddress = "127.0.0.1",
             uint16_t listenPort = 0)
        : m_realLogProxy(realLogProxy), m_basePort(basePort), m_listenAddress(std::move(listenAddress)),
          m_listenPort(listenPort)
    {
    }
    void SetUp() override;
    void TearDown() override;
    // Stops the service, throws away its message-centre folder (its key and certificate
    // among it) and starts it again at the same address and port: a service with a new key.
    void RestartServiceWithNewKey();
    // The service's log file (its log module writes one per process); empty when none.
    std::string ServiceLog() const;
    // A scripted managed computer: its host id and the target text for AddHost.
    std::unique_ptr<hvktest::ChildProcess> StartAgent(uint32_t cpuEntries, std::string& hostId, std::string& target);

    std::unique_ptr<hvktest::TempFolder> root;
    std::string missing;
    std::string service;
    std::string modules;
    std::unique_ptr<hvktest::ChildProcess> serviceProcess;
    std::string serviceMc;       // the service's message-centre folder (its identity)
    uint16_t servicePort = 0;
    std::u16string password;
    IHVKInitImp* init = nullptr;
    INetBuilder* builder = nullptr;
    IMsgCenterImp* centre = nullptr;
    FakeLog* log = nullptr;
    IUINodeMgr* mgr = nullptr;
    int agents = 0;

private:
    void StartService();

    bool m_realLogProxy;
    uint16_t m_basePort;
    std::string m_listenAddress;
    uint16_t m_listenPort;
    std::string m_serviceNet;
};

}  // namespace consoletest
