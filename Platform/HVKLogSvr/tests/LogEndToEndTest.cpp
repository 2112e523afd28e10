// End to end over loopback: this process is the console service (message centre as server
// on 127.0.0.1, the log module registered for module 100, a service module recording
// through it in process); console processes read the log through the log proxy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "IHVKLog.h"
#include "KstString.h"
#include "LogRecords.h"
#include "LogTestModules.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/TextFiles.h"
#include "../src/HVKLogSvr.h"

namespace {

// The helpers inherit the suite's sanitizer settings, leak checking included: each one
// must end with status 0 once told to quit.
constexpr int kExitWaitMs = 30000;

// The helpers end by themselves once their input closes.
hvktest::ChildOptions HelperOptions()
{
    hvktest::ChildOptions options;
    options.exitGraceMs = 5000;
    return options;
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

std::string Hex(RESULT64 code)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(code));
    return buf;
}

}  // namespace

void RunScenario(const std::string& root);

TEST(LogEndToEnd, ServiceRecordsConsoleReadsOverLoopback)
{
    const std::string root = logtest::PrepareFolders();
    std::filesystem::create_directories(root + "/mc");
    RunScenario(root);
    hvktest::RemoveFolder(root);
}

void RunScenario(const std::string& root)
{
    // The service in a process of its own, as the console service runs.
    hvktest::ChildProcess service;
    service.Start({hvktest::BinFolder() + "/hvklog_service_probe"},
                  {{"HVK_MC_ROLE", "server"},
                   {"HVK_MC_LISTEN", "1"},
                   {"HVK_MC_LISTEN_ADDRESS", "127.0.0.1"},
                   {"HVK_MC_LISTEN_PORT", "0"},
                   {"HVK_MC_DATA_FOLDER", root + "/mc"}},
                  HelperOptions());
    std::vector<std::string> ready = Words(service.NextLine());
    ASSERT_EQ(ready.size(), 2u);
    ASSERT_EQ(ready[0], "READY");
    const std::string port = ready[1];

    // A service module records its operations through the log module it binds by name.
    std::vector<std::u16string> records;
    for (int i = 0; i < 150; ++i) records.push_back(logtest::Record(i));
    service.SendLine("record 150");
    EXPECT_EQ(service.ReadUntil("RECORDED").back(), "RECORDED 150 0x0");

    std::map<std::string, std::string> connectionOf;
    auto waitConnection = [&](const std::string& name) {
        while (!connectionOf.count(name)) {
            std::vector<std::string> w = Words(service.NextLine());
            if (w.empty()) return std::string();
            if (w.size() == 3 && w[0] == "CONNECT") connectionOf[w[1]] = w[2];
        }
        return connectionOf[name];
    };

    auto probe = [&](const std::string& name) {
        std::filesystem::create_directories(root + "/" + name);
        auto console = std::make_unique<hvktest::ChildProcess>();
        console->Start({hvktest::BinFolder() + "/hvklog_console_probe", port},
                       {{"HVK_MC_ROLE", "console"},
                        {"HVK_MC_LISTEN", "0"},
                        {"HVK_MC_DATA_FOLDER", root + "/" + name}},
                       HelperOptions());
        return console;
    };
    auto loggedIn = probe("console-a");
    auto stranger = probe("console-b");
    std::vector<std::string> hello = Words(loggedIn->NextLine());
    std::vector<std::string> strangerHello = Words(stranger->NextLine());
    ASSERT_EQ(hello.size(), 4u);
    ASSERT_EQ(strangerHello.size(), 4u);
    ASSERT_EQ(hello[1], "0x0");
    ASSERT_EQ(hello[3], "proxy");
    const std::string connection = waitConnection(hello[2]);
    ASSERT_FALSE(connection.empty());
    ASSERT_FALSE(waitConnection(strangerHello[2]).empty());

    // Only the console whose connection holds the login mark is served.
    service.SendLine("login " + connection + " 1");
    EXPECT_EQ(service.ReadUntil("LOGIN").back(), "LOGIN");
    stranger->SendLine("list");
    std::vector<std::string> refused = stranger->ReadUntil("LISTED");
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.front(), "PAGE " + Hex(LOGSVR_E_NOT_LOGGED_IN) + " 100");
    EXPECT_EQ(refused.back(), "LISTED 0");
    stranger->SendLine("details 1 2");
    EXPECT_EQ(stranger->NextLine(), "DETAILS " + Hex(LOGSVR_E_NOT_LOGGED_IN) + " " + std::to_string(8 + 8192));
    stranger->SendLine("removeall");
    EXPECT_EQ(stranger->NextLine(), "REMOVED " + Hex(LOGSVR_E_NOT_LOGGED_IN));

    // The list: a full first page, a short last page of 50 that arrives, 150 entries.
    loggedIn->SendLine("list");
    std::vector<std::string> lines = loggedIn->ReadUntil("LISTED");
    std::vector<std::string> pages, items;
    for (const auto& l : lines) {
        (l.rfind("PAGE", 0) == 0 ? pages : l.rfind("ITEM", 0) == 0 ? items : pages).push_back(l);
    }
    EXPECT_EQ(pages, (std::vector<std::string>{"PAGE 0x0 100", "PAGE 0x0 50", "LISTED 150"}));
    ASSERT_EQ(items.size(), 150u);
    std::vector<std::string> first = Words(items[0]);
    std::vector<std::string> last = Words(items[149]);
    ASSERT_GE(first.size(), 7u);
    EXPECT_EQ(first[2], "0");  // operate 0 % 13
    EXPECT_EQ(first[4], "3");  // result of every fourth
    EXPECT_EQ(std::stoul(first[5]), logtest::Bytes(records[0]));
    EXPECT_NE(items[149].find("|PC-149"), std::string::npos);
    EXPECT_EQ(last[2], std::to_string(149 % 13));

    // Detail of the last entry, as it was recorded.
    loggedIn->SendLine("detail " + last[1] + " " + last[5]);
    std::string detail = loggedIn->NextLine();
    EXPECT_EQ(detail, "DETAIL 0x0 " + last[5] + " " + Utf16ToUtf8(records[149]));
    // The details of several entries in one call: each as one by one, none for a missing id.
    loggedIn->SendLine("details " + last[1] + " 999999 " + first[1]);
    const std::string total = std::to_string(12 + std::stoul(last[5]) + std::stoul(first[5]));
    EXPECT_EQ(loggedIn->NextLine(), "DETAILS 0x0 " + total);
    EXPECT_EQ(loggedIn->NextLine(), "TEXT " + last[5] + " " + Utf16ToUtf8(records[149]));
    EXPECT_EQ(loggedIn->NextLine(), "TEXT 0");
    EXPECT_EQ(loggedIn->NextLine(), "TEXT " + first[5] + " " + Utf16ToUtf8(records[0]));

    // Removal by id, then by the all-zero filter.
    loggedIn->SendLine("remove " + first[1]);
    EXPECT_EQ(loggedIn->NextLine(), "REMOVED 0x0");
    loggedIn->SendLine("list");
    EXPECT_EQ(loggedIn->ReadUntil("LISTED").back(), "LISTED 149");
    loggedIn->SendLine("removeall");
    EXPECT_EQ(loggedIn->NextLine(), "REMOVED 0x0");
    loggedIn->SendLine("list");
    std::vector<std::string> empty = loggedIn->ReadUntil("LISTED");
    EXPECT_EQ(empty, (std::vector<std::string>{"PAGE 0x0 0", "LISTED 0"}));

    // A console's own record goes through the proxy and is read back.
    loggedIn->SendLine("record {\"operate\":4,\"operator\":0,\"mgr_computer_name\":\"pc01\"}");
    EXPECT_EQ(loggedIn->NextLine(), "RECORDED 0x0");
    loggedIn->SendLine("list");
    std::vector<std::string> one = loggedIn->ReadUntil("LISTED");
    ASSERT_EQ(one.size(), 3u);
    EXPECT_NE(one[1].find(" 4 0 0 "), std::string::npos) << one[1];
    EXPECT_NE(one[1].find("|pc01"), std::string::npos);

    loggedIn->SendLine("quit");
    stranger->SendLine("quit");
    EXPECT_EQ(loggedIn->Wait(kExitWaitMs), 0) << "console helper did not end cleanly";
    EXPECT_EQ(stranger->Wait(kExitWaitMs), 0) << "console helper did not end cleanly";
    service.SendLine("quit");
    EXPECT_EQ(service.Wait(kExitWaitMs), 0) << "service helper did not end cleanly";
    loggedIn.reset();
    stranger.reset();
}
