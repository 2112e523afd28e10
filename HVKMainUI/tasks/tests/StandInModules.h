// The module folder of the running test: links to build/bin with a stand-in of NodeMgr.so
// (tests/standin) in place of the real one, named by HVK_MODULE_DIR while the object lives.
#pragma once

#include <memory>
#include <string>

#include "hvktest/Environment.h"
#include "hvktest/TempFolder.h"

class StandInModules {
public:
    explicit StandInModules(const std::string& standIn);

private:
    hvktest::TempFolder m_folder;
    std::unique_ptr<hvktest::EnvironmentScope> m_scope;
};
