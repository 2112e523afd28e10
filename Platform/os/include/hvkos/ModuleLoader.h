// Loading modules by their system name: "X.dll" (any letter case of the suffix) is the
// file X.so in the program's own folder, loaded by that absolute path only
// (RTLD_NOW | RTLD_LOCAL) and never unloaded. HVK_MODULE_DIR points tests at another folder.
// ScopedModule is the one exception: a module that keeps no state, loaded by the same rule
// for the life of one object and closed when it goes.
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

// A module held for the life of the object (same folder and name rules as LoadModule);
// closed at destruction, so that the file is unloaded once nobody else holds it.
class ScopedModule {
public:
    explicit ScopedModule(const std::string& systemName);
    ~ScopedModule();
    ScopedModule(const ScopedModule&) = delete;
    ScopedModule& operator=(const ScopedModule&) = delete;

    // Null when the module could not be loaded (Error() then says why).
    void* Handle() const { return m_handle; }
    unsigned Error() const { return m_error; }
    // The export, or null (also without the module).
    void* Find(const char* exportName) const;

private:
    void* m_handle = nullptr;
    unsigned m_error = 0;
};

}  // namespace hvkos
