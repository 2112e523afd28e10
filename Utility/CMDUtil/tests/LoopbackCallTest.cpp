// A round trip through the message centre on loopback: a server process serves a call
// table, a console process calls it with in, out and in-out parameters of every type.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace {

// The helpers inherit the suite's sanitizer settings, leak checking included, and must end
// with status 0 once told to quit.
constexpr int kExitWaitMs = 30000;

}  // namespace

TEST(PacketLoopback, EveryParameterKindThroughTheCentre)
{
    namespace fs = std::filesystem;
    hvktest::TempFolder folder("hvkcmd-");
    ASSERT_FALSE(folder.Path().empty());
    const std::string root = folder.Path();
    fs::create_directories(root + "/server");
    fs::create_directories(root + "/console");
    const std::string peer = hvktest::BinFolder() + "/cmd_loopback_peer";
    // Each helper ends by itself once its input closes.
    hvktest::ChildOptions options;
    options.exitGraceMs = 5000;
    {
    hvktest::ChildProcess server;
    server.Start({peer, "serve"},
                 {{"HVK_MC_ROLE", "server"},
                  {"HVK_MC_LISTEN", "1"},
                  {"HVK_MC_LISTEN_ADDRESS", "127.0.0.1"},
                  {"HVK_MC_LISTEN_PORT", "0"},
                  {"HVK_MC_DATA_FOLDER", root + "/server"},
                  {"HVK_COMMON_APPDATA", root}},
                 options);
    std::string ready;
    server.ReadLine(ready, 60000);
    ASSERT_EQ(ready.rfind("READY ", 0), 0u) << ready;
    const std::string port = ready.substr(6);
    ASSERT_FALSE(port.empty());

    hvktest::ChildProcess console;
    console.Start({peer, "call", port},
                  {{"HVK_MC_ROLE", "console"},
                   {"HVK_MC_LISTEN", "0"},
                   {"HVK_MC_DATA_FOLDER", root + "/console"},
                   {"HVK_COMMON_APPDATA", root}},
                  options);
    // Lines up to and including "DONE".
    std::vector<std::string> lines;
    for (std::string line; console.ReadLine(line, 60000) && !line.empty();) {
        lines.push_back(line);
        if (line.rfind("DONE", 0) == 0) {
            break;
        }
    }
    const std::vector<std::string> expected = {
        "CONNECTED 0x0",
        "RESULT Scalars 0x0",
        "RESULT Echo 0x0 0504030201000000 5",
        "RESULT Bump 0x0 42 8589934592 bc",
        // Fill: two records written of three asked, count 2, the handle; the third record
        // was written too (the member fills what it was given).
        "RESULT Fill 0x0 2 efbefecacefaedfe 102 1815120f0c090603 C",
        // A failure code with a valid reply: the code, and the outputs all the same.
        "RESULT Fill 0x2240021 2 efbefecacefaedfe 102 1815120f0c090603 C",
        "RESULT Unknown 0x660003",
        "DONE",
    };
    EXPECT_EQ(lines, expected);
    server.SendLine("quit");
    EXPECT_EQ(server.Wait(kExitWaitMs), 0) << "server helper did not end cleanly";
    }  // both processes have ended here
}
