// What the shell's tests share: a module folder with the stand-in plug-ins (some of them
// missing), the journal the stand-ins write, and the lines this process logged.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hvktest/Environment.h"
#include "hvktest/TempFolder.h"

namespace shelltest {

// The plug-ins of the binding chain, in its order, and the usage module.
extern const char* const kChainModules[6];
constexpr const char* kUsageModule = "UsageGather";

// A module folder for this process (HVK_MODULE_DIR while it lives): every module of
// build/bin, the stand-ins in place of the chain's modules and UsageGather (each one named
// in missing has a link to nothing), and a fresh journal (HVK_FAKE_JOURNAL).
class FakeModules {
public:
    explicit FakeModules(const std::set<std::string>& missing = {});
    bool Ready() const { return m_ready; }
    // The journal's lines, in order; only those that begin with prefix when it is given.
    std::vector<std::string> Journal(const std::string& prefix = "") const;
    void ClearJournal() const;

private:
    hvktest::TempFolder m_folder{"hvk-shell-modules-"};
    bool m_ready = false;
    std::unique_ptr<hvktest::EnvironmentScope> m_moduleDir, m_journal;
};

// The lines this process wrote to its log so far.
std::vector<std::string> LogLines();
bool LogHas(const std::string& text);

}  // namespace shelltest
