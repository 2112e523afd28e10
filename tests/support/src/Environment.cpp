/*
 * Changes environment variables for the life of an object and restores them in its destructor; an
 * empty value unsets the variable.
 */
#include "hvktest/Environment.h"

#include <cstdlib>

namespace hvktest {

EnvironmentScope::EnvironmentScope(const std::string& name, const std::string& value) : m_name(name)
{
    if (const char* previous = std::getenv(name.c_str())) {
        // Copied before the change below, which may invalidate the pointer from getenv.
        m_previous = previous;
        m_hadPrevious = true;
    }
    if (value.empty()) {
        unsetenv(name.c_str());
    } else {
        setenv(name.c_str(), value.c_str(), 1);
    }
}

EnvironmentScope::~EnvironmentScope()
{
    if (m_hadPrevious) {
        setenv(m_name.c_str(), m_previous.c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

// m_setting takes its value from m_folder, which must therefore be declared first.
DataRoot::DataRoot(const std::string& prefix)
    : m_folder(prefix), m_setting("HVK_COMMON_APPDATA", m_folder.Path())
{
}

}  // namespace hvktest
