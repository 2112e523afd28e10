#include "hvktest/XServer.h"

#include <algorithm>
#include <cctype>

namespace hvktest {

namespace {

int StartOnce(ChildProcess& server, const std::vector<std::string>& arguments, const std::string& errorLog, int ms)
{
    // No reset when the last client leaves: a reset builds the keymap again (slow, and now and
    // then failing, on a loaded machine), and a program connecting meanwhile finds no display.
    std::vector<std::string> argv{"/usr/bin/Xvfb", "-displayfd", "1", "-noreset"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildOptions options;
    options.errorFile = errorLog;
    options.inputPipe = false;
    if (!server.Start(argv, {}, options)) {
        return -1;
    }
    // The number and a line break on standard output; a server that ends first closes it.
    const std::string line = server.NextLine(ms);
    int number = -1;
    if (!line.empty() && line.size() <= 6 &&
        std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
        number = std::stoi(line);
    }
    if (number < 0 || !server.Running()) {
        server.Stop();
        return -1;
    }
    return number;
}

}  // namespace

int StartXServer(ChildProcess& server, const std::vector<std::string>& arguments, const std::string& errorLog,
                 int ms)
{
    // On a loaded machine a server now and then fails at start ("XKB: Failed to compile
    // keymap"): a fresh one is tried before the caller is told.
    constexpr int kAttempts = 3;
    int number = -1;
    for (int attempt = 0; attempt < kAttempts && number < 0; ++attempt) {
        number = StartOnce(server, arguments, errorLog, ms);
    }
    return number;
}

}  // namespace hvktest
