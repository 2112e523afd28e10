// What must go on being served while a peer misbehaves: the real command-line console
// logging in and a stored computer checking in on its own link, from addresses of their own
// and from the offending address itself (a NAT, a terminal server, the administrator's own
// computer).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CommandLineConsole.h"
#include "StrangerClients.h"
#include "TlsTestClient.h"

namespace budget_e2e {

// What the served console and computer may take to be answered while a row runs.
constexpr int kServedSeconds = 30;

// The console and a stored computer (its key pinned at its first check-in: one object per
// computer for the whole test).
class Served {
public:
    Served(const std::string& serviceFolder, uint16_t port, const std::string& computer,
           const std::string& consoleSource, const std::string& computerSource, const std::string& tag);
    // Both connect from source from now on (the computer on a new link).
    void From(const std::string& source);
    // The console logged in and the computer's check-in was answered with 0; seconds: how
    // long each took (the console's own start included); why: what failed.
    bool Serve(double& consoleSeconds, double& computerSeconds, std::string& why);
    // Of the last Serve: whether the console logged in, and whether the computer's check-in
    // was answered.
    bool ConsoleIn() const { return m_consoleIn; }
    bool ComputerIn() const { return m_computerIn; }

private:
    uint16_t m_port;
    std::string m_computer;
    res_e2e::CommandLineConsole m_console;
    std::string m_consoleSource;
    std::string m_computerSource;
    res_e2e::Strangers m_computerKeys;
    std::unique_ptr<hvkmc_test::TlsTestClient> m_link;
    uint64_t m_sequence = 1;
    bool m_consoleIn = false;
    bool m_computerIn = false;
};

}  // namespace budget_e2e
