// Environment settings of a test that last as long as an object.
#pragma once

#include <string>

#include "hvktest/TempFolder.h"

namespace hvktest {

// Sets (or, with an empty value, removes) one variable; the value before comes back at
// destruction.
class EnvironmentScope {
public:
    EnvironmentScope(const std::string& name, const std::string& value);
    ~EnvironmentScope();
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    std::string m_name;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// HVK_COMMON_APPDATA at a fresh temporary folder while it lives; the folder goes with it.
class DataRoot {
public:
    explicit DataRoot(const std::string& prefix = "hvk-data-");
    const std::string& Root() const { return m_folder.Path(); }
    // <root>/Orvane/HVK
    std::string ProductFolder() const { return m_folder.Path() + "/Orvane/HVK"; }

private:
    TempFolder m_folder;
    EnvironmentScope m_setting;
};

}  // namespace hvktest
