// The common data folder: root from HVK_COMMON_APPDATA (default /var/lib); below it the
// product folder "Orvane/HVK", created 0700. Database files are created 0600.
#pragma once

#include <string>

namespace hvkos {

std::string CommonDataRoot();
// Creates the folder (0700) when missing; returns an empty string when it cannot.
std::string ProductDataFolder();
// Creates a folder and its parents with mode 0700; true when it exists afterwards.
bool CreatePrivateFolder(const std::string& path);
// The log folder below the product folder ("Logs"), created 0700.
std::string LogFolder();

}  // namespace hvkos
