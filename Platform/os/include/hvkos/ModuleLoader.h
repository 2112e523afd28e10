// Loading modules by their system name: "X.dll" (any letter case of the suffix) is the
// file X.so in the program's own folder, loaded by that absolute path only
// (RTLD_NOW | RTLD_LOCAL) and never unloaded. HVK_MODULE_DIR points tests at another folder.
#pragma once

#include <string>

namespace hvkos {

// The folder of /proc/self/exe, without a trailing slash.
std::string ProgramFolder();
// The folder modules are loaded from: HVK_MODULE_DIR when set, else ProgramFolder().
std::string ModuleFolder();
// The folder of the module (executable or shared object) that holds the given address.
std::string FolderOfAddress(const void* address);
// "X.dll" -> "X.so"; any other name is kept.
std::string SystemNameToFileName(const std::string& systemName);

// Returns the handle or null; on failure *error gets a non-zero code (errno-like).
void* LoadModule(const std::string& systemName, unsigned* error);
// Loads the module from an explicit folder (for modules beside their caller).
void* LoadModuleFrom(const std::string& folder, const std::string& systemName, unsigned* error);
void* FindExport(void* module, const char* exportName);
// The reason the last failed load on this thread gave (the dynamic loader's message, or a
// short text for a refused name or a missing file); for diagnostics only.
std::string LastLoadErrorText();

}  // namespace hvkos
