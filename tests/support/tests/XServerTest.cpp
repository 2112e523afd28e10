// X servers of the tests' own: started at the same moment (as ctest starts the GUI tests),
// each gets a display of its own, and each display belongs to its own server.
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

bool Answers(int number)
{
    // Standard error (a display that does not answer says so) stays out of the test's output.
    return hvktest::RunProgram({"/bin/sh", "-c", "exec xdotool getdisplaygeometry 2>/dev/null"}, "",
                               {{"DISPLAY", ":" + std::to_string(number)}}, 30000) == 0;
}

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
            numbers[i] = hvktest::StartXServer(*servers[i], {"-screen", "0", "320x240x24", "-nolisten", "tcp"},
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
        EXPECT_TRUE(Answers(numbers[i])) << ":" << numbers[i];
    }
    // Ending a server ends its display, and no other.
    for (int i = 0; i < kServers; ++i) {
        servers[i]->Stop();
        EXPECT_FALSE(Answers(numbers[i])) << ":" << numbers[i];
        for (int j = i + 1; j < kServers; ++j) {
            EXPECT_TRUE(Answers(numbers[j])) << ":" << numbers[j] << " after :" << numbers[i] << " ended";
        }
    }
}

}  // namespace
