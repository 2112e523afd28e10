/*
 * Runs the command-line console as a child process against the server at 127.0.0.1. The
 * constructor prepares a program folder and a data folder under the service's folder, and Run
 * starts the program there, feeds its input and collects its output. LogIn is a Run of the
 * "groups" command with the password as its input line.
 */
#include "CommandLineConsole.h"

#include <filesystem>

#include "StrangerClients.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace res_e2e {

// The name keeps consoles apart: "a" gives the folders "abin" for the program and "a" for its
// data.
CommandLineConsole::CommandLineConsole(const std::string& serviceFolder, uint16_t port, const std::string& name)
    : m_folder(serviceFolder + "/" + name + "bin"), m_data(serviceFolder + "/" + name)
{
    const std::string bin = hvktest::BinFolder();
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    std::filesystem::copy_file(bin + "/hvk-console-cli", m_folder + "/hvk-console-cli",
                               std::filesystem::copy_options::overwrite_existing, error);
    std::filesystem::create_symlink(bin + "/libhvk_process.so", m_folder + "/libhvk_process.so", error);
    // The port is set in MgrConfig.ini beside the copied program, not on the command line.
    m_ready = hvktest::WriteTextFile(m_folder + "/MgrConfig.ini", "[net]\nserverPort=" + std::to_string(port) + "\n") &&
              hvktest::MakePrivateFolders(m_data + "/config");
}

bool CommandLineConsole::LogIn(const std::string& source, std::string& output, int waitMs)
{
    return Run({"groups"}, ConsolePassword() + "\n", source, output, waitMs);
}

bool CommandLineConsole::Run(const std::vector<std::string>& arguments, const std::string& input,
                             const std::string& source, std::string& output, int waitMs)
{
    hvktest::ChildOptions options;
    options.outputFile = m_data + "/output";
    // The file is reused by each run, so it is emptied first and holds this run's text alone.
    options.truncateOutput = true;
    hvktest::ChildProcess cli;
    std::vector<std::string> argv = {m_folder + "/hvk-console-cli", "--server", "127.0.0.1"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!m_ready || !cli.Start(argv,
                               {{"HVK_MODULE_DIR", hvktest::BinFolder()},
                                {"HVK_COMMON_APPDATA", m_data},
                                {"HVK_MC_DATA_FOLDER", m_data},
                                {"XDG_CONFIG_HOME", m_data + "/config"},
                                {"HVK_MC_SOURCE_ADDRESS", source},
                                {"HVK_MC_LISTEN_PORT", ""},
                                {"HVK_MC_LISTEN_ADDRESS", ""},
                                {"HVK_NAMES_FILE", ""}},
                               options)) {
        output = "the command-line console did not start";
        return false;
    }
    cli.WriteInput(input);
    // Closing the input gives the program end of file after the given text, so a further read does
    // not wait for more.
    cli.CloseInput();
    const int status = cli.Wait(waitMs);
    // The status goes in front of the text, as in "status 1: ...", so a caller can print both on
    // failure.
    output = "status " + std::to_string(status) + ": " + hvktest::ReadTextFile(options.outputFile);
    return status == 0;
}

}  // namespace res_e2e
