// What the command-line console says about the service's key at its login, and the
// command that forgets a pinned key.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "interfaces/IConsoleServicePins.h"

namespace hvkcli {

// After a login to server (as given on the command line): the key pinned at a first
// login with how to forget it, or why a changed key was refused.
void ReportServiceKey(IConsoleServicePins* pins, const std::string& server, std::ostream& err);

// forget-service NAME PORT: 0 when forgotten or there was nothing to forget.
int ForgetService(IConsoleServicePins* pins, const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err);

// Why the console's own folder (its key, certificate and pins) may not be trusted; empty
// when it may (or when the message centre names none).
std::string ConsoleFolderProblem();

}  // namespace hvkcli
