/*
 * Loads shared objects by bare name from one absolute folder and looks up their exports.
 * LoadModule and ScopedModule both end in OpenModuleFile, which checks the name, maps it to a file
 * name, stats the file and only then calls dlopen. A failure leaves its text in a thread-local
 * string, so LastLoadErrorText must be called on the thread that tried the load. The code goes to
 * errno and to the caller's variable, if one was given.
 */
#include "hvkos/ModuleLoader.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace hvkos {

namespace {

// A path without a slash gives an empty string; a file directly in the root, such as "/a.so",
// gives "/" rather than nothing.
std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && strncasecmp(text.c_str() + text.size() - n, suffix, n) == 0;
}

// Carries the address into dl_iterate_phdr and the result back out; path stays empty when the main
// program holds the address.
struct AddressSearch {
    uintptr_t address;
    bool found;
    bool isMainProgram;
    std::string path;
};

// Called once per loaded object; a nonzero return ends the walk, so the first object with a
// matching segment wins.
int FindObjectOfAddress(struct dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<AddressSearch*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) {
            continue;
        }
        // Segment addresses are relative to where the object was loaded. The end is exclusive:
        // with start 0x1000 and p_memsz 0x200, 0x11ff matches and 0x1200 does not.
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (search->address >= start && search->address < start + ph.p_memsz) {
            search->found = true;
            // The main program is the object without a name.
            search->isMainProgram = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
            if (!search->isMainProgram) {
                search->path = info->dlpi_name;
            }
            return 1;
        }
    }
    return 0;
}

thread_local std::string t_lastLoadError;

}  // namespace

std::string LastLoadErrorText() { return t_lastLoadError; }

std::string ProgramFolder()
{
    char buffer[PATH_MAX];
    // readlink writes no terminator, so one byte is kept back for it.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return std::string();
    }
    buffer[n] = '\0';
    return DirectoryOf(buffer);
}

std::string ModuleFolder()
{
    const char* dir = std::getenv("HVK_MODULE_DIR");
    // A relative setting is ignored, because OpenModuleFile refuses any folder that is not
    // absolute.
    if (dir && *dir == '/') {
        std::string folder = dir;
        // "/opt/x//" becomes "/opt/x", while "/" alone is kept.
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        return folder;
    }
    return ProgramFolder();
}

std::string FolderOfAddress(const void* address)
{
    AddressSearch search{reinterpret_cast<uintptr_t>(address), false, false, {}};
    dl_iterate_phdr(FindObjectOfAddress, &search);
    if (!search.found) {
        return std::string();
    }
    if (search.isMainProgram) {
        return ProgramFolder();
    }
    char resolved[PATH_MAX];
    // Links are resolved first, so the result is the folder the module file really lies in; if
    // that fails, the loader's own path is used.
    if (realpath(search.path.c_str(), resolved) == nullptr) {
        return DirectoryOf(search.path);
    }
    return DirectoryOf(resolved);
}

std::string SystemNameToFileName(const std::string& systemName)
{
    if (EndsWithNoCase(systemName, ".dll")) {
        // "Core.DLL" becomes "Core.so"; a name without that ending passes unchanged.
        return systemName.substr(0, systemName.size() - 4) + ".so";
    }
    return systemName;
}

namespace {

// Opens the module file of a system name in an absolute folder with the extra dlopen flags.
void* OpenModuleFile(const std::string& folder, const std::string& systemName, int extraFlags, unsigned* error)
{
    unsigned dummy = 0;
    unsigned& err = error ? *error : dummy;
    err = 0;
    // A module is a file name in the given folder: never a path of its own, never a
    // relative folder, so that nothing outside the folder can be loaded by a name.
    if (folder.empty() || folder[0] != '/' || systemName.empty() ||
        systemName.find('/') != std::string::npos || systemName == "." || systemName == "..") {
        t_lastLoadError = "not a module file name in an absolute folder: " + systemName;
        err = EINVAL;
        errno = static_cast<int>(err);
        return nullptr;
    }
    const std::string path = folder + "/" + SystemNameToFileName(systemName);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // Saved at once, because building the message can change errno, which is then set again
        // for the caller.
        err = static_cast<unsigned>(errno ? errno : ENOENT);
        t_lastLoadError = path + ": " + std::strerror(static_cast<int>(err));
        errno = static_cast<int>(err);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        t_lastLoadError = path + ": not a file";
        err = EISDIR;
        errno = static_cast<int>(err);
        return nullptr;
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps
    // the module's symbols from resolving those of modules loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | extraFlags);
    if (handle == nullptr) {
        // The file is there but is no loadable module (format, missing dependency).
        const char* reason = dlerror();
        t_lastLoadError = reason ? reason : path + ": cannot be loaded";
        err = ENOEXEC;
        errno = static_cast<int>(err);
        return nullptr;
    }
    t_lastLoadError.clear();
    return handle;
}

}  // namespace

void* LoadModuleFrom(const std::string& folder, const std::string& systemName, unsigned* error)
{
    // RTLD_NODELETE keeps the module mapped even after a dlclose, so pointers into it stay valid.
    return OpenModuleFile(folder, systemName, RTLD_NODELETE, error);
}

ScopedModule::ScopedModule(const std::string& systemName)
{
    // Without RTLD_NODELETE the destructor may unmap the module, so pointers from Find must not be
    // used after this object is gone.
    m_handle = OpenModuleFile(ModuleFolder(), systemName, 0, &m_error);
}

ScopedModule::~ScopedModule()
{
    if (m_handle != nullptr) {
        dlclose(m_handle);
    }
}

void* ScopedModule::Find(const char* exportName) const { return FindExport(m_handle, exportName); }

void* LoadModule(const std::string& systemName, unsigned* error)
{
    return LoadModuleFrom(ModuleFolder(), systemName, error);
}

void* FindExport(void* module, const char* exportName)
{
    // A null handle is RTLD_DEFAULT to glibc's dlsym, which would search the whole process instead
    // of failing.
    if (module == nullptr || exportName == nullptr || *exportName == '\0') {
        return nullptr;
    }
    return dlsym(module, exportName);
}

}  // namespace hvkos
