// The common data folder: root from HVK_COMMON_APPDATA (default /var/lib); below it the
// product folder "Orvane/HVK", created 0700. Database files are created 0600.
//
// Nobody but this user may change what lies in the product folder, or the programs would
// read settings, ids and accounts planted by someone else. So "Orvane", "Orvane/HVK" and
// every folder below them must be real folders (no symbolic links), owned by this user (or
// root) and writable by nobody else; a folder that is not is refused, never repaired. The
// root itself (/var/lib, a temporary folder) is the system's and is not checked.
#pragma once

#include <string>
#include <vector>

namespace hvkos {

std::string CommonDataRoot();
// Creates the folder (0700) when missing; returns an empty string when it cannot, or when
// "Orvane" or "Orvane/HVK" may not be used (see above).
std::string ProductDataFolder();
// Creates a folder and its parents with mode 0700; true when it exists afterwards. A path
// at or below "Orvane" of the data root is refused (false) when one of its folders there
// may not be used.
bool CreatePrivateFolder(const std::string& path);
// The log folder below the product folder ("Logs"), created 0700; empty when it cannot be
// made or may not be used.
std::string LogFolder();
// True when the path lies at or below the product folder (by its spelling).
bool IsInProductFolder(const std::string& path);

// The user's configuration folder of the product: $XDG_CONFIG_HOME/Orvane/HVK, else
// $HOME/.config/Orvane/HVK (only absolute settings count); empty when neither is set. Not
// created here.
std::string UserConfigFolder();

// The check a program makes before it starts: creates the product folder when missing and
// looks at it and at everything below it. Empty when it may be used; otherwise one line
// that names the folder or link and why it is refused.
std::string DataFolderProblem();

// The same check for a folder of the user's own that holds what a process trusts (a
// console's identity folder: its key, certificate and pins): the folder, and each of the
// named files in it that exists, must not be a link, must belong to this user (or root)
// and must not be writable by group or others. Empty when they may be used; otherwise one
// line that names the folder or file and why it is refused.
std::string PrivateFilesProblem(const std::string& folder, const std::vector<std::string>& files);

}  // namespace hvkos
