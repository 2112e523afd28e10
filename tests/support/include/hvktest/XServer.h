// An X server (Xvfb) of a test's own. The server chooses a free display number itself
// (-displayfd) and says it only once it accepts connections, so servers started at the same
// moment never share a number. A number picked beforehand from the lock files in /tmp can
// be taken by another server between the look and the start, and a wait for that number's
// socket then sees the other server's socket and takes its display for this one's.
#pragma once

#include <string>
#include <vector>

#include "hvktest/ChildProcess.h"

namespace hvktest {

// Starts /usr/bin/Xvfb with the arguments (screen, resolution, "-nolisten tcp", ...) as
// server, its messages in errorLog; the display number once it accepts connections, or -1
// when it did not start within ms (then it is stopped).
int StartXServer(ChildProcess& server, const std::vector<std::string>& arguments, const std::string& errorLog,
                 int ms = 60000);

}  // namespace hvktest
