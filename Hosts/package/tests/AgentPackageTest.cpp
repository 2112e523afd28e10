// The agent package holds what the agent runs on: every module an agent started from bin/
// loads (read from its memory map while it runs), every module of the agent's own list
// (AgentModules.inc) and nothing else but the program, the library it links and VERSION.
// An installed agent then serves each module that the agent from bin/ serves.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace fs = std::filesystem;

namespace {

// This test's address; the agent takes any free port.
constexpr const char* kAgentAddress = "127.0.166.1";

struct AgentModule {
    std::string name;
    std::string factory;  // empty: bound by name at need
    int moduleId;
};

const std::vector<AgentModule>& AgentModules()
{
#define HVK_AGENT_HOSTS(module, factory, arg, use, id) {#module, factory, id},
#define HVK_AGENT_BINDS(module) {#module, "", 0},
    static const std::vector<AgentModule> modules = {
#include "AgentModules.inc"
    };
#undef HVK_AGENT_HOSTS
#undef HVK_AGENT_BINDS
    return modules;
}

// The names of the files in the package.
std::set<std::string> PackageContents(const std::string& package)
{
    std::set<std::string> names;
    FILE* listing = popen(("tar tzf '" + package + "'").c_str(), "r");
    if (!listing) {
        return names;
    }
    char line[4096];
    while (fgets(line, sizeof line, listing)) {
        std::string name(line);
        while (!name.empty() && (name.back() == '\n' || name.back() == '/')) {
            name.pop_back();
        }
        names.insert(fs::path(name).filename().string());
    }
    pclose(listing);
    return names;
}

// The files of folder that the process has mapped (its program, libraries and modules).
std::set<std::string> MappedFrom(pid_t pid, const std::string& folder)
{
    std::set<std::string> names;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) {
            continue;
        }
        const fs::path file(line.substr(slash));
        if (file.parent_path() == folder) {
            names.insert(file.filename().string());
        }
    }
    return names;
}

}  // namespace

TEST(AgentPackage, HoldsEveryModuleTheAgentFromBinLoadsAndNothingElse)
{
    const std::string bin = fs::canonical(hvktest::BinFolder()).string();
    const std::set<std::string> package = PackageContents(bin + "/" HVK_AGENT_PACKAGE_NAME);
    ASSERT_TRUE(package.count("hvk-agent")) << "no package at " << bin;

    hvktest::TempFolder data("hvk-agent-package-");
    hvktest::ChildProcess agent;
    ASSERT_TRUE(agent.Start({bin + "/hvk-agent"}, {{"HVK_MC_LISTEN_ADDRESS", kAgentAddress},
                                                   {"HVK_MC_LISTEN_PORT", "0"},
                                                   {"HVK_MC_DATA_FOLDER", data.Path()},
                                                   {"HVK_COMMON_APPDATA", data.Path()},
                                                   {"HVK_MODULE_DIR", ""},
                                                   {"HVK_NETWIRE_CONFIG", ""}}));
    const std::vector<std::string> start = agent.ReadUntil("hvk-agent: running", 60000);
    ASSERT_FALSE(start.empty() || start.back().rfind("hvk-agent: running", 0) != 0);
    std::string log;
    for (const std::string& line : start) {
        log += line + "\n";
    }

    // Each module the agent hosts is served by the agent from bin/ and travels in the package.
    std::set<std::string> expected = {"hvk-agent", "libhvk_process.so", "VERSION"};
    for (const AgentModule& module : AgentModules()) {
        expected.insert(module.name + ".so");
        EXPECT_TRUE(package.count(module.name + ".so")) << module.name << " is not in the package";
        if (!module.factory.empty()) {
            const std::string served = module.name + ".dll \"" + module.factory + "\" " +
                                       (module.moduleId != 0 ? "serves module " + std::to_string(module.moduleId)
                                                             : std::string("bound"));
            EXPECT_NE(log.find(served), std::string::npos) << served << "\n" << log;
        }
    }
    // Whatever else it loaded from bin/ (the modules its modules bind) travels too.
    const std::set<std::string> mapped = MappedFrom(agent.Pid(), bin);
    EXPECT_TRUE(mapped.count("RemoteDiskMgr.so")) << "the map is read";
    for (const std::string& name : mapped) {
        EXPECT_TRUE(package.count(name)) << name << " is loaded by the agent from bin/ but not in the package";
    }
    EXPECT_EQ(package, expected);

    agent.Stop(SIGTERM, 30000);
}
