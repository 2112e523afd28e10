// The command-line console of the tests: hvk-console-cli copied beside a settings file that
// names a service's port, with a data folder of its own (it pins the service at its first
// login), its connections coming from a loopback source address of the test's choice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace res_e2e {

class CommandLineConsole {
public:
    // serviceFolder: the service's data folder; name: this console's folder in it.
    CommandLineConsole(const std::string& serviceFolder, uint16_t port, const std::string& name);

    // Logs in from source with the console account's password and lists the groups: true when
    // it ended with 0 within waitMs; output: its status and what it printed.
    bool LogIn(const std::string& source, std::string& output, int waitMs = 60000);
    // Runs it with arguments (after "--server 127.0.0.1") from source, the lines given on its
    // input (the console account's password first): true when it ended with 0 within waitMs.
    bool Run(const std::vector<std::string>& arguments, const std::string& input, const std::string& source,
             std::string& output, int waitMs = 60000);

private:
    std::string m_folder;
    std::string m_data;
    bool m_ready = false;
};

}  // namespace res_e2e
