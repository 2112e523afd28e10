// For a whole test binary: HVK_COMMON_APPDATA at a fresh folder of its own (where the
// log lines of the binary go) from before the first test to after the last.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hvktest/Environment.h"

namespace hvktest {

class DataRootEnvironment : public ::testing::Environment {
public:
    explicit DataRootEnvironment(const std::string& prefix) : m_prefix(prefix) {}
    void SetUp() override;
    void TearDown() override;
    // Empty before SetUp and after TearDown.
    std::string Root() const;

private:
    std::string m_prefix;
    std::unique_ptr<DataRoot> m_root;
};

}  // namespace hvktest
