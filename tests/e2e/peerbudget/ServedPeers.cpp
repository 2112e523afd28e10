/*
 * Logs a console in and then has a computer check in, timing each and keeping each result. LogIn
 * runs on every Serve call, while the computer's link stays in m_link between calls and is opened
 * again only after From or a failure.
 */
#include "ServedPeers.h"

#include <chrono>

#include "PinnedComputer.h"

namespace budget_e2e {

Served::Served(const std::string& serviceFolder, uint16_t port, const std::string& computer,
               const std::string& consoleSource, const std::string& computerSource, const std::string& tag)
    : m_port(port), m_computer(computer), m_console(serviceFolder, port, "cli-" + tag),
      m_consoleSource(consoleSource), m_computerSource(computerSource)
{
}

void Served::From(const std::string& source)
{
    m_consoleSource = source;
    m_computerSource = source;
    m_link.reset();
}

bool Served::Serve(double& consoleSeconds, double& computerSeconds, std::string& why)
{
    const auto start = std::chrono::steady_clock::now();
    why.clear();
    const bool consoleIn = m_console.LogIn(m_consoleSource, why, kServedSeconds * 1000);
    m_consoleIn = consoleIn;
    if (consoleIn) {
        // Drops whatever a successful login left in why, so that a later failure text is about the
        // computer alone.
        why.clear();
    }
    const auto consoleDone = std::chrono::steady_clock::now();
    consoleSeconds = std::chrono::duration<double>(consoleDone - start).count();
    if (!m_link) {
        m_link = m_computerKeys.Make();
        if (!res_e2e::Hello(*m_link, m_port, m_computer, m_computerSource.c_str(), &why)) {
            m_link.reset();
        }
    }
    // Without a link the number is not used up; otherwise check-ins count 2, 3, 4 and so on,
    // across new links too.
    const bool computerIn = m_link && res_e2e::PinByCheckIn(*m_link, m_computer, ++m_sequence);
    m_computerIn = computerIn;
    if (!computerIn) {
        why += " (the computer's check-in was not answered with 0)";
        m_link.reset();  // a new link next time
    }
    computerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - consoleDone).count();
    return consoleIn && computerIn;
}

}  // namespace budget_e2e
