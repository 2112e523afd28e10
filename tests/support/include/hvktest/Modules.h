// Module folders of a program under test (the folder HVK_MODULE_DIR points at).
#pragma once

#include <map>
#include <string>

namespace hvktest {

// Makes to and fills it with links to every module ("*.so") of from; a module named in
// replaced links to the path given there instead (a stand-in). False when a link could
// not be made.
bool LinkModules(const std::string& from, const std::string& to,
                 const std::map<std::string, std::string>& replaced = {});

}  // namespace hvktest
