/*
 * Holds one temporary data root for a test program from SetUp to TearDown; outside that span Root
 * is empty.
 */
#include "hvktest/DataRootEnvironment.h"

namespace hvktest {

void DataRootEnvironment::SetUp()
{
    m_root = std::make_unique<DataRoot>(m_prefix);
    ASSERT_FALSE(m_root->Root().empty()) << "no temporary data folder";
}

void DataRootEnvironment::TearDown() { m_root.reset(); }

std::string DataRootEnvironment::Root() const { return m_root ? m_root->Root() : std::string(); }

}  // namespace hvktest
