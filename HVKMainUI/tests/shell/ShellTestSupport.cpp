/*
 * Gives a test its own module folder and reads back what the plug-ins and the process wrote. The
 * constructor links the modules first and then points the environment at the folder and its
 * journal, so a FakeModules object must exist before anything loads a module. Journal and
 * ClearJournal work on that one file, while LogLines and LogHas read the product's log folder.
 */
#include "ShellTestSupport.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "hvkos/DataFolder.h"
#include "hvktest/Modules.h"
#include "hvktest/TextFiles.h"

namespace shelltest {

namespace fs = std::filesystem;

const char* const kChainModules[6] = {"HVKInit", "NodeMgr", "DeployMgr", "HVKTaskCUI", "HVKLogCUI", "RemoteDiskMgr"};

FakeModules::FakeModules(const std::set<std::string>& missing)
{
    const std::string bin = hvktest::BinFolder();
    const std::string folder = m_folder.Path() + "/modules";
    std::map<std::string, std::string> replaced;
    std::vector<std::string> names(std::begin(kChainModules), std::end(kChainModules));
    names.push_back(kUsageModule);
    for (const std::string& name : names) {
        // An absent module still gets a link, but to a path that does not exist, so the real one
        // from bin is not used in its place.
        replaced[name + ".so"] = missing.count(name) ? folder + "/not-there/" + name + ".so"
                                                     : bin + "/shell_fakes/" + name + ".so";
    }
    // A constructor has no result, so a failure is kept for Ready.
    m_ready = hvktest::LinkModules(bin, folder, replaced);
    m_moduleDir = std::make_unique<hvktest::EnvironmentScope>("HVK_MODULE_DIR", folder);
    m_journal = std::make_unique<hvktest::EnvironmentScope>("HVK_FAKE_JOURNAL", m_folder.File("journal.txt"));
}

std::vector<std::string> FakeModules::Journal(const std::string& prefix) const
{
    std::vector<std::string> lines;
    std::ifstream in(m_folder.File("journal.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Deleting is enough: Journal gives an empty list when the file cannot be opened.
void FakeModules::ClearJournal() const { std::remove(m_folder.File("journal.txt").c_str()); }

std::vector<std::string> LogLines()
{
    std::vector<std::string> lines;
    const std::string logs = hvkos::ProductDataFolder() + "/Logs";
    // The dots on both sides keep process 123 from matching the files of 1234.
    const std::string mine = "." + std::to_string(getpid()) + ".";
    std::error_code error;
    // With the error argument, an absent folder gives no entries instead of an exception.
    for (const auto& entry : fs::directory_iterator(logs, error)) {
        if (entry.path().filename().string().find(mine) == std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(line);
        }
    }
    return lines;
}

bool LogHas(const std::string& text)
{
    for (const std::string& line : LogLines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace shelltest
