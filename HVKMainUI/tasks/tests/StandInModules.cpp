/*
 * Fills a temporary folder with module links first, then points HVK_MODULE_DIR at it until the
 * object is destroyed.
 */
#include "StandInModules.h"

#include <gtest/gtest.h>

#include "hvktest/Modules.h"
#include "hvktest/TextFiles.h"

StandInModules::StandInModules(const std::string& standIn)
    : m_folder("hvk-task-dst-")
{
    EXPECT_TRUE(hvktest::LinkModules(hvktest::BinFolder(), m_folder.Path(), {{"NodeMgr.so", standIn}}));
    m_scope = std::make_unique<hvktest::EnvironmentScope>("HVK_MODULE_DIR", m_folder.Path());
}
