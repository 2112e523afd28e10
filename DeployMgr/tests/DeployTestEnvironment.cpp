// The data root and module folder of a deployment test binary, from before its first test
// to after its last.
#include <gtest/gtest.h>

#include "DeployTestSupport.h"

namespace {

class Environment : public ::testing::Environment {
public:
    void SetUp() override { deploytest::DeployEnvironment::SetUp(); }
    void TearDown() override { deploytest::DeployEnvironment::TearDown(); }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace
