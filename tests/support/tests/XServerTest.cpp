// X servers of the tests' own: started at the same moment (as ctest starts the GUI tests),
// each gets a display of its own, and each display belongs to its own server (known by the
// screen size it was given).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"
#include "hvktest/XServer.h"

namespace {

// The screen size the display's server answers with ("WIDTH HEIGHT"); empty when none answers.
std::string ScreenOf(int number)
{
    hvktest::ChildProcess tool;
    hvktest::ChildOptions options;
    options.inputPipe = false;
    options.errorFile = "/dev/null";
    if (!tool.Start({"/usr/bin/xdotool", "getdisplaygeometry"}, {{"DISPLAY", ":" + std::to_string(number)}}, options)) {
        return std::string();
    }
    const std::string line = tool.NextLine(30000);
    return tool.Wait(30000) == 0 ? line : std::string();
}

// Each server of the test gets a screen size of its own, by which its display is known.
std::string Size(int server) { return std::to_string(320 + 8 * server) + " 240"; }

TEST(XServer, ServersStartedTogetherEachHaveADisplayOfTheirOwn)
{
    constexpr int kServers = 6;
    hvktest::TempFolder folder("hvk-xserver-");
    std::vector<std::unique_ptr<hvktest::ChildProcess>> servers;
    for (int i = 0; i < kServers; ++i) {
        servers.push_back(std::make_unique<hvktest::ChildProcess>());
    }
    std::vector<int> numbers(kServers, -1);
    std::vector<std::thread> starts;
    for (int i = 0; i < kServers; ++i) {
        starts.emplace_back([&, i] {
            std::string screen = Size(i);
            screen[screen.find(' ')] = 'x';
            numbers[i] = hvktest::StartXServer(*servers[i], {"-screen", "0", screen + "x24", "-nolisten", "tcp"},
                                               folder.Path() + "/xvfb" + std::to_string(i) + ".log");
        });
    }
    for (std::thread& start : starts) {
        start.join();
    }
    const std::set<int> distinct(numbers.begin(), numbers.end());
    ASSERT_EQ(distinct.size(), static_cast<size_t>(kServers));
    ASSERT_EQ(distinct.count(-1), 0u);
    for (int i = 0; i < kServers; ++i) {
        EXPECT_TRUE(servers[i]->Running()) << ":" << numbers[i];
        EXPECT_EQ(ScreenOf(numbers[i]), Size(i)) << ":" << numbers[i];
    }
    // Ending a server leaves every other display with its own server. (The number of the
    // ended one is free again: another test's server may take it at once.)
    for (int i = 0; i < kServers; ++i) {
        servers[i]->Stop();
        for (int j = i + 1; j < kServers; ++j) {
            EXPECT_EQ(ScreenOf(numbers[j]), Size(j)) << ":" << numbers[j] << " after :" << numbers[i] << " ended";
        }
    }
}

}  // namespace
