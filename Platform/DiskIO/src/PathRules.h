// Which paths a console may reach through the remote file service: files and folders below
// the service's product data folder, spelled without "..", and none of the service's own
// files (databases, ini, key and account files, the Logs and usage folders). Links are
// refused where the path is opened (never followed).
#pragma once

#include <string>
#include <vector>

namespace hvkdiskio {

// The components of path below productFolder (both '/'-separated; empty and "."
// components dropped). False when path is not absolute, holds "..", does not lie below
// productFolder, or names one of the service's own files.
bool ConfinedComponents(const std::string& path, const std::string& productFolder, std::vector<std::string>& below);

// True for components that name a file or folder of the service itself.
bool IsServiceOwnPath(const std::vector<std::string>& below);

}  // namespace hvkdiskio
