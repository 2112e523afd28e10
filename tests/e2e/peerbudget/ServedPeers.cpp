#include "ServedPeers.h"

#include <chrono>
#include <filesystem>

#include "PinnedComputer.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace budget_e2e {

CommandLineConsole::CommandLineConsole(const std::string& serviceFolder, uint16_t port, std::string source,
                                       const std::string& tag)
    : m_folder(serviceFolder + "/clibin-" + tag), m_data(serviceFolder + "/cli-" + tag), m_source(std::move(source))
{
    const std::string bin = hvktest::BinFolder();
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    std::filesystem::copy_file(bin + "/hvk-console-cli", m_folder + "/hvk-console-cli",
                               std::filesystem::copy_options::overwrite_existing, error);
    std::filesystem::create_symlink(bin + "/libhvk_process.so", m_folder + "/libhvk_process.so", error);
    m_ready = hvktest::WriteTextFile(m_folder + "/MgrConfig.ini", "[net]\nserverPort=" + std::to_string(port) + "\n") &&
              hvktest::MakePrivateFolders(m_data + "/config");
}

bool CommandLineConsole::LogIn(std::string& output)
{
    hvktest::ChildOptions options;
    options.outputFile = m_data + "/output";
    options.truncateOutput = true;
    hvktest::ChildProcess cli;
    if (!m_ready || !cli.Start({m_folder + "/hvk-console-cli", "--server", "127.0.0.1", "groups"},
                               {{"HVK_MODULE_DIR", hvktest::BinFolder()},
                                {"HVK_COMMON_APPDATA", m_data},
                                {"HVK_MC_DATA_FOLDER", m_data},
                                {"XDG_CONFIG_HOME", m_data + "/config"},
                                {"HVK_MC_SOURCE_ADDRESS", m_source},
                                {"HVK_MC_LISTEN_PORT", ""},
                                {"HVK_MC_LISTEN_ADDRESS", ""},
                                {"HVK_NAMES_FILE", ""}},
                               options)) {
        output = "the command-line console did not start";
        return false;
    }
    cli.WriteInput(res_e2e::ConsolePassword() + "\n");
    cli.CloseInput();
    const int status = cli.Wait(kServedSeconds * 1000);
    output = "status " + std::to_string(status) + ": " + hvktest::ReadTextFile(options.outputFile);
    return status == 0;
}

Served::Served(const std::string& serviceFolder, uint16_t port, const std::string& computer,
               const std::string& consoleSource, const std::string& computerSource, const std::string& tag)
    : m_port(port), m_computer(computer), m_console(serviceFolder, port, consoleSource, tag),
      m_computerSource(computerSource)
{
}

void Served::From(const std::string& source)
{
    m_console.From(source);
    m_computerSource = source;
    m_link.reset();
}

bool Served::Serve(double& consoleSeconds, double& computerSeconds, std::string& why)
{
    const auto start = std::chrono::steady_clock::now();
    why.clear();
    const bool consoleIn = m_console.LogIn(why);
    m_consoleIn = consoleIn;
    m_consoleOutput = why;
    if (consoleIn) {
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
