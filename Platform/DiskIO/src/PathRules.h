// Which paths a console may reach through the remote file service: files and folders below
// the service's product data folder, spelled without "..", and none of the service's own
// files (databases, ini, key and account files, the Logs and usage folders); of those it
// may write only what MayWrite allows. Links are refused where the path is opened (never
// followed).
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

// The deployment service's staging folder below the product folder: a console's uploads
// are written there before the service moves them into its package store.
constexpr char kStagingFolderName[] = "Staging";
// The one file a console keeps beside it: the task editor's last-used scheme.
constexpr char kLastSchemeFileName[] = "lastusedscheme.scheme";

// Whether a console may create, change or empty what the components (below the product
// folder, as ConfinedComponents gives them) name: files below the staging folder and the
// last-used scheme; folders at or below the staging folder. Everything else it may only read.
enum class WriteKind { File, Folder };
bool MayWrite(const std::vector<std::string>& below, WriteKind kind);

}  // namespace hvkdiskio
