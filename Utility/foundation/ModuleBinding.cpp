#include "ModuleBinding.h"

#include <strings.h>

#include <cerrno>

#include "WriteLog.h"
#include "hvkos/ModuleLoader.h"
#include "hvkos/SystemError.h"

namespace {

const char kDefaultFactory[] = "GetImp";
const char kLogModule[] = "tracelog.dll";
const char kUsageModule[] = "uxmeter.dll";

using Factory = void* (*)();
using FactoryWithArg = void* (*)(void*);
using SpyIncrementProc = int32_t (*)(uint32_t counterId, int32_t amount);
using SpySetValueExProc = int32_t (*)(uint32_t counterId, int64_t value, int64_t extra);

constexpr uint32_t kFirstValueCounter = 4096;

}  // namespace

void* LoadProc(const char* libraryName, const char* exportName)
{
    if (libraryName == nullptr || exportName == nullptr) {
        return nullptr;
    }
    unsigned error = 0;
    void* module = hvkos::LoadModule(libraryName, &error);
    if (module == nullptr) {
        // The log module's own absence is never logged: that would recurse.
        if (strcasecmp(libraryName, kLogModule) != 0) {
            WriteLog(u"Loadd %S err=%u", libraryName, error);
        }
        hvkos::SetLastSystemError(static_cast<int>(error));
        return nullptr;
    }
    return hvkos::FindExport(module, exportName);
}

void* LoadImp(const char* libraryName, const char* exportName)
{
    auto factory = reinterpret_cast<Factory>(
        LoadProc(libraryName, exportName ? exportName : kDefaultFactory));
    if (factory == nullptr) {
        return nullptr;
    }
    try {
        return factory();
    } catch (...) {
        return nullptr;  // a factory must not throw; if one does, it gave nothing
    }
}

void* LoadImpWithArg(const char* libraryName, void* arg, const char* exportName)
{
    auto factory = reinterpret_cast<FactoryWithArg>(
        LoadProc(libraryName, exportName ? exportName : kDefaultFactory));
    if (factory == nullptr) {
        return nullptr;
    }
    try {
        return factory(arg);
    } catch (...) {
        return nullptr;
    }
}

void* GetUsageProc(const char* exportName)
{
    if (exportName == nullptr) {
        return nullptr;
    }
    const int savedErrno = errno;
    // The folder of the module that holds this copy of the foundation; when it cannot be
    // told, nothing is loaded (never a module of another folder under that name).
    const std::string folder =
        hvkos::FolderOfAddress(reinterpret_cast<const void*>(&GetUsageProc));
    if (folder.empty()) {
        return nullptr;
    }
    void* module = nullptr;
    for (int attempt = 0; attempt < 2 && module == nullptr; ++attempt) {
        unsigned error = 0;
        module = hvkos::LoadModuleFrom(folder, kUsageModule, &error);
    }
    errno = savedErrno;
    return module ? hvkos::FindExport(module, exportName) : nullptr;
}

int32_t UsageIncrement(uint32_t counterId, int32_t amount)
{
    auto proc = reinterpret_cast<SpyIncrementProc>(GetUsageProc("SpyIncrement"));
    if (proc == nullptr) {
        return 1;
    }
    return proc(counterId, amount);
}

int32_t UsageSetValue(uint32_t counterId, int64_t value, int64_t extra)
{
    if (counterId < kFirstValueCounter) {
        return 1;  // lower ids are counts only; a value for one is dropped
    }
    auto proc = reinterpret_cast<SpySetValueExProc>(GetUsageProc("SpySetValueEx"));
    if (proc == nullptr) {
        return 1;
    }
    return proc(counterId, value, extra);
}
