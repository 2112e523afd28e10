// A round trip through the message centre on loopback: a server process serves a call
// table, a console process calls it with in, out and in-out parameters of every type.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>

#include "ChildProcess.h"

namespace {

std::string ProgramFolder()
{
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    buffer[n > 0 ? n : 0] = 0;
    return std::filesystem::path(buffer).parent_path().string();
}

// The helpers keep the centre's threads until exit, where the leak checker's tracer fails
// on them; the packet code itself is leak-checked by the in-process tests.
const char* const kChildAsan = "detect_leaks=0:abort_on_error=0";

}  // namespace

TEST(PacketLoopback, EveryParameterKindThroughTheCentre)
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "hvkcmd-XXXXXX").string();
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    const std::string root = pattern;
    fs::create_directories(root + "/server");
    fs::create_directories(root + "/console");
    const std::string peer = ProgramFolder() + "/cmd_loopback_peer";
    {
    cmdtest::ChildProcess server(peer, {"serve"},
                                 {{"HVK_MC_ROLE", "server"},
                                  {"HVK_MC_LISTEN", "1"},
                                  {"HVK_MC_LISTEN_ADDRESS", "127.0.0.1"},
                                  {"HVK_MC_LISTEN_PORT", "0"},
                                  {"HVK_MC_DATA_FOLDER", root + "/server"},
                                  {"HVK_COMMON_APPDATA", root},
                                  {"ASAN_OPTIONS", kChildAsan}});
    std::string ready = server.ReadLine();
    ASSERT_EQ(ready.rfind("READY ", 0), 0u) << ready;
    const std::string port = ready.substr(6);
    ASSERT_FALSE(port.empty());

    cmdtest::ChildProcess console(peer, {"call", port},
                                  {{"HVK_MC_ROLE", "console"},
                                   {"HVK_MC_LISTEN", "0"},
                                   {"HVK_MC_DATA_FOLDER", root + "/console"},
                                   {"HVK_COMMON_APPDATA", root},
                                   {"ASAN_OPTIONS", kChildAsan}});
    std::vector<std::string> lines = console.ReadUntil("DONE");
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
    server.Send("quit");
    }  // both processes have ended here
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
